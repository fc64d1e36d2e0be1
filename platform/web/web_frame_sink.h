// Finished pictures for the page's canvas: each presented frame becomes RGBA pixels at once
// (592 x 512, rows top first, four bytes a pixel: red, green, blue, 255), ready for the canvas's
// image data; the page draws the newest one after its frame callback has run the guest. A frame
// the same as the last one, colour indices and palette, is neither turned again nor drawn again:
// a steady picture costs a comparison a frame.
#pragma once

#include "platform/frame_format.h"
#include "platform/frame_sink.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vokrel {

using RgbaFrame = std::array<uint32_t, FrameBufferSize>; // each pixel's bytes in memory order R, G, B, A

// The colour indices of a 592 x 512 frame as RGBA pixels with the 16 palette entries of `info`.
void IndexedToRgba(const uint8_t* frame, const FrameBitmapInfo& info, RgbaFrame& rgba);

class WebFrameSink final : public FrameSink {
public:
    WebFrameSink() : rgba_(std::make_unique<RgbaFrame>()), last_(std::make_unique<IndexedFrame>()) {}

    void Present(const uint8_t* frame, const FrameBitmapInfo& info) override;

    // True once for each stretch in which a frame other than the last one drawn was presented.
    bool TakeFresh();
    const RgbaFrame& Rgba() const { return *rgba_; }

private:
    using IndexedFrame = std::array<uint8_t, FrameBufferSize>;
    std::unique_ptr<RgbaFrame> rgba_;
    std::unique_ptr<IndexedFrame> last_; // the colour indices rgba_ was made from
    FrameBitmapInfo lastInfo_{};
    bool any_ = false; // rgba_ holds a frame
    bool fresh_ = false;
};

} // namespace vokrel
