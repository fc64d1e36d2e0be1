// The sound device of tests and vokrel-headless: it takes every buffer the moment it is handed
// over (so the machine drops nothing) and can write the whole stream to a WAV file, unsigned 8-bit
// mono at 22050 samples a second. The stream is written as the machine produced it; the volume is
// a playback setting and is not applied.
#pragma once

#include "platform/audio_output.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace vokrel {

class HeadlessAudio : public AudioOutput {
public:
    HeadlessAudio() = default;
    ~HeadlessAudio() override;
    HeadlessAudio(const HeadlessAudio&) = delete;
    HeadlessAudio& operator=(const HeadlessAudio&) = delete;

    // Creates the WAV file that every buffer handed over from now on is appended to. False when
    // it cannot be created. A pipe works too; its header gives the largest sizes, as it cannot be
    // patched at the end.
    bool StartWav(const std::string& path);

    bool Open() override { return true; }
    void SetVolume(uint16_t volume) override { volume_ = volume; }
    void Write(AudioBuffer& buffer) override;
    // Completes the WAV file (its size fields are patched here, unless it is a pipe). False when
    // any part of it could not be written.
    bool Close() override;

    // False once any part of the WAV file could not be written.
    bool WavOk() const { return wavOk_; }
    uint16_t Volume() const { return volume_; }
    uint64_t BuffersWritten() const { return buffersWritten_; }

private:
    bool FinishWav();

    std::FILE* wav_ = nullptr;
    bool seekable_ = true; // a file, whose header gets the true sizes at the end; not a pipe
    bool wavOk_ = true;
    uint32_t dataBytes_ = 0;
    uint64_t buffersWritten_ = 0;
    uint16_t volume_ = AudioFullVolume;
};

} // namespace vokrel
