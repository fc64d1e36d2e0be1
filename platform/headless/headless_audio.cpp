#include "platform/headless/headless_audio.h"

#include <array>
#include <unistd.h>

namespace vokrel {
namespace {

constexpr uint32_t WavHeaderBytes = 44;
// A RIFF file's sizes are 32-bit; the data chunk stops growing well before that.
constexpr uint32_t WavDataLimit = 0xFFFFFFFFu - WavHeaderBytes - 1;

void PutLittleEndian(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// The canonical 44-byte header of a PCM WAV file holding `dataBytes` bytes of unsigned 8-bit mono
// (and the pad byte that follows an odd-sized data chunk).
std::array<uint8_t, WavHeaderBytes> WavHeader(uint32_t dataBytes) {
    std::array<uint8_t, WavHeaderBytes> h{};
    auto tag = [&](size_t at, const char(&text)[5]) {
        for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(text[i]);
    };
    tag(0, "RIFF");
    PutLittleEndian(&h[4], WavHeaderBytes - 8 + dataBytes + (dataBytes & 1), 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    PutLittleEndian(&h[16], 16, 4);              // format chunk size
    PutLittleEndian(&h[20], 1, 2);               // PCM
    PutLittleEndian(&h[22], 1, 2);               // channels
    PutLittleEndian(&h[24], AudioSampleRate, 4); // samples a second
    PutLittleEndian(&h[28], AudioSampleRate, 4); // bytes a second
    PutLittleEndian(&h[32], 1, 2);               // block alignment
    PutLittleEndian(&h[34], 8, 2);               // bits per sample
    tag(36, "data");
    PutLittleEndian(&h[40], dataBytes, 4);
    return h;
}

// The header of a stream whose length is not known in advance: both sizes at their largest,
// which readers take as "up to the end of the stream".
std::array<uint8_t, WavHeaderBytes> StreamWavHeader() {
    auto h = WavHeader(0);
    PutLittleEndian(&h[4], 0xFFFFFFFFu, 4);
    PutLittleEndian(&h[40], 0xFFFFFFFFu, 4);
    return h;
}

} // namespace

HeadlessAudio::~HeadlessAudio() {
    FinishWav();
}

bool HeadlessAudio::StartWav(const std::string& path) {
    FinishWav();
    wav_ = std::fopen(path.c_str(), "wb");
    if (wav_ == nullptr) return false;
    dataBytes_ = 0;
    // A pipe cannot go back to the header at the end to put the sizes in.
    seekable_ = ::lseek(::fileno(wav_), 0, SEEK_CUR) >= 0;
    const auto header = seekable_ ? WavHeader(0) : StreamWavHeader();
    wavOk_ = std::fwrite(header.data(), 1, header.size(), wav_) == header.size();
    return wavOk_;
}

void HeadlessAudio::Write(AudioBuffer& buffer) {
    ++buffersWritten_;
    if (wav_ != nullptr && wavOk_) {
        const uint32_t length = uint32_t(buffer.length);
        if (length > WavDataLimit - dataBytes_ ||
            std::fwrite(buffer.data.data(), 1, length, wav_) != length) {
            wavOk_ = false;
        } else {
            dataBytes_ += length;
        }
    }
    buffer.done.store(true, std::memory_order_release);
}

bool HeadlessAudio::Close() {
    return FinishWav();
}

bool HeadlessAudio::FinishWav() {
    if (wav_ == nullptr) return wavOk_;
    const auto header = WavHeader(dataBytes_);
    bool ok = wavOk_;
    if (seekable_) {
        if (ok && (dataBytes_ & 1) != 0) ok = std::fputc(0, wav_) != EOF;
        ok = ok && std::fseek(wav_, 0, SEEK_SET) == 0;
        ok = ok && std::fwrite(header.data(), 1, header.size(), wav_) == header.size();
    }
    ok = std::fclose(wav_) == 0 && ok;
    wav_ = nullptr;
    wavOk_ = ok;
    return ok;
}

} // namespace vokrel
