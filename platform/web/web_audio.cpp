/*
 * Routes the AudioOutput calls to the page's script functions. The page later calls
 * WebAudioConsumed with the buffer pointer it was handed, which frees that buffer for the machine.
 */
#include "platform/web/web_audio.h"

extern "C" {
// platform/web/web_host.js
int vokrel_audio_open(int sampleRate);
void vokrel_audio_volume(double gain);
void vokrel_audio_queue(const uint8_t* samples, int length, vokrel::AudioBuffer* buffer);
void vokrel_audio_close();
}

namespace vokrel {

bool WebAudio::Open() {
    return vokrel_audio_open(AudioSampleRate) != 0;
}

void WebAudio::SetVolume(uint16_t volume) {
    // The gain is the fraction of full volume, so AudioFullVolume gives 1.0.
    vokrel_audio_volume(double(volume) / AudioFullVolume);
}

void WebAudio::Write(AudioBuffer& buffer) {
    vokrel_audio_queue(buffer.data.data(), buffer.length, &buffer);
}

bool WebAudio::Close() {
    vokrel_audio_close(); // gives every queued buffer back
    return true;
}

void WebAudioConsumed(AudioBuffer& buffer) {
    // The release store pairs with the machine's acquire loads of done in sound_device.cpp.
    buffer.done.store(true, std::memory_order_release);
}

} // namespace vokrel
