// Real-time pacing at frame ends (and every 20 ms of guest time for a guest that ends no frame),
// against a clock that moves only when the test or a sleep moves it.
#include "core/emulation.h"
#include "core/machine.h"
#include "core/ports.h"
#include "platform/frame_sink.h"
#include "support/fake_host.h"
#include "video/display.h"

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

// A whole run: the guest time of every frame presented and of every pacing (its first reading of
// the clock).
class PacedRun : public ::testing::Test, public FrameSink {
protected:
    class Clock : public test::FakeClockHost {
    public:
        PacedRun* run = nullptr;
        int64_t CounterNow() override {
            const uint64_t at = run->m.TotalTStates;
            if (run->paced.empty() || run->paced.back() != at) run->paced.push_back(at);
            return FakeClockHost::CounterNow();
        }
    } host;
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    std::vector<uint64_t> presented, paced;

    PacedRun() {
        host.run = this;
        m.platform.host = &host;
        m.platform.frames = this;
        m.CounterFrequency = host.CounterFrequency();
        m.EmulationRunning = true;
        VideoInit(m);
        m.PortLatches[2] = 0xB0; // RAM in all four pages
        m.PortInputs[0x59] = 0xFF;
        const uint8_t spin[] = {0xF3, 0x18, 0xFE}; // DI; JR $: 4 T-states, then 12 a pass
        std::copy(std::begin(spin), std::end(spin), m.MainRam.begin());
    }
    void Present(const uint8_t*, const FrameBitmapInfo&) override { presented.push_back(m.TotalTStates); }

    int64_t Slept() const {
        int64_t total = 0;
        for (int32_t ms : host.sleeps) total += ms;
        return total;
    }
};

TEST_F(PacedRun, AGuestThatEndsNoFrameIsPacedEvery20MsOfGuestTime) {
    RunUntil(m, TStatesPerSecond);
    EXPECT_TRUE(presented.empty()) << "the raster generator was never programmed";
    ASSERT_EQ(paced.size(), 49u);
    // At the first instruction end 62,500 T-states after the last pacing: 4 + 12k.
    EXPECT_EQ(paced[0], 62'500u);
    for (size_t i = 1; i < paced.size(); ++i) {
        EXPECT_GE(paced[i] - paced[i - 1], 62'500u);
        EXPECT_LT(paced[i] - paced[i - 1], 62'512u);
    }
    EXPECT_NEAR(Slept(), 49 * 20, 2) << "guest time is held to real time";
}

TEST_F(PacedRun, AGuestWithFramesIsPacedAtItsFrameEndsAlone) {
    // 100 character clocks a line, 78 rows of 4 lines: frames of 62,400 T-states.
    const uint8_t registers[][2] = {{0, 99}, {1, 64}, {2, 75}, {4, 77}, {6, 64}, {7, 67}, {9, 3}};
    for (const auto& r : registers) {
        WritePort(m, 0x70, r[0]);
        WritePort(m, 0x71, r[1]);
    }
    RunUntil(m, TStatesPerSecond);
    EXPECT_GE(presented.size(), 49u);
    EXPECT_EQ(paced, presented);
}

} // namespace
} // namespace vokrel
