// The sound chip end to end: a guest plays a chip tone in vokrel-headless, and the WAV file holds
// a square wave of the chip's level at the chip's frequency.
#include "support/guest_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vokrel {
namespace {

TEST(ChipToneEndToEnd, TheChipsToneIsMixedIntoTheSoundStream) {
    // chip_tone.asm: voice 0 at period 0FEh, full volume, everything else silent; 5Ah at 4000h once playing.
    const test::GuestDir dir("chip_tone.bin", "GameCardSlot = 2\nGameCardROM = empty.bin\n");
    const auto run = dir.Run({"--seconds", "1", "--wav", dir / "out.wav", "--dump", dir / "dump.bin"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_EQ(uint8_t(dir.Read("dump.bin")[0x4000]), 0x5A) << "the guest did not start the chip";

    const std::string wav = dir.Read("out.wav");
    ASSERT_GT(wav.size(), 44u + 10000);
    const std::string samples = wav.substr(44);

    // Voice 0 swings between 0 and twice its level: 2 x 63 / 5 = 25.
    std::set<int> levels;
    for (const char c : samples) levels.insert(uint8_t(c));
    EXPECT_EQ(levels, (std::set<int>{0, 25}));

    // The voice changes level every 255 chip steps of 16 T-states: a period of 8,160 T-states, that
    // is 57.87 samples of 141 T-states (383 Hz).
    std::vector<size_t> rises;
    for (size_t n = 1; n < samples.size(); ++n) {
        if (uint8_t(samples[n - 1]) == 0 && uint8_t(samples[n]) == 25) rises.push_back(n);
    }
    ASSERT_GT(rises.size(), 300u);
    for (size_t i = 1; i < rises.size(); ++i) {
        const size_t gap = rises[i] - rises[i - 1];
        EXPECT_TRUE(gap == 57 || gap == 58) << "rise " << i << " after " << gap << " samples";
    }
    const double period = double(rises.back() - rises.front()) / double(rises.size() - 1);
    EXPECT_NEAR(period, 8160.0 / 141.0, 0.01);
}

} // namespace
} // namespace vokrel
