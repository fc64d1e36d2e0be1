// The desktop sound device on SDL2 audio: unsigned 8-bit mono at 22050 samples a second, played
// from the buffers the machine hands over, in order. SDL's audio thread copies each buffer into
// the device (scaled to the volume around the 0x80 midpoint) and sets its done flag once the last
// byte is taken. When it runs out of buffers it repeats the last sample played, so a gap in the
// stream is silent rather than a click.
//
// Each SdlAudio initialises SDL's audio subsystem in Open and releases it in Close; SDL counts
// these, so a device opened again after closing, several machines in one process (side by side
// where the driver has more than one device to give) and a program that uses SDL for other
// things too all work. SDL's initialisation is not thread-safe: call Open and Close from
// one thread (the GUI thread, where Sound_Create and SoundClose run). SDL_AUDIODRIVER selects the
// driver ("dummy" plays into nothing at real-time rate, for machines without a sound card).
#pragma once

#include "platform/audio_output.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace vokrel {

// A sample at the given volume: its distance from the 0x80 midpoint scaled by volume / 0xFFFF.
constexpr uint8_t ScaleAudioSample(uint8_t sample, uint16_t volume) {
    return uint8_t(0x80 + (int32_t(sample) - 0x80) * int32_t(volume) / int32_t(AudioFullVolume));
}

class SdlAudio : public AudioOutput {
public:
    SdlAudio() = default;
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool Open() override;
    void SetVolume(uint16_t volume) override { volume_.store(volume, std::memory_order_relaxed); }
    // Never waits: the buffer goes into a lock-free queue that the audio thread reads.
    void Write(AudioBuffer& buffer) override;
    bool Close() override;

private:
    static void Callback(void* self, uint8_t* stream, int length);
    void Fill(uint8_t* out, int32_t length);
    AudioBuffer* Pop();

    // Buffers handed over and not yet started, oldest first. The emulation thread alone moves
    // tail_, the audio thread alone moves head_. The machine never has more than five out.
    static constexpr uint32_t QueueSize = 8;
    std::array<AudioBuffer*, QueueSize> queue_{};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};

    // Owned by the audio thread while the device runs.
    AudioBuffer* playing_ = nullptr;
    int32_t playPos_ = 0;
    uint8_t lastSample_ = 0x80;

    std::atomic<uint16_t> volume_{AudioFullVolume};
    uint32_t device_ = 0; // SDL_AudioDeviceID; 0 while closed
};

} // namespace vokrel
