// Where finished pictures go. The emulation thread calls Present at every guest frame end (and the
// GUI thread may call it for a repaint while the debugger holds the machine), so an implementation
// copies what it needs before returning and allocates nothing there.
#pragma once

#include "platform/frame_format.h"

#include <cstdint>

namespace vokrel {

class FrameSink {
public:
    virtual ~FrameSink() = default;

    // `frame` is 592 x 512 colour indices, rows top first without padding; `info` describes it
    // (header for 592 x 512, top-down) and holds the 16 palette entries to show it with. Both are
    // only valid during the call.
    virtual void Present(const uint8_t* frame, const FrameBitmapInfo& info) = 0;
};

} // namespace vokrel
