#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <algorithm>

namespace vokrel {
namespace {

// The rate asked for when the driver does not say what its device runs at.
constexpr int DefaultDeviceRate = 48000;

// Samples the device takes at a time: the power of two nearest 10 ms (512 at 48 kHz).
Uint16 DeviceBlock(int rate) {
    Uint16 frames = 64;
    while (frames < 4096 && frames * 3 / 2 < rate / 100) frames = Uint16(frames * 2);
    return frames;
}

} // namespace

SdlAudio::~SdlAudio() {
    if (device_ != 0) Close();
}

bool SdlAudio::Open() {
    if (device_ != 0) return true;
    // The program's own signal handling stays in force.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

    SDL_AudioSpec preferred{};
    const int rate = SDL_GetDefaultAudioInfo(nullptr, &preferred, 0) == 0 && preferred.freq > 0
                         ? preferred.freq
                         : DefaultDeviceRate;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = DeviceBlock(rate);
    want.callback = &SdlAudio::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The device's own rate and block size are taken as they come; SDL converts the format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    deviceRate_ = have.freq;
    deviceFrames_ = have.samples;
    resampler_.Start(MachineSampleRate, double(have.freq),
                     AudioQueueTarget(SdlAudioBurstSeconds, double(have.samples) / have.freq));
    filling_ = nullptr;
    taken_ = 0;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudio::Take(const AudioBuffer& buffer, int32_t filled) {
    if (&buffer != filling_) {
        filling_ = &buffer;
        taken_ = 0;
    }
    // A buffer set back (a snapshot restored) is taken up from where it stands now.
    if (filled < taken_) taken_ = filled;
    resampler_.Push(buffer.data.data() + taken_, size_t(filled - taken_));
    taken_ = filled;
}

void SdlAudio::Filling(const AudioBuffer& buffer, int32_t filled) {
    if (device_ != 0) Take(buffer, std::clamp(filled, 0, AudioBufferBytes));
}

void SdlAudio::Write(AudioBuffer& buffer) {
    if (device_ != 0) Take(buffer, std::clamp(buffer.length, 0, AudioBufferBytes));
    filling_ = nullptr;
    taken_ = 0;
    buffer.done.store(true, std::memory_order_release);
}

void SdlAudio::Callback(void* self, uint8_t* stream, int length) {
    auto& audio = *static_cast<SdlAudio*>(self);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const int32_t count = length / int32_t(sizeof(int16_t));
    audio.resampler_.Pull(samples, size_t(count), audio.volume_.load(std::memory_order_relaxed));
    if (audio.probe_ != nullptr) audio.probe_(audio.probeContext_, samples, count);
}

bool SdlAudio::Close() {
    if (device_ == 0) return true;
    // Closing joins SDL's audio thread: afterwards nothing else touches the resampler.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

} // namespace vokrel
