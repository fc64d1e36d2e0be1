// How far the guest runs at each of the page's frame callbacks (requestAnimationFrame): as far as
// the wall time since the previous callback, so that guest time keeps pace with real time. This is
// the page's pacing: a page cannot sleep on its main thread, so instead of the desktop's sleep at
// each guest frame end the browser calls back about once per display refresh and the guest catches
// up to the clock. Like the desktop's pacing it forgives a backlog: a gap longer than
// FrameClockGapLimitMs (a tab in the background, a message box holding the guest) is not caught up.
#pragma once

#include <cstdint>

namespace vokrel {

constexpr double FrameClockGapLimitMs = 100;

struct FrameClock {
    bool started = false;
    double lastMs = 0; // the previous callback's time stamp
    double target = 0; // guest T-states the previous callback ran to, with its fraction
};

// The guest time (T-states since the start) to run to at a callback at `nowMs` (the callback's
// time stamp, in milliseconds), the guest being at `guestTStates`. The first callback after a
// start or a restart runs nothing. A guest that ran past the previous target by part of an
// instruction has that much less to run; one that was run far ahead by other means (tests)
// carries on from where it is.
uint64_t FrameClockTarget(FrameClock& clock, double nowMs, uint64_t guestTStates);

// The next callback starts afresh: the time until then is not run.
void FrameClockRestart(FrameClock& clock);

} // namespace vokrel
