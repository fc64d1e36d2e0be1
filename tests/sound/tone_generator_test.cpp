// The tone generator: level and gate, tone frequency, the frozen divider, the interrupt
// condition, sample timing and the buffer ring with a device that is slow to return buffers.
#include "fake_audio.h"

#include "core/machine.h"
#include "platform/headless/headless_host.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace vokrel {
namespace {

// Tests the tone generator through SoundRun alone. Port latches 4 and 5 carry a 12-bit divider
// with gate and interrupt-enable bits, and latch 6 carries the level. Tone sets the latches and
// Run advances guest time in short calls. Samples joins the bytes the fake device has received
// with the part of the current buffer already written, so each test sees one continuous sample
// sequence. Several cases write ToneCounter, TonePhase or SampleTick directly so that a reload,
// phase step or sample falls on a chosen T-state.
class ToneGeneratorTest : public SoundMachineTest {
protected:
    void SetUp() override {
        // Sound_Create runs after the base setup so that the sound opens on the machine and fake
        // device that the base prepares.
        SoundMachineTest::SetUp();
        Sound_Create(m);
    }

    void Tone(int32_t divider, bool gate, bool irqEnable, int32_t level) {
        m.PortLatches[4] = uint8_t(divider);
        // For example, divider 0x0F00 with the gate on and the interrupt off gives latch 4 = 0x00
        // and latch 5 = 0x0F | 0x10 = 0x1F.
        m.PortLatches[5] = uint8_t((divider >> 8 & 0x0F) | (gate ? 0x10 : 0) | (irqEnable ? 0x20 : 0));
        // Level 60 is written as 0x3C | 0x03 = 0x3F, yet the samples must still read 60.
        m.PortLatches[6] = uint8_t(level | 0x03); // the video mode bits must not reach the sound
    }

    // Runs in instruction-sized calls, as the emulation loop does.
    void Run(int64_t tstates) {
        // These lengths sum to 76 and differ from each other, so call ends land at changing
        // offsets from samples and reloads.
        static constexpr int32_t lengths[] = {4, 7, 11, 10, 13, 4, 19, 8};
        for (size_t i = 0; tstates > 0; ++i) {
            // The last call is clipped to what remains, so exactly `tstates` T-states run.
            const int32_t t = int32_t(std::min<int64_t>(tstates, lengths[i % std::size(lengths)]));
            SoundRun(m, t);
            tstates -= t;
        }
    }

