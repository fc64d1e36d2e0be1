#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace vokrel {
namespace {

// Frames SDL asks for at a time: about 23 ms, well inside one 46 ms buffer.
constexpr Uint16 DeviceFrames = 512;

} // namespace

SdlAudio::~SdlAudio() {
    if (device_ != 0) Close();
}

bool SdlAudio::Open() {
    if (device_ != 0) return true;
    // The program's own signal handling stays in force.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

    SDL_AudioSpec want{};
    want.freq = AudioSampleRate;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = DeviceFrames;
    want.callback = &SdlAudio::Callback;
    want.userdata = this;
    // No changes allowed: where the hardware wants another format SDL converts for us.
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudio::Write(AudioBuffer& buffer) {
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == QueueSize) {
        // More buffers out than the queue holds: this one is not played.
        buffer.done.store(true, std::memory_order_release);
        return;
    }
    queue_[tail % QueueSize] = &buffer;
    tail_.store(tail + 1, std::memory_order_release);
}

AudioBuffer* SdlAudio::Pop() {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    AudioBuffer* buffer = queue_[head % QueueSize];
    head_.store(head + 1, std::memory_order_release);
    return buffer;
}

void SdlAudio::Callback(void* self, uint8_t* stream, int length) {
    static_cast<SdlAudio*>(self)->Fill(stream, length);
}

void SdlAudio::Fill(uint8_t* out, int32_t length) {
    const uint16_t volume = volume_.load(std::memory_order_relaxed);
    while (length > 0) {
        if (playing_ == nullptr) {
            playing_ = Pop();
            playPos_ = 0;
            if (playing_ == nullptr) {
                std::memset(out, lastSample_, size_t(length));
                return;
            }
        }
        const int32_t count = std::min(length, playing_->length - playPos_);
        const uint8_t* in = playing_->data.data() + playPos_;
        for (int32_t i = 0; i < count; ++i) out[i] = ScaleAudioSample(in[i], volume);
        if (count > 0) lastSample_ = out[count - 1];
        out += count;
        length -= count;
        playPos_ += count;
        if (playPos_ >= playing_->length) {
            playing_->done.store(true, std::memory_order_release);
            playing_ = nullptr;
        }
    }
}

bool SdlAudio::Close() {
    if (device_ == 0) return true;
    // Closing joins SDL's audio thread: afterwards nothing else touches the queue.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (playing_ != nullptr) playing_->done.store(true, std::memory_order_release);
    playing_ = nullptr;
    while (AudioBuffer* buffer = Pop()) buffer->done.store(true, std::memory_order_release);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

} // namespace vokrel
