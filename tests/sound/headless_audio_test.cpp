// The headless sound device: buffers come back at once, and the stream lands in a WAV file whose
// header describes unsigned 8-bit mono at 22050 samples a second with the sizes patched at close.
#include "core/machine.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_host.h"
#include "sound/sound.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace vokrel {
namespace {

// Returns the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a little-endian field of `bytes` bytes from the highest byte down, so bytes 22 56 give
// 0x5622, which is 22050.
uint32_t Little(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

std::string Tag(const std::vector<uint8_t>& b, size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
}

class HeadlessAudioTest : public ::testing::Test {
protected:
    test::TempDir temp;
    std::filesystem::path dir = temp.path();
};

TEST_F(HeadlessAudioTest, WavHoldsEveryBufferWithPatchedSizes) {
    struct {
        const char* what;
        std::vector<int32_t> lengths;
    } cases[] = {
        {"three full buffers", {1024, 1024, 1024}},
        {"no buffer at all", {}},
        {"an odd length gets a pad byte", {1024, 5}},
    };
    for (const auto& c : cases) {
        const auto path = dir / "out.wav";
        HeadlessAudio audio;
        ASSERT_TRUE(audio.StartWav(path.string()));
        ASSERT_TRUE(audio.Open());
        std::vector<uint8_t> expected;
        AudioBuffer buffer;
        for (size_t n = 0; n < c.lengths.size(); ++n) {
            // The pattern depends on n, so a lost, repeated or reordered buffer changes the
            // stream.
            for (int32_t i = 0; i < AudioBufferBytes; ++i) buffer.data[i] = uint8_t(i * 7 + n);
            buffer.length = c.lengths[n];
            // Cleared so that the check below proves Write handed the buffer back.
            buffer.done = false;
            audio.Write(buffer);
            EXPECT_TRUE(buffer.done.load()) << "taken at once";
            expected.insert(expected.end(), buffer.data.begin(), buffer.data.begin() + buffer.length);
        }
        ASSERT_TRUE(audio.Close());

        const auto file = ReadFile(path);
        // An odd data size gets one pad byte, counted in the file and RIFF sizes but not in the
        // data size: lengths 1024 and 5 give 1029 bytes, a file of 1074 and a RIFF size of 1066.
        const uint32_t pad = expected.size() & 1;
        ASSERT_EQ(file.size(), 44 + expected.size() + pad) << c.what;
        EXPECT_EQ(Tag(file, 0), "RIFF");
        EXPECT_EQ(Little(file, 4, 4), 36 + expected.size() + pad) << c.what;
        EXPECT_EQ(Tag(file, 8), "WAVE");
        EXPECT_EQ(Tag(file, 12), "fmt ");
        EXPECT_EQ(Little(file, 16, 4), 16u);
        EXPECT_EQ(Little(file, 20, 2), 1u) << "PCM";
        EXPECT_EQ(Little(file, 22, 2), 1u) << "mono";
        EXPECT_EQ(Little(file, 24, 4), 22050u);
        // Mono 8-bit takes one byte a sample, so bytes a second equal the sample rate.
        EXPECT_EQ(Little(file, 28, 4), 22050u) << "bytes a second";
        EXPECT_EQ(Little(file, 32, 2), 1u) << "block alignment";
        EXPECT_EQ(Little(file, 34, 2), 8u) << "bits per sample";
        EXPECT_EQ(Tag(file, 36), "data");
        EXPECT_EQ(Little(file, 40, 4), expected.size()) << c.what;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 44)) << c.what;
    }
}

TEST_F(HeadlessAudioTest, WavThatCannotBeCreatedIsRefused) {
    HeadlessAudio audio;
    // The parent directory does not exist, so no file can be created; Write still hands the buffer
    // back done.
    EXPECT_FALSE(audio.StartWav((dir / "missing" / "out.wav").string()));
    AudioBuffer buffer;
    buffer.length = 1024;
    audio.Write(buffer);
    EXPECT_TRUE(buffer.done.load());
}

TEST_F(HeadlessAudioTest, MachineDropsNothing) {
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    HeadlessHost host(false);
    HeadlessAudio audio;
    m.platform.host = &host;
    m.platform.audio = &audio;
    const auto path = dir / "machine.wav";
    ASSERT_TRUE(audio.StartWav(path.string()));
    Sound_Create(m);
    m.PortLatches[5] = 0x1F; // gate, frozen divider: the phase stays low
    m.PortLatches[6] = 0x3C;
    // The count is rounded up in steps of 10 T-states: 101,069 steps make 1,010,690 T-states. That
    // is two past the 1,010,688 that fill seven buffers of 1024 samples at 141 T-states each, and
    // too few for an eighth.
    for (int i = 0; i < (7 * 1024 * 141 + 9) / 10; ++i) SoundRun(m, 10);
    EXPECT_EQ(audio.BuffersWritten(), 7u);
    EXPECT_EQ(audio.Volume(), 0xF000);
    SoundClose(m);
    const auto file = ReadFile(path);
    // After SoundClose the header sizes are patched and the file holds exactly the seven buffers;
    // 7168 bytes is even, so there is no pad byte.
    ASSERT_EQ(file.size(), 44u + 7 * 1024);
    // The quiet host records message boxes, so none were raised.
    EXPECT_TRUE(host.Messages().empty());
}

} // namespace
} // namespace vokrel
