// The page's frame clock: each callback runs the guest as far as the wall time since the one
// before, without drifting, with long gaps forgiven.
#include "platform/web/frame_clock.h"

#include <gtest/gtest.h>

namespace vokrel {
namespace {

constexpr uint64_t TStatesPerMs = 3125;

TEST(FrameClock, TheFirstCallbackRunsNothing) {
    FrameClock clock;
    EXPECT_EQ(FrameClockTarget(clock, 5000.0, 777), 777u);
    EXPECT_EQ(FrameClockTarget(clock, 5020.0, 777), 777 + 20 * TStatesPerMs);
}

TEST(FrameClock, KeepsPaceWithTheWallClockAtAnyRefreshRate) {
    for (const double hertz : {50.0, 60.0, 144.0}) {
        FrameClock clock;
        uint64_t guest = FrameClockTarget(clock, 1000.0, 0);
        for (int i = 1; i <= int(hertz) * 10; ++i) {
            // The guest stops at the first instruction boundary at or past the target.
            guest = FrameClockTarget(clock, 1000.0 + i * 1000.0 / hertz, guest) + 7;
        }
        EXPECT_NEAR(double(guest), 10.0 * 3'125'000, 8.0) << hertz << " Hz";
    }
}

TEST(FrameClock, AGapIsNotCaughtUp) {
    FrameClock clock;
    FrameClockTarget(clock, 0.0, 0);
    EXPECT_EQ(FrameClockTarget(clock, 5000.0, 0), uint64_t(FrameClockGapLimitMs) * TStatesPerMs);
}

TEST(FrameClock, TimeGoingBackRunsNothing) {
    FrameClock clock;
    FrameClockTarget(clock, 100.0, 0);
    EXPECT_EQ(FrameClockTarget(clock, 90.0, 0), 0u);
    EXPECT_EQ(FrameClockTarget(clock, 100.0, 0), 10 * TStatesPerMs);
}

TEST(FrameClock, AGuestRunAheadByOtherMeansGoesOnFromWhereItIs) {
    FrameClock clock;
    FrameClockTarget(clock, 0.0, 0);
    EXPECT_EQ(FrameClockTarget(clock, 10.0, 3'000'000), 3'000'000 + 10 * TStatesPerMs);
}

TEST(FrameClock, ARestartForgetsTheTimeSinceTheLastCallback) {
    FrameClock clock;
    FrameClockTarget(clock, 0.0, 0);
    FrameClockRestart(clock);
    EXPECT_EQ(FrameClockTarget(clock, 60.0, 0), 0u);
    EXPECT_EQ(FrameClockTarget(clock, 80.0, 0), 20 * TStatesPerMs);
}

} // namespace
} // namespace vokrel
