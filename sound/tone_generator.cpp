// SoundRun: the tone generator clocked per T-state and sampled into the buffer ring.
//
// The generator only changes state at two kinds of moments: when the tone counter passes 4095 and
// reloads (the phase may step), and when the sample tick reaches 141 (a sample is taken). Between
// them every T-state looks the same, so SoundRun moves from one such moment to the next in a
// single step. The ports cannot change inside a call (the CPU writes them between calls), so the
// divider, gate, amplitude and interrupt enable are read once. The GameCard's chip sees every
// T-state of a step at once (GameCardSoundAdvance), which is the same as clocking it T-state by
// T-state.
#include "sound/sound.h"

#include "cards/game_card.h"
#include "core/machine.h"

#include <algorithm>

namespace vokrel {
namespace {

struct ToneControls {
    int32_t divider; // port 5 bits 3..0 above port 4
    int32_t level;   // port 6 bits 5..2, already in place: 0..60 in steps of 4
    bool gated;      // port 5 bit 4: the output follows the wave
    bool irqEnabled; // port 5 bit 5
};

ToneControls ReadControls(const Machine& m) {
    const uint8_t p4 = m.PortLatches[4], p5 = m.PortLatches[5], p6 = m.PortLatches[6];
    return {(p5 & 0x0F) << 8 | p4, p6 & 0x3C, (p5 & 0x10) != 0, (p5 & 0x20) != 0};
}

bool WaveHigh(const SoundState& s) {
    return (s.TonePhase & 8) != 0;
}

// Takes `count` samples of one value into the current buffer, handing each buffer over once it is
// full, or drops them while the device still holds the buffer: its hold is looked at once for the
// samples that go into one buffer.
void TakeSamples(Machine& m, uint8_t value, int32_t count) {
    SoundState& s = m.sound;
    while (count > 0) {
        AudioBuffer& buffer = s.SoundBuffers[s.BufferIndex];
        if (s.WritePos == AudioBufferBytes || !buffer.done.load(std::memory_order_acquire)) return;
        const int32_t n = std::min(count, AudioBufferBytes - s.WritePos);
        std::fill_n(buffer.data.begin() + s.WritePos, n, value);
        s.WritePos += n;
        count -= n;
        if (s.WritePos == AudioBufferBytes) {
            buffer.length = AudioBufferBytes;
            buffer.done.store(false, std::memory_order_relaxed);
            m.platform.audio->Write(buffer);
            s.BufferIndex = (s.BufferIndex + 1) % SoundBufferCount;
            s.WritePos = 0;
        }
    }
}

// The value of a sample taken now.
uint8_t SampleValue(const SoundState& s, const ToneControls& c, int32_t gameCardLevel) {
    return uint8_t((c.gated && !WaveHigh(s) ? 0 : c.level) + gameCardLevel);
}

template <bool ClockGameCard> bool RunGenerator(Machine& m, int32_t tstates) {
    SoundState& s = m.sound;
    const ToneControls c = ReadControls(m);
    bool irq = false;
    int32_t gameCardLevel = 0;
    while (tstates > 0) {
        if constexpr (!ClockGameCard) {
            // Without the GameCard's chip, every sample up to the next reload has the same value:
            // those whose T-state ends before it (and within the call) are taken in one go.
            const int32_t toSample = SoundSamplePeriod - s.SampleTick;
            const int32_t last = std::min(ToneCounterLimit - s.ToneCounter, tstates);
            if (toSample <= last) {
                const int32_t samples = (last - toSample) / SoundSamplePeriod + 1;
                const int32_t step = toSample + (samples - 1) * SoundSamplePeriod;
                if (c.irqEnabled && WaveHigh(s)) irq = true;
                tstates -= step;
                s.ToneCounter += step;
                s.SampleTick = 0;
                TakeSamples(m, SampleValue(s, c, 0), samples);
                continue;
            }
        }
        // T-states up to and including the next reload, and the next sample.
        const int32_t step =
            std::min({tstates, ToneCounterLimit + 1 - s.ToneCounter, SoundSamplePeriod - s.SampleTick});
        // All but the last T-state of the step end in the current phase.
        if (step > 1 && c.irqEnabled && WaveHigh(s)) irq = true;
        if constexpr (ClockGameCard) gameCardLevel = GameCardSoundAdvance(m.gameCard, step);
        tstates -= step;
        s.ToneCounter += step;
        s.SampleTick += step;
        if (s.ToneCounter > ToneCounterLimit) {
            s.ToneCounter = c.divider;
            if (c.divider != ToneFrozenDivider) s.TonePhase = (s.TonePhase + 1) & 15;
        }
        if (c.irqEnabled && WaveHigh(s)) irq = true;
        if (s.SampleTick == SoundSamplePeriod) {
            s.SampleTick = 0;
            TakeSamples(m, SampleValue(s, c, gameCardLevel), 1);
        }
    }
    return irq;
}

} // namespace

int64_t SoundEventTStates(const Machine& m) {
    const ToneControls c = ReadControls(m);
    if (!c.irqEnabled || c.divider == ToneFrozenDivider) return SoundNoEvent;
    const SoundState& s = m.sound;
    // Bit 3 of the phase turns over at the reload that steps it past 7 or 15.
    const int64_t reloads = 8 - (s.TonePhase & 7);
    return std::max(0, ToneCounterLimit + 1 - s.ToneCounter) +
           (reloads - 1) * (ToneCounterLimit + 1 - c.divider);
}

bool SoundRunEvents(Machine& m, int32_t tstates) {
    // While the GameCard's sound is switched off (always so without a GameCard) its chip returns 0
    // and does not advance, so it need not be called at all. The switch is a port write, which
    // cannot happen inside a call.
    if (m.gameCard.soundEnabled) return RunGenerator<true>(m, tstates);
    return RunGenerator<false>(m, tstates);
}

} // namespace vokrel
