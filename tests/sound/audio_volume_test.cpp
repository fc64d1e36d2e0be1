// The SDL device's volume: samples scaled around the 0x80 midpoint of unsigned 8-bit PCM.
#include "platform/sdl/sdl_audio.h"

#include <gtest/gtest.h>

namespace vokrel {
namespace {

TEST(AudioVolume, ScalesAroundTheMidpoint) {
    struct {
        uint8_t sample;
        uint16_t volume;
        uint8_t expected;
    } cases[] = {
        {0x80, 0xF000, 0x80}, {0x00, 0xF000, 0x08}, {0xFF, 0xF000, 0xF7}, {0x3C, 0xF000, 0x41},
        {0x00, 0x0000, 0x80}, {0xFF, 0x0000, 0x80}, {0x00, 0x8000, 0x40}, {0xC0, 0x8000, 0xA0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScaleAudioSample(c.sample, c.volume), c.expected) << int(c.sample) << " at " << c.volume;
    }
    for (int s = 0; s < 256; ++s) EXPECT_EQ(ScaleAudioSample(uint8_t(s), 0xFFFF), s) << "full volume";
}

} // namespace
} // namespace vokrel
