/*
 * Records host mouse events into atomics on one thread and builds a PointerSample from them on the
 * emulation thread. A press also sets a click flag that only Sample clears, so a press and release
 * between two samples still shows as the button being down once.
 */
#include "platform/pointer_recorder.h"

namespace vokrel {

namespace {
constexpr auto Relaxed = std::memory_order_relaxed;
}

void PointerRecorder::Moved(int32_t x, int32_t y) {
    // Casting through uint32_t keeps negative coordinates: x = -1 becomes 0xFFFFFFFF in the high
    // half and comes back as -1.
    position_.store(uint64_t(uint32_t(x)) << 32 | uint32_t(y), Relaxed);
    inside_.store(true, Relaxed);
}

void PointerRecorder::Left() {
    inside_.store(false, Relaxed);
}

void PointerRecorder::Button(bool left, bool pressed) {
    (left ? leftDown_ : rightDown_).store(pressed, Relaxed);
    // The click flag is never cleared on release, only by the next sample.
    if (pressed) (left ? leftClicked_ : rightClicked_).store(true, Relaxed);
}

// Only the down flags are cleared, so a press recorded just before still reaches the next sample.
void PointerRecorder::ReleaseButtons() {
    leftDown_.store(false, Relaxed);
    rightDown_.store(false, Relaxed);
}

PointerSample PointerRecorder::Sample(uint64_t) {
    PointerSample s;
    s.inside = inside_.load(Relaxed);
    const uint64_t position = position_.load(Relaxed);
    s.x = int32_t(uint32_t(position >> 32));
    s.y = int32_t(uint32_t(position));
    // exchange consumes the click, so one press counts in one sample only, unless the button is
    // still down.
    s.left = leftClicked_.exchange(false, Relaxed) || leftDown_.load(Relaxed);
    s.right = rightClicked_.exchange(false, Relaxed) || rightDown_.load(Relaxed);
    return s;
}

} // namespace vokrel
