// The desktop sound device on SDL2 audio. The device is opened at its own rate (asked of SDL, 48000
// where it does not say) as signed 16-bit mono, and the machine's samples reach it through an
// AudioResampler: a buffer handed over, and the part of the buffer being filled that the machine
// offers at every frame end, go into the resampler's queue on the emulation thread at once, so
// the buffer comes back done at once and the ring never fills; SDL's audio thread pulls the
// resampled stream at the device's pace, scaled to the volume around the 0x80 midpoint. Sound
// thus lags the machine by the resampler's short queue (about 33 ms at 48 kHz, AudioQueueTarget)
// and the device's own buffer (about 10 ms), not by the ring's five buffers.
//
// Each SdlAudio initialises SDL's audio subsystem in Open and releases it in Close; SDL counts
// these, so a device opened again after closing, several machines in one process (side by side
// where the driver has more than one device to give) and a program that uses SDL for other
// things too all work. SDL's initialisation is not thread-safe: call Open and Close from
// one thread (the GUI thread, where Sound_Create and SoundClose run). SDL_AUDIODRIVER selects the
// driver ("dummy" plays into nothing at about real time, for machines without a sound card).
#pragma once

#include "platform/audio_output.h"
#include "platform/audio_resampler.h"

#include <atomic>
#include <cstdint>

namespace vokrel {

// How often the machine's samples arrive: together, at every frame end of the guest's 50 Hz
// picture.
constexpr double SdlAudioBurstSeconds = 0.020;

class SdlAudio : public AudioOutput {
public:
    SdlAudio() = default;
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool Open() override;
    void SetVolume(uint16_t volume) override { volume_.store(volume, std::memory_order_relaxed); }
    // Never waits: the samples go into the resampler's queue and the buffer is done at once.
    void Write(AudioBuffer& buffer) override;
    void Filling(const AudioBuffer& buffer, int32_t filled) override;
    bool Close() override;

    // The device's rate and the samples it takes at a time (valid while open), and the
    // resampler's figures.
    int32_t DeviceRate() const { return deviceRate_; }
    int32_t DeviceFrames() const { return deviceFrames_; }
    AudioResampler::Figures Figures() const { return resampler_.Read(); }

    // For measurements: called on SDL's audio thread with every block of output, right after it
    // is made and before SDL passes it on. Set while the device is closed.
    using OutputProbe = void (*)(void* context, const int16_t* samples, int32_t count);
    void SetOutputProbe(OutputProbe probe, void* context) {
        probe_ = probe;
        probeContext_ = context;
    }

private:
    static void Callback(void* self, uint8_t* stream, int length);
    // Takes the buffer's samples from `taken_` up to `filled`.
    void Take(const AudioBuffer& buffer, int32_t filled);

    AudioResampler resampler_;
    // The emulation thread's: the buffer being filled and how much of it is in the queue already.
    const AudioBuffer* filling_ = nullptr;
    int32_t taken_ = 0;

    std::atomic<uint16_t> volume_{AudioFullVolume};
    uint32_t device_ = 0; // SDL_AudioDeviceID; 0 while closed
    int32_t deviceRate_ = 0;
    int32_t deviceFrames_ = 0;
    OutputProbe probe_ = nullptr;
    void* probeContext_ = nullptr;
};

} // namespace vokrel
