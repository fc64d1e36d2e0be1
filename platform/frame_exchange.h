// Hands finished frames from the thread that presents them to the thread that shows them, without
// allocating and without either side ever waiting for the other: three frame copies, one written
// by the presenting thread, one held by the showing thread, and one in between that the two swap
// with a single atomic exchange. The showing thread always gets the newest complete frame; frames
// it had no time to show are skipped.
#pragma once

#include "platform/frame_format.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace vokrel {

struct PresentedFrame {
    std::array<uint8_t, FrameBufferSize> pixels{};
    FrameBitmapInfo info{}; // header and the palette to show the pixels with
};

class FrameExchange {
public:
    FrameExchange();

    // The presenting thread (one at a time): copies the frame and makes it the newest.
    void Publish(const uint8_t* pixels, const FrameBitmapInfo& info);

    // The showing thread (one at a time): makes the newest frame current; false when nothing was
    // published since the last call.
    bool TakeNewest();

    // The showing thread's current frame; all zero before the first take. Valid until the next
    // TakeNewest.
    const PresentedFrame& Current() const { return (*slots_)[front_]; }

private:
    static constexpr uint8_t Fresh = 0x4; // the middle slot holds a frame not taken yet

    std::unique_ptr<std::array<PresentedFrame, 3>> slots_;
    std::atomic<uint8_t> middle_{1};
    uint8_t back_ = 0;  // the presenting thread's slot
    uint8_t front_ = 2; // the showing thread's slot
};

} // namespace vokrel
