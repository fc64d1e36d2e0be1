// The sound end to end: a guest program plays a tone with the sound interrupt on in vokrel-headless;
// the WAV file must hold exactly the square wave the generator makes and the guest must have
// counted one interrupt per tone period.
#include "support/guest_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vokrel {
namespace {

uint32_t Little(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The generator starts at T-state 0 with the counter at 0: its first reload, at T-state 4096,
// already uses the guest's divider (set within the first 100 T-states), and every 256 T-states
// after that the phase steps once. Phase j + 1 begins at T-state 4096 + 256 j. Sample n is taken
// at T-state 141 (n + 1); 1 s of guest time makes 22,163 samples, 21 full buffers of which reach
// the device.
void ExpectToneSamples(const std::string& wav) {
    auto phaseAt = [](int64_t t) { return t < 4096 ? 0 : int((1 + (t - 4096) / 256) & 15); };
    ASSERT_EQ(wav.size(), 44u + 21 * 1024);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    for (size_t n = 0; n < 21 * 1024; ++n) {
        const uint8_t expected = (phaseAt(141 * int64_t(n + 1)) & 8) ? 60 : 0;
        ASSERT_EQ(uint8_t(wav[44 + n]), expected) << "sample " << n;
    }
}

TEST(SoundEndToEnd, GuestToneLandsInTheWavAndInterruptsOncePerPeriod) {
    // tone_irq.asm: plays divider 0F00h gated at level 60 with the interrupt on; counts interrupts at 4000h.
    const test::GuestDir dir("tone_irq.bin");
    const auto run = dir.Run({"--seconds", "1", "--wav", dir / "out.wav", "--dump", dir / "dump.bin"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::string dump = dir.Read("dump.bin");
    ASSERT_EQ(dump.size(), 65536u + 16384u);
    ASSERT_EQ(uint8_t(dump[0x4002]), 0x5A) << "the guest did not start its tone";

    const std::string wav = dir.Read("out.wav");
    ExpectToneSamples(wav);
    EXPECT_EQ(Little(wav, 40), 21u * 1024);

    // The wave rises (phase 8 begins) at T-state 4096 + 256 x 7 + 4096 k; 762 of these fall in the
    // 3,125,000 T-states of 1 s, each raising one interrupt.
    const int count = uint8_t(dump[0x4000]) | uint8_t(dump[0x4001]) << 8;
    EXPECT_EQ(count, 762);
}

TEST(SoundEndToEnd, WavThroughAPipeGetsEverySample) {
    const test::GuestDir dir("tone_irq.bin");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    // Held open for reading and writing, the FIFO never blocks the runner's open; the whole stream
    // (21.5 KB) fits in the pipe's buffer, so it is read after the run.
    const int fd = ::open((dir / "pipe").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const auto run = dir.Run({"--seconds", "1", "--wav", dir / "pipe"});
    std::string wav(65536, '\0');
    const ssize_t n = ::read(fd, wav.data(), wav.size());
    ::close(fd);
    wav.resize(n < 0 ? 0 : size_t(n));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "") << "nothing failed";
    ExpectToneSamples(wav);
    EXPECT_EQ(Little(wav, 4), 0xFFFFFFFFu) << "a stream's length is not known";
    EXPECT_EQ(Little(wav, 40), 0xFFFFFFFFu);
}

} // namespace
} // namespace vokrel
