// The host's resampler with rate control, on a simulated clock: the machine's frames of samples
// arrive in bursts as the emulation thread makes them, the device takes blocks at its own rate,
// and the queue between them must stay near its target without running dry, at a pitch within
// the correction's limit, also when the two clocks disagree.
#include "platform/audio_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vokrel {
namespace {

constexpr double Target = 0.030; // for the cases that set one of their own

// Runs `seconds` of simulated time: every `frameSeconds` the producer pushes the samples of that
// much guest time (at `inputRate` times `inputSpeed`, the host clock against the device's), every
// block the device pulls `block` samples at `outputRate`. The queue's target is the one the
// desktop's device starts with, for frames of 20 ms. `tone`: the pushed samples are a square wave
// of this many input samples a period, else a constant level.
struct Scenario {
    double inputSpeed = 1.0;
    double outputRate = 48000;
    double frameSeconds = 0.020;
    size_t block = 512;
    double seconds = 30;
    int tone = 0;
    double stallFrom = -1, stallTo = -1; // no pushes in between (the machine held)
    double wholeBuffersUntil = 0;        // before this, pushes come a whole buffer (46 ms) at a time
};

struct Outcome {
    AudioResampler::Figures figures;
    uint64_t underrunsInFirstHalf = 0;
    double startTarget = 0;
    double minQueued = 1e9, maxQueued = 0; // in the second half, in input samples
    std::vector<int16_t> output;
};

Outcome Simulate(const Scenario& r) {
    AudioResampler resampler;
    Outcome o;
    o.startTarget = AudioQueueTarget(0.020, double(r.block) / r.outputRate);
    resampler.Start(MachineSampleRate, r.outputRate, o.startTarget);
    double pushedUpTo = 0; // input samples made so far, fractional
    uint64_t made = 0;
    double nextFrame = 0, nextBlock = 0;
    std::vector<uint8_t> frame;
    std::vector<int16_t> block(r.block);
    while (nextFrame < r.seconds || nextBlock < r.seconds) {
        if (nextFrame <= nextBlock) {
            const double frameSeconds =
                nextFrame < r.wholeBuffersUntil ? 1024 / MachineSampleRate : r.frameSeconds;
            pushedUpTo += MachineSampleRate * r.inputSpeed * frameSeconds;
            frame.clear();
            for (; made < uint64_t(pushedUpTo); ++made)
                frame.push_back(r.tone != 0 && (made / uint64_t(r.tone / 2)) % 2 ? 60 : 0);
            if (nextFrame < r.stallFrom || nextFrame >= r.stallTo) resampler.Push(frame.data(), frame.size());
            nextFrame += frameSeconds;
        } else {
            resampler.Pull(block.data(), block.size(), 0xFFFF);
            o.output.insert(o.output.end(), block.begin(), block.end());
            const auto f = resampler.Read();
            if (nextBlock < r.seconds / 2) o.underrunsInFirstHalf = f.underruns;
            if (nextBlock > r.seconds / 2 && (nextBlock < r.stallFrom || nextBlock > r.stallTo + 1)) {
                o.minQueued = std::min(o.minQueued, double(f.queued));
                o.maxQueued = std::max(o.maxQueued, double(f.queued));
            }
            nextBlock += double(r.block) / r.outputRate;
        }
    }
    o.figures = resampler.Read();
    return o;
}

struct ClockCase {
    const char* name;
    Scenario run;
    uint64_t learning; // underruns allowed while the target grows to what the frames need
};

class ResamplerClockTest : public testing::TestWithParam<ClockCase> {};

// The queue never runs dry once its target suits the producer's bursts (at once for the 50 Hz
// frames it is made for), stays within a burst of that target, and the correction settles on
// exactly the clocks' difference: the pitch is the guest's, whatever the device's clock does.
TEST_P(ResamplerClockTest, QueueStaysNearItsTargetWithoutUnderruns) {
    const ClockCase& c = GetParam();
    const Outcome o = Simulate(c.run);
    const double perSecond = MachineSampleRate;
    EXPECT_LE(o.underrunsInFirstHalf, c.learning);
    EXPECT_EQ(o.figures.underruns, o.underrunsInFirstHalf) << "none once the target has grown";
    EXPECT_EQ(o.figures.dropped + o.figures.cut, 0u);
    EXPECT_GT(o.minQueued, 0) << "the device's blocks always find samples";
    EXPECT_LT(o.maxQueued, (o.figures.targetSeconds + 2 * c.run.frameSeconds) * perSecond);
    EXPECT_NEAR(o.figures.correction, c.run.inputSpeed - 1, 0.0003);
    EXPECT_LE(std::abs(o.figures.correction), AudioResampler::MaxCorrection);
    if (c.learning == 0) {
        EXPECT_DOUBLE_EQ(o.figures.targetSeconds, o.startTarget);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, ResamplerClockTest,
    testing::Values(ClockCase{"Matched48k", {}, 0}, ClockCase{"Device44k1", {.outputRate = 44100}, 0},
                    ClockCase{"Device22k05SmallBlocks", {.outputRate = 22050, .block = 256}, 0},
                    ClockCase{"HostFast", {.inputSpeed = 1.002}, 0},
                    ClockCase{"HostSlow", {.inputSpeed = 0.998}, 0},
                    ClockCase{"DeviceBlocksOf21ms", {.block = 1024}, 0},
                    ClockCase{"LongerFrames", {.frameSeconds = 0.025, .block = 1024, .seconds = 60}, 3},
                    ClockCase{"WholeBuffersOnly", {.frameSeconds = 0.0462, .seconds = 60}, 5}),
    [](const testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

// A square wave comes out at the guest's pitch: its period in output samples is the input period
// scaled by the rates, within the correction's limit.
TEST(AudioResampler, ToneKeepsItsPitch) {
    constexpr int Period = 24; // input samples: 923.5 Hz
    const Outcome o = Simulate({.seconds = 20, .tone = Period});
    // Rising crossings of the midpoint between 0 and 60 over the last ten seconds.
    const double midpoint = (-128.0 + (60 - 128)) * 256 / 2;
    const size_t from = o.output.size() / 2;
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < o.output.size(); ++i) {
        if (o.output[i - 1] < midpoint && o.output[i] >= midpoint) {
            if (crossings++ == 0) first = i;
            last = i;
        }
    }
    ASSERT_GT(crossings, 1000u);
    const double measured = double(last - first) / double(crossings - 1);
    const double expected = Period * 48000.0 / MachineSampleRate;
    EXPECT_NEAR(measured / expected, 1.0, 0.001);
}

// Held for half a second: the queue runs dry once, the last value is held (no click), the target
// stays as it was, and play resumes at the target once samples come again.
TEST(AudioResampler, RunsDryOnceWhileHeldAndRecovers) {
    const Outcome o = Simulate({.seconds = 10, .stallFrom = 4, .stallTo = 4.5});
    EXPECT_EQ(o.figures.underruns, 1u);
    EXPECT_DOUBLE_EQ(o.figures.targetSeconds, o.startTarget);
    EXPECT_GT(o.minQueued, 0);
    EXPECT_NEAR(o.figures.correction, 0, 0.001);
    const size_t at = size_t(4.2 * 48000);
    EXPECT_EQ(o.output[at], o.output[at + 1000]) << "the last value held";
}

// A target grown while samples came late shrinks back to the first one once they come in time
// again for long enough, without the queue running dry on the way.
TEST(AudioResampler, GrownTargetShrinksOnceCalm) {
    const Outcome o = Simulate({.seconds = 400, .wholeBuffersUntil = 20});
    EXPECT_GE(o.underrunsInFirstHalf, 1u);
    EXPECT_EQ(o.figures.underruns, o.underrunsInFirstHalf);
    EXPECT_DOUBLE_EQ(o.figures.targetSeconds, o.startTarget);
}

// A machine far faster than real time (warp) fills the queue: what does not fit is dropped, and
// the device cuts the queue back to its target at once instead of lagging behind it.
TEST(AudioResampler, FloodIsDroppedAndCutBackToTheTarget) {
    AudioResampler resampler;
    resampler.Start(MachineSampleRate, 48000, Target);
    const std::vector<uint8_t> flood(AudioResampler::Capacity + 1000, 30);
    resampler.Push(flood.data(), flood.size());
    EXPECT_EQ(resampler.Read().dropped, 1000u);
    std::vector<int16_t> out(512);
    resampler.Pull(out.data(), out.size(), 0xFFFF);
    const auto f = resampler.Read();
    EXPECT_GT(f.cut, 0u);
    EXPECT_NEAR(f.queued, Target * MachineSampleRate, 300);
    EXPECT_EQ(f.underruns, 0u);
}

// Until the queue first reaches its target the device gets silence; then the samples come out
// scaled by the volume around the 0x80 midpoint of unsigned 8-bit sound.
TEST(AudioResampler, WaitsForItsTargetThenScalesByTheVolume) {
    struct Case {
        uint8_t sample;
        uint16_t volume;
        int16_t expected;
    };
    const Case cases[] = {
        {0x80, 0xF000, 0},      {0x00, 0xF000, -30720}, {0xFF, 0xF000, 30480},
        {0x3C, 0xF000, -16320}, {0x00, 0x0000, 0},      {0xFF, 0x0000, 0},
        {0x00, 0xFFFF, -32768}, {0xFF, 0xFFFF, 32512},  {0xC0, 0x8000, 8192},
    };
    for (const Case& c : cases) {
        AudioResampler resampler;
        resampler.Start(MachineSampleRate, MachineSampleRate, Target);
        std::vector<int16_t> out(16, 1);
        const std::vector<uint8_t> few(10, c.sample);
        resampler.Push(few.data(), few.size());
        resampler.Pull(out.data(), out.size(), c.volume);
        EXPECT_EQ(out[0], 0) << "silence before the queue reaches its target";
        const std::vector<uint8_t> enough(1000, c.sample);
        resampler.Push(enough.data(), enough.size());
        resampler.Pull(out.data(), out.size(), c.volume);
        EXPECT_NEAR(out[15], c.expected, 1) << int(c.sample) << " at " << c.volume;
    }
}

} // namespace
} // namespace vokrel
