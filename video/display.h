// The picture's home in the Machine and its way out: the frame buffer the raster generator writes,
// the decode tables it reads, and PresentFrame, which hands a finished frame with its palette to
// the platform's frame sink.
#pragma once

#include "core/state_fields.h"
#include "video/frame_buffer.h"
#include "video/palette.h"
#include "video/pixel_decode.h"

#include <array>
#include <memory>

namespace vokrel {

struct Machine;

struct DisplayState {
    // Written by the emulation thread only; read by presentations and screenshots. Never cleared
    // between frames: rows a short frame does not reach keep what they held. An allocation of its
    // own, made once by VideoInit, so that nothing else of the machine borders on it.
    Boxed<std::array<uint8_t, FrameBufferSize>> FrameBuffer;
    PixelDecodeTables decode;

    // Every field (core/state_fields.h): the picture as far as it is drawn; the decode tables are
    // built from constants.
    template <class V, class... S> static void Fields(V& v, S&... s) {
        v("FrameBuffer", s.FrameBuffer...);
        v.Derived("decode", s.decode...);
    }
};

// Makes a machine ready for CrtcRun: decode tables built, frame buffer allocated (once) and
// zero-filled.
void VideoInit(Machine& m);

// Hands the frame buffer, with the colour or grey palette as MonoDisplay selects now, to
// m.platform.frames (nothing happens without one). Allocates nothing.
void PresentFrame(Machine& m);

// The bitmap description of an unscaled frame with the currently selected palette.
FrameBitmapInfo FrameInfo(const Machine& m);

} // namespace vokrel
