// The SDL2 sound device on SDL's dummy driver (no sound card needed): buffers handed over from
// this thread, and the part of a buffer offered while it fills, go into the resampler's queue
// once each and come back done at once; SDL's audio thread plays them out at the device's pace;
// closing gives back whatever the device still held, and the device opens again.
#include "platform/sdl/sdl_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vokrel {
namespace {

using Clock = std::chrono::steady_clock;

class SdlAudioTest : public ::testing::Test {
protected:
    // An explicit SDL_AUDIODRIVER (a real device on a desktop) is left as it is.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }
};

// Output samples that are not silence, counted on SDL's audio thread.
void CountSound(void* context, const int16_t* samples, int32_t count) {
    auto& loud = *static_cast<std::atomic<int64_t>*>(context);
    for (int32_t i = 0; i < count; ++i) loud.fetch_add(samples[i] != 0, std::memory_order_relaxed);
}

TEST_F(SdlAudioTest, BuffersComeBackAtOnceAndArePlayedAtTheDevicesPace) {
    SdlAudio audio;
    std::atomic<int64_t> loud{0};
    audio.SetOutputProbe(&CountSound, &loud);
    ASSERT_TRUE(audio.Open());
    EXPECT_GT(audio.DeviceRate(), 0);
    audio.SetVolume(0xF000);
    std::array<AudioBuffer, 5> ring;
    constexpr int Total = 24; // 24 x 1024 samples: 1.11 s of the machine's sound
    const auto start = Clock::now();
    for (int i = 0; i < Total; ++i) {
        AudioBuffer& b = ring[size_t(i % 5)];
        ASSERT_TRUE(i < 5 || b.done.load(std::memory_order_acquire)) << "buffer " << i << " came back";
        b.data.fill(uint8_t(i % 2 ? 60 : 0));
        b.length = AudioBufferBytes;
        b.done.store(false, std::memory_order_relaxed);
        audio.Write(b);
        EXPECT_TRUE(b.done.load(std::memory_order_acquire));
        // The machine's pace: one buffer every 46 ms, so that the queue has room for all of it.
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(46200.0 * (i + 1))));
    }
    // Everything is played out, unless the queue ran dry on the way (a host too busy to keep the
    // pace, as under a sanitizer on a loaded machine): play then waits for the queue's target
    // length again, which the tail may not reach.
    auto waitsForMore = [](const AudioResampler::Figures& f) {
        return f.underruns > 0 && f.queued < int32_t(f.targetSeconds * MachineSampleRate) + 1;
    };
    const auto drained = Clock::now() + std::chrono::seconds(10);
    int32_t last = -1;
    for (AudioResampler::Figures f = audio.Figures(); f.queued > 1 && Clock::now() < drained;
         f = audio.Figures()) {
        if (waitsForMore(f) && f.queued == last) break;
        last = f.queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const AudioResampler::Figures f = audio.Figures();
    if (f.underruns == 0) {
        EXPECT_LE(f.queued, 1);
    } else {
        EXPECT_TRUE(waitsForMore(f)) << f.queued << " samples left, " << f.underruns << " underruns";
    }
    EXPECT_EQ(f.dropped, 0u);
    EXPECT_GT(f.consumed, uint64_t(Total * AudioBufferBytes) * 9 / 10) << "played, not cut";
    EXPECT_GT(loud.load(), 0);
    EXPECT_TRUE(audio.Close());
}

TEST_F(SdlAudioTest, OfferedSamplesAreTakenOnceWhateverIsOfferedAgain) {
    SdlAudio audio;
    audio.SetVolume(0);
    ASSERT_TRUE(audio.Open());
    AudioBuffer b;
    b.done.store(true);
    audio.Filling(b, 100);
    audio.Filling(b, 100);
    audio.Filling(b, 700);
    b.length = AudioBufferBytes;
    b.done.store(false);
    audio.Write(b);
    EXPECT_TRUE(b.done.load());
    AudioBuffer next;
    audio.Filling(next, 50); // the next buffer starts from its first sample
    const AudioResampler::Figures f = audio.Figures();
    EXPECT_EQ(uint64_t(f.queued) + f.consumed + f.cut + f.dropped, uint64_t(AudioBufferBytes + 50));
    EXPECT_TRUE(audio.Close());
}

TEST_F(SdlAudioTest, DeviceOpensAgainAfterClose) {
    for (int round = 0; round < 3; ++round) {
        SdlAudio audio;
        ASSERT_TRUE(audio.Open()) << "round " << round;
        AudioBuffer buffer;
        buffer.length = 256;
        audio.Write(buffer);
        EXPECT_TRUE(buffer.done.load()) << "round " << round;
        EXPECT_TRUE(audio.Close());
    }
}

} // namespace
} // namespace vokrel
