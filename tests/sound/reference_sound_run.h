// The tone generator in its plainest form, one T-state at a time, written straight from the
// hardware description. SoundRun must match it byte for byte and interrupt for interrupt.
#pragma once

#include "cards/game_card.h"
#include "core/machine.h"

namespace vokrel {

inline bool ReferenceSoundRun(Machine& m, int32_t tstates) {
    SoundState& s = m.sound;
    const int32_t level = m.PortLatches[6] & 0x3C;
    const bool gate = (m.PortLatches[5] & 0x10) != 0;
    bool soundIrq = false;
    for (int32_t t = 0; t < tstates; ++t) {
        s.ToneCounter += 1;
        if (s.ToneCounter > 4095) {
            s.ToneCounter = (m.PortLatches[5] & 0x0F) * 256 + m.PortLatches[4];
            if (s.ToneCounter != 4095) s.TonePhase = (s.TonePhase + 1) % 16;
        }
        if ((s.TonePhase & 8) != 0 && (m.PortLatches[5] & 0x20) != 0) soundIrq = true;
        const int32_t g = GameCardSoundSample(m);
        s.SampleTick += 1;
        if (s.SampleTick != 141) continue;
        s.SampleTick = 0;
        AudioBuffer& buffer = s.SoundBuffers[s.BufferIndex];
        if (buffer.done.load() && s.WritePos <= 1023) {
            const int32_t v = gate && (s.TonePhase & 8) == 0 ? 0 : level;
            buffer.data[s.WritePos] = uint8_t((v + g) % 256);
            s.WritePos += 1;
        }
        if (s.WritePos == 1024) {
            buffer.length = 1024;
            buffer.done.store(false);
            m.platform.audio->Write(buffer);
            s.BufferIndex = (s.BufferIndex + 1) % 5;
            s.WritePos = 0;
        }
    }
    return soundIrq;
}

} // namespace vokrel
