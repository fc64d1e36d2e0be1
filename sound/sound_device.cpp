// Sound_Create and SoundClose: the sound device around the buffer ring, opened when the emulation
// starts and closed when it stops, both on the GUI thread while the emulation thread is not
// running.
#include "sound/sound.h"

#include "core/machine.h"
#include "platform/host.h"

namespace vokrel {
namespace {

// SoundClose lets the device play out what it holds: at most five buffers, about 232 ms. A device
// that stopped consuming must not hang the program's exit, so the wait gives up after this long
// and closing the device takes the buffers back.
constexpr int64_t DrainLimitMilliseconds = 2000;

} // namespace

void Sound_Create(Machine& m) {
    SoundState& s = m.sound;
    for (AudioBuffer& buffer : s.SoundBuffers) buffer.done.store(false, std::memory_order_relaxed);
    s.DeviceOpen = false;
    AudioOutput* audio = m.platform.audio;
    if (audio == nullptr) return;
    if (!audio->Open()) {
        m.platform.host->ShowMessage("A hangkártya nem érhető el!", "Sound_Create", MessageIcon::Error);
        return;
    }
    s.DeviceOpen = true;
    for (AudioBuffer& buffer : s.SoundBuffers) {
        buffer.length = AudioBufferBytes;
        buffer.done.store(true, std::memory_order_release);
    }
    s.BufferIndex = 0;
    audio->SetVolume(SoundDeviceVolume);
}

void SoundClose(Machine& m) {
    SoundState& s = m.sound;
    if (!s.DeviceOpen) return;
    Host& host = *m.platform.host;
    const int64_t deadline = host.CounterNow() + DrainLimitMilliseconds * host.CounterFrequency() / 1000;
    for (AudioBuffer& buffer : s.SoundBuffers) {
        while (!buffer.done.load(std::memory_order_acquire) && host.CounterNow() < deadline) {
            host.SleepMilliseconds(1);
        }
    }
    s.DeviceOpen = false;
    const bool closed = m.platform.audio->Close();
    // The ring goes with the device: nothing is free for filling any more.
    for (AudioBuffer& buffer : s.SoundBuffers) buffer.done.store(false, std::memory_order_relaxed);
    if (!closed) {
        host.ShowMessage("A hangkártyát nem lehet lezárni!", "Sound_Create", MessageIcon::Error);
    }
}

void SoundFrameEnd(Machine& m) {
    const SoundState& s = m.sound;
    if (!s.DeviceOpen || s.WritePos == 0) return;
    // A buffer with samples in it is the machine's until it is handed over (its done flag set),
    // unless a snapshot put the ring back in another state.
    const AudioBuffer& buffer = s.SoundBuffers[s.BufferIndex];
    if (buffer.done.load(std::memory_order_acquire)) m.platform.audio->Filling(buffer, s.WritePos);
}

} // namespace vokrel
