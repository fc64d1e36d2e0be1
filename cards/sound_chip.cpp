#include "cards/sound_chip.h"

#include <algorithm>

namespace vokrel {

namespace {

// Noise reload values for rate 0..2; rate 3 follows voice 2's period.
constexpr std::array<int32_t, 3> NoiseRates = {16, 32, 64};

constexpr int32_t NoiseControlRegister = 6;

} // namespace

void SoundChipWrite(SoundChip& chip, uint8_t value) {
    const bool latch = value & 0x80;
    if (latch) chip.latchedRegister = (value >> 4) & 7;
    const int32_t r = chip.latchedRegister;
    if (r == NoiseControlRegister) {
        chip.noiseControl = value & 7;
        chip.lfsr = NoiseSeed;
    } else if (r & 1) {
        chip.attenuation[r >> 1] = value & 0x0F;
    } else {
        // A latch byte carries the low four bits of a period, a data byte the high six.
        uint16_t& period = chip.period[r >> 1];
        if (latch) {
            period = uint16_t((period & 0x3F0) | (value & 0x0F));
        } else {
            period = uint16_t((period & 0x00F) | ((value & 0x3F) << 4));
        }
    }
    chip.output = SoundChipMix(chip);
}

namespace {

// One step without the mix: true when a voice's output changed.
bool StepCounters(SoundChip& chip) {
    bool changed = false; // most steps only count down, and the output stands
    // A voice holds its level for period + 1 steps; a zero period parks it at the middle level.
    for (int k = 0; k < 3; ++k) {
        if (chip.toneCounter[k] == 0) {
            chip.toneCounter[k] = chip.period[k];
            const int32_t next = chip.period[k] == 0 ? 1 : chip.toneOutput[k] == 0 ? 2 : 0;
            changed = changed || next != chip.toneOutput[k];
            chip.toneOutput[k] = next;
        } else {
            --chip.toneCounter[k];
        }
    }

    if (chip.noiseCounter == 0) {
        const int32_t rate = chip.noiseControl & 3;
        chip.noiseCounter = rate == 3 ? chip.period[2] : NoiseRates[rate];
        chip.noiseToggle ^= 1;
        if (chip.noiseToggle) {
            const bool white = chip.noiseControl & 4;
            const int feedback = white ? ((chip.lfsr ^ (chip.lfsr >> 3)) & 1) : (chip.lfsr & 1);
            chip.lfsr = uint16_t((chip.lfsr >> 1) | (feedback << 15));
            changed = true;
        }
    } else {
        --chip.noiseCounter;
    }
    return changed;
}

// A voice with a zero period that has reloaded: every step leaves it as it is.
bool Parked(const SoundChip& chip, int k) {
    return chip.period[k] == 0 && chip.toneCounter[k] == 0 && chip.toneOutput[k] == 1;
}

} // namespace

void SoundChipStep(SoundChip& chip) {
    if (StepCounters(chip)) chip.output = SoundChipMix(chip);
}

void SoundChipAdvance(SoundChip& chip, int64_t steps) {
    bool changed = false;
    while (steps > 0) {
        // Steps before the next one in which a counter is 0 and reloads only count down. A voice
        // parked by a zero period reloads 0 on every step and changes nothing: it is left out. A
        // negative counter (never left by the chip itself) is stepped one by one.
        int64_t quiet = std::min<int64_t>(chip.noiseCounter, steps);
        for (int k = 0; k < 3; ++k) {
            if (!Parked(chip, k)) quiet = std::min<int64_t>(quiet, chip.toneCounter[k]);
        }
        if (quiet < 0) quiet = 0;
        for (int k = 0; k < 3; ++k) {
            if (!Parked(chip, k)) chip.toneCounter[k] -= int32_t(quiet);
        }
        chip.noiseCounter -= int32_t(quiet);
        steps -= quiet;
        if (steps == 0) break;
        changed = StepCounters(chip) || changed;
        --steps;
    }
    if (changed) chip.output = SoundChipMix(chip);
}

uint8_t SoundChipMix(const SoundChip& chip) {
    int32_t sum = 0;
    for (int k = 0; k < 3; ++k) sum += chip.toneOutput[k] * SoundChipLevels[chip.attenuation[k]];
    sum += ((chip.lfsr & 1) + 1) * SoundChipLevels[chip.attenuation[3]];
    return uint8_t(sum / 5);
}

} // namespace vokrel
