// The sound device as the machine sees it, shaped like a wave-out device: the machine owns its
// buffers, hands a full one over, and the device sets the buffer's done flag (from its own
// thread, or at once when it keeps the samples elsewhere) once it has consumed it. The emulation
// thread only polls that flag; it never waits on the device. The stream is unsigned 8-bit mono
// PCM at 22050 samples a second, as 8-bit PCM is: 0x80 is the midpoint.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vokrel {

constexpr int32_t AudioSampleRate = 22050;
constexpr int32_t AudioBufferBytes = 1024;

// One buffer of the stream and its header.
//
// done: true while the machine may fill the buffer, false from the hand-over until the device has
// consumed it. The device sets it with release order after its last read of `data`, and the
// machine reads it with acquire order before it writes `data` again, so the bytes change hands
// cleanly in both directions.
struct AudioBuffer {
    std::array<uint8_t, AudioBufferBytes> data{};
    int32_t length = 0; // bytes to play, set before the hand-over
    std::atomic<bool> done{false};
};

// Volume on the wave-out scale: 0 is silent, 0xFFFF is full.
constexpr uint16_t AudioFullVolume = 0xFFFF;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Opens the device for the stream format above. False when no device can be had; the machine
    // then runs on without sound.
    virtual bool Open() = 0;

    // Applies a volume to everything played from now on, where the device has one.
    virtual void SetVolume(uint16_t volume) = 0;

    // Hands over a buffer whose done flag the caller has just cleared. The device plays its first
    // `length` bytes, in hand-over order, and sets done again afterwards. Never blocks.
    virtual void Write(AudioBuffer& buffer) = 0;

    // The buffer being filled holds its first `filled` bytes so far; they will not change before
    // the buffer is handed over. Offered at every frame end, so that a device may take those
    // samples early instead of waiting up to 46 ms for the buffer to fill; the buffer is handed
    // over with Write all the same. The device must not keep the reference. Never blocks.
    virtual void Filling(const AudioBuffer& /*buffer*/, int32_t /*filled*/) {}

    // Stops the device. Afterwards it touches no buffer, and every buffer it still held is done
    // again. False when the device could not be closed cleanly.
    virtual bool Close() = 0;
};

} // namespace vokrel
