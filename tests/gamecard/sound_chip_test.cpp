// The GameCard's sound chip: latch and data bytes, tone and noise timing, the level table and the
// mix, checked against the chip's documented behaviour and against a per-T-state reference.
#include "cards/game_card.h"
#include "cards/sound_chip.h"

#include <gtest/gtest.h>

#include <random>

namespace vokrel {
namespace {

GameCard EnabledCard() {
    GameCard card;
    card.soundEnabled = true;
    card.chip.output = SoundChipMix(card.chip);
    return card;
}

void Write(GameCard& card, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t b : bytes) SoundChipWrite(card.chip, b);
}

// The mix as the chip defines it, computed afresh from the registers.
int ReferenceMix(const SoundChip& c) {
    constexpr int level[16] = {63, 51, 40, 32, 25, 20, 16, 13, 10, 8, 6, 5, 4, 3, 2, 0};
    int sum = 0;
    for (int k = 0; k < 3; ++k) sum += c.toneOutput[k] * level[c.attenuation[k]];
    return (sum + ((c.lfsr & 1) + 1) * level[c.attenuation[3]]) / 5;
}

TEST(SoundChipTest, LatchAndDataBytesSetTheRegisters) {
    GameCard card;
    Write(card, {0x8E, 0x0F});
    EXPECT_EQ(card.chip.period[0], 0x0FE);
    Write(card, {0x05}); // a data byte alone goes to the latched register's high bits
    EXPECT_EQ(card.chip.period[0], 0x05E);
    Write(card, {0xA3, 0x3F, 0xC7, 0x01});
    EXPECT_EQ(card.chip.period[1], 0x3F3);
    EXPECT_EQ(card.chip.period[2], 0x017);
    Write(card, {0x9F, 0xB5, 0xD2, 0xF9});
    EXPECT_EQ(card.chip.attenuation, (std::array<uint8_t, 4>{15, 5, 2, 9}));
    Write(card, {0xB0, 0x07}); // data bytes set an attenuation as latch bytes do
    EXPECT_EQ(card.chip.attenuation[1], 7);
    EXPECT_EQ(card.chip.latchedRegister, 3);
}

TEST(SoundChipTest, NoiseControlRestartsTheShiftRegister) {
    GameCard card = EnabledCard();
    Write(card, {0xE4});
    EXPECT_EQ(card.chip.noiseControl, 4);
    EXPECT_EQ(card.chip.lfsr, 0x8000);
    for (int i = 0; i < 16 * 200; ++i) GameCardSoundTick(card);
    EXPECT_NE(card.chip.lfsr, 0x8000);
    Write(card, {0x03}); // a data byte to the noise control register restarts it too
    EXPECT_EQ(card.chip.noiseControl, 3);
    EXPECT_EQ(card.chip.lfsr, 0x8000);
}

TEST(SoundChipTest, FullVolumeGives50Or63WithTheNoiseBit) {
    GameCard card = EnabledCard();
    Write(card, {0x80, 0x00, 0x90, 0xA0, 0x00, 0xB0, 0xC0, 0x00, 0xD0, 0xF0, 0xE4});
    for (int i = 0; i < 16; ++i) GameCardSoundTick(card); // the first step
    bool seen50 = false;
    bool seen63 = false;
    for (int i = 0; i < 16 * 5000; ++i) {
        const int out = GameCardSoundTick(card);
        ASSERT_EQ(out, (card.chip.lfsr & 1) ? 63 : 50) << i;
        seen50 = seen50 || out == 50;
        seen63 = seen63 || out == 63;
    }
    EXPECT_TRUE(seen50 && seen63);
}

TEST(SoundChipTest, FullAttenuationIsSilent) {
    GameCard card = EnabledCard();
    Write(card, {0x81, 0x9F, 0xA1, 0xBF, 0xC1, 0xDF, 0xE4, 0xFF});
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(GameCardSoundTick(card), 0) << i;
}

TEST(SoundChipTest, NothingAdvancesWhileTheSoundIsOff) {
    GameCard card;
    Write(card, {0x81, 0x90, 0xE4, 0xF0});
    const SoundChip before = card.chip;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(GameCardSoundTick(card), 0);
    EXPECT_EQ(card.chip, before);
    EXPECT_EQ(GameCardSoundAdvance(card, 1000), 0);
    EXPECT_EQ(card.chip, before);
}

// A tone voice changes level every period + 1 chip steps, sixteen T-states each.
TEST(SoundChipTest, ToneFrequencyMeasuredFromTheSamples) {
    for (const uint16_t period : {1, 2, 0x0FE, 0x155, 0x3FF}) {
        GameCard card = EnabledCard();
        Write(card, {uint8_t(0x80 | (period & 0x0F)), uint8_t(period >> 4), 0x90, 0xBF, 0xDF, 0xFF});
        std::vector<uint64_t> rises;
        int previous = GameCardSoundTick(card);
        for (uint64_t t = 1; rises.size() < 6; ++t) {
            const int out = GameCardSoundTick(card);
            if (out > previous) rises.push_back(t);
            previous = out;
        }
        const uint64_t expected = 32u * (period + 1u);
        for (size_t i = 1; i < rises.size(); ++i) EXPECT_EQ(rises[i] - rises[i - 1], expected) << period;
        EXPECT_NEAR(3'125'000.0 / double(rises[5] - rises[4]), 3'125'000.0 / (32.0 * (period + 1)), 1e-9);
    }
}

TEST(SoundChipTest, ZeroPeriodHoldsTheVoiceAtHalfLevel) {
    GameCard card = EnabledCard();
    Write(card, {0x80, 0x00, 0x90, 0xBF, 0xDF, 0xFF});
    for (int i = 0; i < 16 * 10; ++i) GameCardSoundTick(card);
    EXPECT_EQ(card.chip.toneOutput[0], 1);
    EXPECT_EQ(card.chip.output, 63 / 5);
}

// The shift register moves on every second reload of the noise counter: every 2 x (rate + 1) steps.
TEST(SoundChipTest, NoiseShiftsAtItsRate) {
    struct {
        uint8_t control;
        uint16_t voice2Period;
        int stepsPerShift;
    } cases[] = {
        {0xE4, 0, 34}, {0xE5, 0, 66}, {0xE6, 0, 130}, {0xE7, 0x020, 66}, {0xE7, 0x3FF, 2048}, {0xE0, 0, 34},
    };
    for (const auto& c : cases) {
        GameCard card = EnabledCard();
        Write(card, {uint8_t(0xC0 | (c.voice2Period & 0x0F)), uint8_t(c.voice2Period >> 4), c.control});
        card.chip.noiseCounter = 0;
        card.chip.noiseToggle = 0;
        std::vector<int> shifts;
        uint16_t previous = card.chip.lfsr;
        for (int step = 1; shifts.size() < 4; ++step) {
            SoundChipStep(card.chip);
            if (card.chip.lfsr != previous) shifts.push_back(step);
            previous = card.chip.lfsr;
        }
        for (size_t i = 1; i < shifts.size(); ++i) {
            EXPECT_EQ(shifts[i] - shifts[i - 1], c.stepsPerShift) << std::hex << int(c.control);
        }
    }
}

TEST(SoundChipTest, WhiteAndPeriodicFeedback) {
    struct {
        uint8_t control;
        std::vector<uint16_t> sequence; // the register after each shift from 0x8000
    } cases[] = {
        // White noise feeds bit 0 XOR bit 3 back into bit 15.
        {0xE4,
         {0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040, 0x0020, 0x0010, 0x0008,
          0x8004, 0x4002, 0x2001, 0x9000, 0x4800}},
        // Periodic noise rotates the single bit: one pulse every sixteen shifts.
        {0xE0,
         {0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040, 0x0020, 0x0010, 0x0008,
          0x0004, 0x0002, 0x0001, 0x8000, 0x4000}},
    };
    for (const auto& c : cases) {
        GameCard card = EnabledCard();
        Write(card, {c.control});
        std::vector<uint16_t> seen;
        uint16_t previous = card.chip.lfsr;
        while (seen.size() < c.sequence.size()) {
            SoundChipStep(card.chip);
            if (card.chip.lfsr != previous) seen.push_back(card.chip.lfsr);
            previous = card.chip.lfsr;
        }
        EXPECT_EQ(seen, c.sequence) << std::hex << int(c.control);
    }
}

// Random register traffic: the cached level equals the mix recomputed on every tick, and a run of
// ticks taken at once leaves the chip exactly as the same ticks taken one by one.
TEST(SoundChipTest, FastPathsMatchTheStraightforwardChip) {
    std::mt19937 rng(7);
    GameCard single = EnabledCard();
    GameCard batched = EnabledCard();
    for (int round = 0; round < 3000; ++round) {
        const uint8_t byte = uint8_t(rng());
        SoundChipWrite(single.chip, byte);
        SoundChipWrite(batched.chip, byte);
        if (rng() % 8 == 0) { // a voice parked by a zero period
            const uint8_t latch = uint8_t(0x80 | (rng() % 3) << 5);
            for (const uint8_t b : {latch, uint8_t(0)}) {
                SoundChipWrite(single.chip, b);
                SoundChipWrite(batched.chip, b);
            }
        }
        if (rng() % 50 == 0) {
            const uint8_t control = uint8_t(rng() & 0x0F);
            single.soundEnabled = batched.soundEnabled = control & 8;
            single.chip.output = batched.chip.output = SoundChipMix(single.chip);
        }
        // Now and then a run long enough for several reloads of every counter.
        const int32_t ticks = int32_t(rng() % 20 == 0 ? rng() % 40'000 : rng() % 300);
        int last = single.soundEnabled ? single.chip.output : 0;
        for (int32_t i = 0; i < ticks; ++i) {
            last = GameCardSoundTick(single);
            ASSERT_EQ(last, single.soundEnabled ? ReferenceMix(single.chip) : 0) << round;
        }
        ASSERT_EQ(GameCardSoundAdvance(batched, ticks), last) << round;
        ASSERT_EQ(batched.chip, single.chip) << round;
    }
}

} // namespace
} // namespace vokrel
