// Real-time pacing at frame ends, against a clock that moves only when the test moves it.
#include "core/emulation.h"
#include "core/machine.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

class PacingTest : public ::testing::Test {
protected:
    test::FakeClockHost host;
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;

    PacingTest() {
        m.platform.host = &host;
        m.CounterFrequency = host.CounterFrequency();
    }

    // One frame of `tstates` that took `hostMicroseconds`, starting with the given error.
    void Frame(int32_t tstates, int64_t hostMicroseconds, int32_t errorBefore) {
        m.FrameStart = host.now;
        host.now += hostMicroseconds;
        m.FrameTStates = tstates;
        m.PacingError = errorBefore;
        host.sleeps.clear();
        PaceFrame(m);
    }
};

TEST_F(PacingTest, GuestAheadSleepsWholeMillisecondsAndCarriesTheRest) {
    struct {
        int32_t tstates;
        int64_t host;
        int32_t errorBefore;
        int64_t oversleep;
        std::vector<int32_t> sleeps;
        int32_t errorAfter;
    } cases[] = {
        // 62,500 T-states are 20,000 µs; 15,000 µs of host time leave 5,000 ahead: sleep 5 ms.
        {62500, 15000, 0, 0, {5}, 0},
        {62500, 15000, 0, 250, {5}, -250}, // the oversleep is carried as a negative error
        {62500, 18500, 0, 0, {1}, 500},    // 1,500 ahead: 1 ms (truncated), keep the rest
        {62500, 19200, 0, 0, {}, 800},     // 800 ahead: only carried
        {62500, 19000, 0, 0, {}, 1000},    // exactly 1,000: only carried
        {62500, 19900, 950, 0, {1}, 50},   // the carried error adds up past 1 ms
        {62500, 23000, 1000, 0, {}, 0},    // 3,000 behind: the backlog is forgiven
        {62500, 20000, -400, 0, {}, 0},    // level with a negative error: reset to 0
        {62500, 20100, 500, 0, {}, 400},   // behind, but the carried error stays positive
        {0, 0, 0, 0, {}, 0},
        {3, 0, 0, 0, {}, 0}, // 0.96 µs truncates to 0
    };
    for (const auto& c : cases) {
        host.oversleep = c.oversleep;
        Frame(c.tstates, c.host, c.errorBefore);
        EXPECT_EQ(host.sleeps, c.sleeps) << c.tstates << " " << c.host << " " << c.errorBefore;
        EXPECT_EQ(m.PacingError, c.errorAfter) << c.tstates << " " << c.host << " " << c.errorBefore;
        EXPECT_EQ(m.FrameStart, host.now) << "the pacing is not charged to the next frame";
    }
}

TEST_F(PacingTest, LongStopIsForgivenNotSleptAway) {
    // The debugger held the machine for 40 minutes: far more microseconds than 32 bits hold.
    Frame(62500, int64_t(40) * 60 * 1'000'000, 0);
    EXPECT_TRUE(host.sleeps.empty());
    EXPECT_EQ(m.PacingError, 0);
    // Hours without a frame end, then one long frame: no overflow, a bounded sleep at most.
    Frame(INT32_MAX, 0, 0);
    ASSERT_EQ(host.sleeps.size(), 1u);
    EXPECT_LE(host.sleeps[0], 690'000);
}

TEST_F(PacingTest, DelayMicrosecondsWaitsOnTheCounter) {
    // The fake counter never moves by itself, so only a count of 0 or less can return.
    DelayMicroseconds(m, 0);
    DelayMicroseconds(m, -5);
    SUCCEED();
}

} // namespace
} // namespace vokrel
