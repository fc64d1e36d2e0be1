// The SDL2 sound device on SDL's dummy driver (no sound card needed): buffers handed over from
// this thread are played in order on SDL's audio thread and come back done at about the rate of
// 22050 bytes a second; closing gives back whatever the device still held.
#include "platform/sdl/sdl_audio.h"

#include <gtest/gtest.h>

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

TEST_F(SdlAudioTest, BuffersCycleInOrderAtAboutRealTime) {
    SdlAudio audio;
    ASSERT_TRUE(audio.Open());
    audio.SetVolume(0xF000);
    std::array<AudioBuffer, 5> ring;
    for (AudioBuffer& b : ring) b.length = AudioBufferBytes;

    constexpr int Total = 24; // 24 x 1024 bytes: 1.11 s at 22050 a second
    int handedOver = 0, returned = 0;
    const auto start = Clock::now();
    for (; handedOver < 5; ++handedOver) ring[handedOver].done = false, audio.Write(ring[handedOver]);
    while (returned < Total && Clock::now() - start < std::chrono::seconds(10)) {
        // The oldest buffer out must come back first.
        AudioBuffer& oldest = ring[returned % 5];
        if (!oldest.done.load(std::memory_order_acquire)) {
            for (int k = returned + 1; k < handedOver; ++k) {
                ASSERT_FALSE(ring[k % 5].done.load(std::memory_order_acquire))
                    << "buffer " << k << " before " << returned;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        ++returned;
        if (handedOver < Total) {
            AudioBuffer& next = ring[handedOver % 5];
            next.done.store(false, std::memory_order_relaxed);
            audio.Write(next);
            ++handedOver;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(returned, Total);
    EXPECT_TRUE(audio.Close());
    // 1.11 s of sound; the first buffers may go to the device's own buffer at once.
    EXPECT_GT(seconds, 0.6);
    EXPECT_LT(seconds, 5.0);
}

TEST_F(SdlAudioTest, CloseGivesBackWhatTheDeviceHeld) {
    SdlAudio audio;
    ASSERT_TRUE(audio.Open());
    std::array<AudioBuffer, 5> ring;
    for (AudioBuffer& b : ring) {
        b.length = AudioBufferBytes;
        b.done = false;
        audio.Write(b);
    }
    EXPECT_TRUE(audio.Close());
    for (const AudioBuffer& b : ring) EXPECT_TRUE(b.done.load());
}

TEST_F(SdlAudioTest, DeviceOpensAgainAfterClose) {
    for (int round = 0; round < 3; ++round) {
        SdlAudio audio;
        ASSERT_TRUE(audio.Open()) << "round " << round;
        AudioBuffer buffer;
        buffer.length = 256;
        audio.Write(buffer);
        const auto start = Clock::now();
        while (!buffer.done.load() && Clock::now() - start < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(buffer.done.load()) << "round " << round;
        EXPECT_TRUE(audio.Close());
    }
}

} // namespace
} // namespace vokrel
