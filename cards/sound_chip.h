// The GameCard's SN76489-style sound chip: three square-wave tone voices and one noise voice, each
// with a 4-bit attenuation, programmed by latch and data bytes and stepped once every sixteen
// T-states by its prescaler. SoundChip owns the registers, the counters and the noise shift
// register, and keeps its mixed output level up to date so that the per-T-state path only reads it.
#pragma once

#include <array>
#include <cstdint>

namespace vokrel {

// Amplitude of each attenuation step, 0 (loudest) to 15 (silent).
constexpr std::array<uint8_t, 16> SoundChipLevels = {
    63, 51, 40, 32, 25, 20, 16, 13, //
    10, 8,  6,  5,  4,  3,  2,  0,  //
};

// Ticks (T-states) per chip step.
constexpr int32_t SoundChipPrescale = 16;

// The noise shift register restarts here whenever the noise control register is written.
constexpr uint16_t NoiseSeed = 0x8000;

struct SoundChip {
    int32_t latchedRegister = 0;          // register the last latch byte selected, 0..7
    std::array<uint16_t, 3> period{};     // 10-bit tone periods
    std::array<uint8_t, 4> attenuation{}; // voices 0..2, then noise; 0 loudest, 15 silent
    uint8_t noiseControl = 0;             // bit 2: white (1) or periodic (0); bits 1..0: rate
    int32_t prescaler = 0;                // 0..15
    std::array<int32_t, 3> toneCounter{};
    std::array<int32_t, 3> toneOutput{}; // 0 or 2 while toggling, 1 while the period is 0
    int32_t noiseCounter = 0;
    int32_t noiseToggle = 0; // the shift register moves on every second reload
    uint16_t lfsr = 0;       // bit 0 is the noise output

    uint8_t output = 0; // SoundChipMix of the fields above, refreshed whenever one of them changes

    // Every field, in snapshot order (core/state_fields.h).
    template <class V, class... S> static void Fields(V& v, S&... s) {
        v("latchedRegister", s.latchedRegister...);
        v("period", s.period...);
        v("attenuation", s.attenuation...);
        v("noiseControl", s.noiseControl...);
        v("prescaler", s.prescaler...);
        v("toneCounter", s.toneCounter...);
        v("toneOutput", s.toneOutput...);
        v("noiseCounter", s.noiseCounter...);
        v("noiseToggle", s.noiseToggle...);
        v("lfsr", s.lfsr...);
        v.Derived("output", s.output...);
    }
    bool operator==(const SoundChip&) const = default;
};

// One byte written to the chip's data register.
void SoundChipWrite(SoundChip& chip, uint8_t value);

// One chip step: the tone and noise counters count down and reload.
void SoundChipStep(SoundChip& chip);
// `steps` chip steps, the same as SoundChipStep called that often, taken from one counter reload
// to the next.
void SoundChipAdvance(SoundChip& chip, int64_t steps);

// The mixed output, 0..100: every tone voice at 0, 1 or 2 times its level, the noise voice at one
// or two times its level, divided by five.
uint8_t SoundChipMix(const SoundChip& chip);

} // namespace vokrel
