// The tone generator and the audio buffer ring.
//
// The generator is a 12-bit divider feeding a 16-step phase counter whose bit 3 is the square
// wave, a gate and a 4-bit amplitude, all programmed through the port latches 4, 5 and 6. It is
// clocked T-state by T-state; every 141 T-states one unsigned 8-bit sample is taken (with the
// GameCard's sound chip level added) into a ring of five 1024-byte buffers that the audio device
// plays. While the wave is high and the interrupt enable is set the generator asks for the
// guest's maskable interrupt.
//
// SoundState owns the generator counters and the ring. It is zero at program start and a machine
// reset leaves it alone: a tone in progress plays on unless the guest changes the ports.
#pragma once

#include "core/state_fields.h"
#include "platform/audio_output.h"

#include <array>
#include <concepts>
#include <cstdint>

namespace vokrel {

struct Machine;

constexpr int32_t SoundBufferCount = 5;
constexpr int32_t SoundSamplePeriod = 141;  // T-states per sample: 3,125,000 / 141 = 22,163 a second
constexpr int32_t ToneCounterLimit = 4095;  // the counter reloads when it passes this
constexpr int32_t ToneFrozenDivider = 4095; // a divider of 4095 holds the phase where it is

// The device volume: 15 on a 0..15 scale, 15 x 0x1000 of 0xFFFF.
constexpr uint16_t SoundDeviceVolume = 0xF000;

// The ring, filled and handed to the device strictly in order. A buffer with its done flag set is
// free; the others belong to the device. Without an open device none is ever free. It belongs to
// this process's sound device, not to the guest: a copy of the guest's state leaves it where it is.
struct SoundRing {
    int32_t BufferIndex = 0; // current buffer of the ring, 0..4
    std::array<AudioBuffer, SoundBufferCount> SoundBuffers;
    bool DeviceOpen = false;
};

struct SoundState : HostOnly<SoundRing> {
    int32_t ToneCounter = 0; // counts T-states up past 4095, then reloads from the divider
    int32_t TonePhase = 0;   // 0..15, one step per reload; bit 3 is the square wave
    int32_t SampleTick = 0;  // T-states since the last sample, 0..140
    int32_t WritePos = 0;    // next byte of the current buffer, 0..1024

    // Every field, in snapshot order (core/state_fields.h). The samples of the current buffer go
    // with the snapshot too, taken from the ring.
    template <class V, class... S> static void Fields(V& v, S&... s) {
        v.Host("ring", Ring(s)...);
        v("ToneCounter", s.ToneCounter...);
        v("TonePhase", s.TonePhase...);
        v("SampleTick", s.SampleTick...);
        v("WritePos", s.WritePos...);
    }
    static const SoundRing& Ring(const SoundState& s) { return s; }
    static SoundRing& Ring(SoundState& s) { return s; }
};

// Opens the sound device (m.platform.audio) and makes the whole ring free. A device that cannot be
// opened is reported with a message box; the machine then runs on and drops every sample. With no
// device configured at all (m.platform.audio null) nothing is reported and every sample is dropped.
void Sound_Create(Machine& m);

// Lets the device finish the buffers it holds, then closes it. Runs after the emulation thread
// has ended.
void SoundClose(Machine& m);

// At a frame end: offers the device the samples of the buffer being filled so far
// (AudioOutput::Filling), so that a sound reaches it within a frame rather than a buffer.
void SoundFrameEnd(Machine& m);

// The generator's interrupt condition now: the interrupt enable and the wave's high half.
template <std::same_as<Machine> M> bool SoundIrqLevel(const M& m) {
    return (m.PortLatches[5] & 0x20) && (m.sound.TonePhase & 8);
}

// T-states from now until the reload at which the interrupt condition changes (the wave turns
// over with the interrupt enabled), or SoundNoEvent while the ports stay as they are.
constexpr int64_t SoundNoEvent = int64_t(1) << 40;
int64_t SoundEventTStates(const Machine& m);

// SoundRun for a stretch that holds an event: a counter reload or a sample.
bool SoundRunEvents(Machine& m, int32_t tstates);

// Advances the generator by `tstates` T-states (a negative count counts as 0), clocking the
// GameCard's sound chip once per T-state. Returns soundIrq: whether the interrupt condition held
// at the end of any of those T-states.
//
// Most instructions end between two events: no reload and no sample, so the phase and with it the
// interrupt condition stand still, and the GameCard's chip (when its sound is on) only needs its
// T-states, since no sample takes its level. That case is decided here, inline in the loop; it is
// a template only so that it can be defined before Machine is complete.
template <std::same_as<Machine> M> bool SoundRun(M& m, int32_t tstates) {
    SoundState& s = m.sound;
    if (tstates > 0 && s.ToneCounter + tstates <= ToneCounterLimit &&
        s.SampleTick + tstates < SoundSamplePeriod) [[likely]] {
        s.ToneCounter += tstates;
        s.SampleTick += tstates;
        if (m.gameCard.soundEnabled) GameCardSoundAdvance(m.gameCard, tstates);
        return (m.PortLatches[5] & 0x20) && (s.TonePhase & 8);
    }
    return SoundRunEvents(m, tstates);
}

} // namespace vokrel
