// The picture end to end: a guest program programs the CRT controller and draws in each video
// mode under vokrel-headless, and the screenshot it saves must show exactly that picture.
#include "support/guest_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

namespace vokrel {
namespace {

constexpr int Width = 592;
constexpr int Height = 512;
constexpr size_t PixelsAt = 118;
constexpr std::array<uint8_t, 4> Palette = {1, 14, 4, 11}; // what the guest writes to ports 60h..63h
constexpr uint8_t Border = 9;

int Bit(int byte, int n) {
    return (byte >> n) & 1;
}

// The colour of pixel i (0..7) of a character cell showing video byte b.
uint8_t CellPixel(int mode, int b, int i) {
    switch (mode) {
    case 0: return Palette[size_t(Bit(b, 7 - i))];
    case 1: return Palette[size_t(Bit(b, 7 - i / 2) | Bit(b, 3 - i / 2) << 1)];
    default: {
        const int low = i < 4 ? 1 : 0; // the left pixel takes the odd-numbered bits
        return uint8_t(Bit(b, 6 + low) << 3 | Bit(b, 4 + low) << 2 | Bit(b, 2 + low) << 1 | Bit(b, low));
    }
    }
}

// The guest's picture: video byte (low + high byte of its address 8000h + row x 256 + raster x 64 +
// column). Row 0 starts on the second row pair; 5 border characters lie left of the 64 columns.
uint8_t ExpectedPixel(int mode, int x, int y) {
    const int line = y / 2 - 1; // displayed raster line
    const int column = (x - 40) / 8;
    if (line < 0 || x < 40 || column >= 64) return Border;
    const int row = line / 4, raster = line % 4;
    const int address = 0x8000 + row * 256 + raster * 64 + column;
    return CellPixel(mode, (address + (address >> 8)) & 0xFF, (x - 40) % 8);
}

class VideoModeEndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(VideoModeEndToEnd, ScreenshotShowsTheGuestPicture) {
    const int mode = GetParam();
    // video_modeN.asm: programs the 50 Hz picture, palette 1/14/4/11, border 9, fills video RAM, halts.
    const test::GuestDir dir("video_mode" + std::to_string(mode) + ".bin");
    const test::ToolResult run = dir.Run({"--seconds", "0.5", "--screenshot"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const size_t frames = run.out.find("frames=");
    ASSERT_NE(frames, std::string::npos) << run.out;
    EXPECT_GE(std::stoi(run.out.substr(frames + 7)), 24) << "half a guest second holds 25 frames";

    const std::vector<uint8_t> file = test::ReadBytes(dir / "screen.bmp");
    ASSERT_EQ(file.size(), PixelsAt + size_t(Width * Height));
    EXPECT_EQ(file[54 + 4 * 14 + 2], 255) << "colour palette: index 14 is bright yellow";
    int mismatches = 0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const uint8_t got = file[PixelsAt + size_t(y * Width + x)];
            if (got != ExpectedPixel(mode, x, y) && ++mismatches <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got) << ", expected "
                              << int(ExpectedPixel(mode, x, y));
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, VideoModeEndToEnd, ::testing::Values(0, 1, 2, 3));

TEST(VideoEndToEnd, ScreenshotThatCannotBeWrittenIsReported) {
    const test::GuestDir dir("video_mode2.bin");
    std::filesystem::create_directory(dir / "screen.bmp"); // a directory where the file should go
    const test::ToolResult run = dir.Run({"--seconds", "0.1", "--screenshot"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vokrel-headless: cannot write " + (dir / "screen.bmp") + "\n");
    EXPECT_NE(run.out.find("guest_seconds=0.1"), std::string::npos) << "the summary all the same";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "screen.bmp"));
}

} // namespace
} // namespace vokrel