    // Every sample taken so far: the buffers handed over and the one being filled.
    std::vector<uint8_t> Samples() const {
        std::vector<uint8_t> all = audio.stream;
        const AudioBuffer& current = m.sound.SoundBuffers[m.sound.BufferIndex];
        // WritePos counts the bytes filled in the current buffer; anything beyond it is stale data
        // from an earlier pass.
        all.insert(all.end(), current.data.begin(), current.data.begin() + m.sound.WritePos);
        return all;
    }
};

TEST_F(ToneGeneratorTest, GateClearGivesTheLevelWhateverTheTone) {
    struct {
        int32_t divider;
        int32_t level;
    } cases[] = {{0x0F00, 60}, {0x0000, 4}, {0x0FFE, 32}, {0x0FFF, 60}, {0x0800, 0}};
    for (const auto& c : cases) {
        Tone(c.divider, false, false, c.level);
        const size_t before = Samples().size();
        Run(50'000);
        const auto samples = Samples();
        // 50,000 T-states at 141 per sample give about 354 new samples.
        ASSERT_GT(samples.size(), before + 300);
        for (size_t i = before; i < samples.size(); ++i) {
            ASSERT_EQ(samples[i], c.level) << "divider " << c.divider << " sample " << i;
        }
    }
}

TEST_F(ToneGeneratorTest, AmplitudeWriteChangesTheOutputAtTheNextSample) {
    Tone(0x0F00, false, false, 8);
    SoundRun(m, 141);
    m.PortLatches[6] = 0x3C;
    SoundRun(m, 141);
    EXPECT_EQ(Samples(), (std::vector<uint8_t>{8, 60}));
}

TEST_F(ToneGeneratorTest, ToneFrequencyMeasuredFromTheSamples) {
    struct {
        int32_t divider;
        // For example, 0x0F00 gives 4096 − 3840 = 256, times 16 = 4096 T-states per period, so
        // 3,125,000 / 4096 ≈ 762.94 Hz.
        double hertz; // 3,125,000 / (16 x (4096 - divider))
    } cases[] = {{0x0F00, 762.94}, {0x0000, 47.68}, {0x0C00, 190.73}, {0x0E00, 381.47}};
    for (const auto& c : cases) {
        Tone(c.divider, true, false, 60);
        // The old divider runs until its next reload, at most 4096 T-states (30 samples).
        const size_t start = Samples().size() + 30;
        Run(1'000'000);
        const auto samples = Samples();
        // Rising edges of the square wave, in samples; a sample is 141 T-states of guest time.
        std::vector<size_t> rises;
        for (size_t i = start + 1; i < samples.size(); ++i) {
            ASSERT_TRUE(samples[i] == 0 || samples[i] == 60);
            if (samples[i - 1] == 0 && samples[i] == 60) rises.push_back(i);
        }
        ASSERT_GE(rises.size(), 10u) << c.divider;
        // Counting whole periods from the first rise to the last avoids a partial period at either
        // end; the tolerance below is 0.5%.
        const double seconds = double(rises.back() - rises.front()) * 141 / 3'125'000;
        const double measured = double(rises.size() - 1) / seconds;
        EXPECT_NEAR(measured, c.hertz, c.hertz * 0.005) << "divider " << c.divider;
    }
}

TEST_F(ToneGeneratorTest, FrozenDividerHoldsThePhase) {
    struct {
        int32_t phase;
        uint8_t output;
    } cases[] = {{0, 0}, {7, 0}, {8, 44}, {15, 44}};
    for (const auto& c : cases) {
        m.sound.TonePhase = c.phase;
        Tone(0x0FFF, true, false, 44);
        const size_t before = Samples().size();
        Run(200'000);
        EXPECT_EQ(m.sound.TonePhase, c.phase);
        const auto samples = Samples();
        for (size_t i = before; i < samples.size(); ++i) ASSERT_EQ(samples[i], c.output) << c.phase;
    }
}

TEST_F(ToneGeneratorTest, NewDividerTakesEffectAtTheNextReload) {
    struct {
        int32_t from, to;
        int32_t counterAtWrite;
        int32_t tstatesToNextStep; // from the write
        int32_t stepAfterThat;
    } cases[] = {
        {0x0000, 0x0F00, 100, 3996, 256}, // the running count finishes first
        {0x0F00, 0x0000, 3900, 196, 4096},
        {0x0F00, 0x0FFF, 3900, 196, 0}, // the reload that freezes does not step
        {0x0FFF, 0x0F00, 4095, 1, 256},
    };
    for (const auto& c : cases) {
        Tone(c.from, true, false, 60);
        // First case: the counter at 100 reaches the 4096 reload after 3996 T-states, and from
        // then on 0x0F00 steps every 256. Last case: counter 4095 reloads after a single T-state.
        m.sound.ToneCounter = c.counterAtWrite;
        m.sound.TonePhase = 3;
        Tone(c.to, true, false, 60);
        // One T-state short of the reload leaves the phase at 3, and the following single T-state
        // reaches it.
        SoundRun(m, c.tstatesToNextStep - 1);
        EXPECT_EQ(m.sound.TonePhase, 3) << c.from << " -> " << c.to;
        SoundRun(m, 1);
        EXPECT_EQ(m.sound.TonePhase, c.to == 0x0FFF ? 3 : 4) << c.from << " -> " << c.to;
        if (c.stepAfterThat == 0) {
            // A long run shows that the phase stays frozen once 0x0FFF has been loaded.
            SoundRun(m, 100'000);
            EXPECT_EQ(m.sound.TonePhase, 3);
        } else {
            SoundRun(m, c.stepAfterThat - 1);
            EXPECT_EQ(m.sound.TonePhase, 4);
            SoundRun(m, 1);
            EXPECT_EQ(m.sound.TonePhase, 5);
        }
    }
}

TEST_F(ToneGeneratorTest, InterruptWhileAnyTStateEndsInTheHighHalf) {
    // Divider 0x0F00: a phase step every 256 T-states; phases 8..15 are the high half.
    struct {
        const char* what;
        int32_t phase, counter;
        bool enable;
        int32_t tstates;
        bool irq;
    } cases[] = {
        {"wholly in the low half", 7, 4000, true, 95, false},
        {"last T-state steps into the high half", 7, 4000, true, 96, true},
        {"inside the high half", 12, 3840, true, 23, true},
        {"one T-state in the high half", 8, 3840, true, 1, true},
        {"leaves the high half at its first T-state", 15, 4095, true, 23, false},
        {"leaves the high half at its second T-state", 15, 4094, true, 23, true},
        {"enable clear", 12, 3840, false, 23, false},
        {"no T-states", 12, 3840, true, 0, false},
        {"negative count", 12, 3840, true, -7, false},
    };
    for (const auto& c : cases) {
        // With the gate clear the output is constant, so only the phase and the enable bit decide
        // the result.
        Tone(0x0F00, false, c.enable, 20);
        // For example, phase 7 with the counter at 4000 reloads after 96 T-states, so the 96th
        // T-state is in phase 8. Phase 15 with the counter at 4095 wraps to phase 0 on its first
        // T-state, but with 4094 that first T-state stays in phase 15.
        m.sound.TonePhase = c.phase;
        m.sound.ToneCounter = c.counter;
        EXPECT_EQ(SoundRun(m, c.tstates), c.irq) << c.what;
    }
}

TEST_F(ToneGeneratorTest, NegativeCountIsNoTime) {
    Tone(0x0F00, true, true, 60);
    m.sound.ToneCounter = 4095;
    m.sound.SampleTick = 140;
    SoundRun(m, -1);
    EXPECT_EQ(m.sound.ToneCounter, 4095);
    EXPECT_EQ(m.sound.SampleTick, 140);
    // With time taken, counter 4095 would reload on the first T-state; none is taken, so nothing
    // moves.
    EXPECT_EQ(m.sound.TonePhase, 0);
}

TEST_F(ToneGeneratorTest, OneSamplePerSampleTickPeriod) {
    struct {
        int32_t tstates;
        int32_t samples;
    } cases[] = {{140, 0}, {141, 1}, {281, 1}, {282, 2}, {1410, 10}, {1, 0}};
    for (const auto& c : cases) {
        // Each case starts from a zero tick, so 281 T-states give 1 sample and leave a tick of
        // 140.
        m.sound.SampleTick = 0;
        m.sound.WritePos = 0;
        SoundRun(m, c.tstates);
        EXPECT_EQ(m.sound.WritePos, c.samples) << c.tstates;
        EXPECT_EQ(m.sound.SampleTick, c.tstates % 141) << c.tstates;
    }
}

TEST_F(ToneGeneratorTest, FullBufferIsQueuedAfter144384TStates) {
    Tone(0x0F00, true, false, 60);
    // At 141 T-states per sample, one T-state less than a full buffer leaves 1023 samples written.
    Run(TStatesPerBuffer - 1);
    EXPECT_TRUE(audio.handedOver.empty());
    EXPECT_EQ(m.sound.WritePos, 1023);
    SoundRun(m, 1);
    ASSERT_EQ(audio.handedOver.size(), 1u);
    EXPECT_EQ(audio.handedOver[0], &m.sound.SoundBuffers[0]);
    EXPECT_EQ(audio.handedOver[0]->length, 1024);
    EXPECT_EQ(m.sound.BufferIndex, 1);
    EXPECT_EQ(m.sound.WritePos, 0);
    Run(4 * TStatesPerBuffer);
    ASSERT_EQ(audio.handedOver.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(audio.handedOver[i], &m.sound.SoundBuffers[i]) << "ring order";
    // The index returns to 0 after the fifth hand-over, so the ring wraps in hand-over order.
    EXPECT_EQ(m.sound.BufferIndex, 0);
}

TEST_F(ToneGeneratorTest, BusyBufferLosesItsSamplesAndRefillsFromItsFirstByte) {
    audio.returnAtOnce = false;
    Tone(0x0F00, false, false, 8);
    // No buffer is returned, so after five buffers every buffer is queued and the fill stops at
    // buffer 0.
    Run(5 * TStatesPerBuffer);
    ASSERT_EQ(audio.handedOver.size(), 5u);
    AudioBuffer& first = m.sound.SoundBuffers[0];
    ASSERT_EQ(m.sound.BufferIndex, 0);
    ASSERT_FALSE(first.done.load());

    // Buffer 1 coming back does not let the filling skip the busy buffer 0.
    m.sound.SoundBuffers[1].done = true;
    Tone(0x0F00, false, false, 20);
    // These 50 sample periods are dropped; WritePos stays at 0 while buffer 0 is busy.
    Run(50 * 141);
    EXPECT_EQ(m.sound.WritePos, 0);
    EXPECT_EQ(m.sound.BufferIndex, 0);
    EXPECT_EQ(first.data[0], 8) << "a queued buffer is never written";

    first.done = true;
    Tone(0x0F00, false, false, 40);
    // Three samples at the new level overwrite bytes 0 to 2, and byte 3 still holds the old 8.
    Run(3 * 141);
    EXPECT_EQ(m.sound.WritePos, 3);
    EXPECT_EQ(first.data[0], 40);
    EXPECT_EQ(first.data[2], 40);
    EXPECT_EQ(first.data[3], 8);
    EXPECT_EQ(audio.handedOver.size(), 5u);
}

TEST_F(ToneGeneratorTest, SampleNeverAboveSixtyWithoutGameCard) {
    // A fixed seed makes the random latch values repeatable; any bits may be set, including the
    // gate and interrupt bits.
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i) {
        m.PortLatches[4] = uint8_t(random());
        m.PortLatches[5] = uint8_t(random());
        m.PortLatches[6] = uint8_t(random());
        Run(random() % 3000);
    }
    const auto samples = Samples();
    // Up to 2999 T-states per step over 400 steps gives about 4,250 samples on average.
    ASSERT_GT(samples.size(), 3000u);
    for (uint8_t s : samples) ASSERT_LE(s, 60);
}

} // namespace
} // namespace vokrel
