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

// The noise shift register moves on by one: white noise feeds back bits 0 and 3, periodic bit 0.
void ShiftNoise(SoundChip& chip) {
    const bool white = chip.noiseControl & 4;
    const int feedback = white ? ((chip.lfsr ^ (chip.lfsr >> 3)) & 1) : (chip.lfsr & 1);
    chip.lfsr = uint16_t((chip.lfsr >> 1) | (feedback << 15));
}

// A counter at `counter` that reloads `period` in a step that finds it 0, over `steps` steps: how
// many times it reloads, and where it stands after. A reload starts a run of period + 1 steps.
int64_t CountDown(int32_t& counter, int64_t period, int64_t steps) {
    if (steps <= counter) {
        counter -= int32_t(steps);
        return 0;
    }
    const int64_t after = steps - counter - 1; // steps after the first reload
    counter = int32_t(period - after % (period + 1));
    return 1 + after / (period + 1);
}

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
            ShiftNoise(chip);
            changed = true;
        }
    } else {
        --chip.noiseCounter;
    }
    return changed;
}

} // namespace

void SoundChipStep(SoundChip& chip) {
    if (StepCounters(chip)) chip.output = SoundChipMix(chip);
}

// Each counter runs by itself (a noise reload of rate 3 reads voice 2's period, not its counter),
// so each is counted down in one go: a tone voice's output alternates 0 and 2 from its first reload
// on (stays 1 with a zero period), and the shift register moves on every second noise reload.
void SoundChipAdvance(SoundChip& chip, int64_t steps) {
    bool changed = false;
    if (steps > 0) { // counters are never negative: the chip leaves none so and snapshots hold none
        for (int k = 0; k < 3; ++k) {
            const int64_t reloads = CountDown(chip.toneCounter[k], chip.period[k], steps);
            if (reloads == 0) continue;
            int32_t& out = chip.toneOutput[k];
            if (chip.period[k] == 0) {
                changed = changed || out != 1;
                out = 1;
            } else {
                const int32_t first = out == 0 ? 2 : 0; // differs from what it was
                out = reloads % 2 ? first : 2 - first;
                changed = true;
            }
        }
        const int32_t rate = chip.noiseControl & 3;
        const int64_t reloads =
            CountDown(chip.noiseCounter, rate == 3 ? chip.period[2] : NoiseRates[rate], steps);
        // Reloads that turn the toggle on move the shift register.
        const int64_t shifts = chip.noiseToggle ? reloads / 2 : (reloads + 1) / 2;
        chip.noiseToggle ^= int32_t(reloads & 1);
        for (int64_t i = 0; i < shifts; ++i) ShiftNoise(chip);
        changed = changed || shifts > 0;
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
