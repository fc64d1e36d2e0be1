#include "platform/web/frame_clock.h"

#include "core/emulation.h"

#include <algorithm>

namespace vokrel {

namespace {
constexpr double TStatesPerMs = double(TStatesPerSecond) / 1000;
// Longer than any instruction: a guest further ahead than this was moved on by other means.
constexpr double OvershootLimit = 1000;
} // namespace

uint64_t FrameClockTarget(FrameClock& clock, double nowMs, uint64_t guestTStates) {
    const double guest = double(guestTStates);
    if (!clock.started) {
        clock.started = true;
        clock.lastMs = nowMs;
        clock.target = guest;
        return guestTStates;
    }
    const double elapsed = std::clamp(nowMs - clock.lastMs, 0.0, FrameClockGapLimitMs);
    clock.lastMs = nowMs;
    if (guest > clock.target + OvershootLimit) clock.target = guest;
    clock.target += elapsed * TStatesPerMs;
    return uint64_t(clock.target);
}

void FrameClockRestart(FrameClock& clock) {
    clock.started = false;
}

} // namespace vokrel
