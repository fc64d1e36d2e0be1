// Display model: palettes, the bitmap description, full-screen geometry and scaling, the
// screenshot file and the hand-over of finished frames to the frame sink.
#include "core/machine.h"
#include "platform/headless/headless_frame_sink.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "video/display.h"
#include "video/palette.h"
#include "video/scaler.h"
#include "video/screenshot.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace vokrel {
namespace {

// Joins four bytes, lowest first, into one value; the top byte is widened before its shift of 24
// so that a byte of 128 or more cannot land in the sign bit of int. The file size 303222 is read
// from the bytes 76 A0 04 00.
uint32_t Read32(const uint8_t* at) {
    return uint32_t(at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24);
}
// The two-byte form of Read32, low byte first, used for the planes and bits-per-pixel fields.
uint16_t Read16(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

// The grey level is the integer weighted sum of 30% red, 59% green and 11% blue, and the division
// truncates: colour 10, red 255 alone, gives 7650 / 100 = 76, the grey entry checked in the
// presentation test.
TEST(Palette, GreySetIsTheLuminanceOfTheColourSet) {
    for (int i = 0; i < 16; ++i) {
        const Rgb c = ColourPalette[size_t(i)];
        EXPECT_EQ(GreyPalette[size_t(i)], (30 * c.red + 59 * c.green + 11 * c.blue) / 100) << "index " << i;
    }
}

// Each case gives one palette entry as its four bytes in memory, blue first and a zero last;
// colour index 1 reads {145, 0, 0, 0}, so its blue is 145, while index 10 has red 255.
TEST(Palette, EntriesAreBlueGreenRedZero) {
    struct {
        bool mono;
        int index;
        std::array<uint8_t, 4> entry;
    } cases[] = {
        {false, 0, {0, 0, 0, 0}},     {false, 1, {145, 0, 0, 0}},      {false, 2, {0, 0, 145, 0}},
        {false, 6, {0, 145, 145, 0}}, {false, 8, {0, 0, 0, 0}},        {false, 10, {0, 0, 255, 0}},
        {false, 12, {0, 255, 0, 0}},  {false, 15, {255, 255, 255, 0}}, {true, 8, {0, 0, 0, 0}},
        {true, 9, {28, 28, 28, 0}},   {true, 14, {226, 226, 226, 0}},  {true, 15, {255, 255, 255, 0}},
    };
    for (const auto& c : cases) {
        FrameBitmapInfo info;
        // Filling every byte with 7 first means a zero fourth byte can only pass if BuildPalette
        // wrote it.
        info.palette.fill({7, 7, 7, 7});
        BuildPalette(info, c.mono);
        EXPECT_EQ(info.palette[size_t(c.index)], c.entry) << (c.mono ? "grey " : "colour ") << c.index;
    }
}

// One field of the 40-byte bitmap info header: where it starts, whether it spans 2 or 4 bytes, and
// the value it must hold.
struct HeaderField {
    int offset, size;
    uint32_t value;
};

// Checks the header built for a width × height picture; the height is stored negated, which in a
// BMP header means the top row comes first. For 592 × 512 the height field reads 0xFFFFFE00 and
// the image size 303104.
void ExpectHeader(const uint8_t* h, int32_t width, int32_t height) {
    const HeaderField fields[] = {
        {0, 4, 40},                                  // header size
        {4, 4, uint32_t(width)},                     // width
        {8, 4, uint32_t(-height)},                   // top-down
        {12, 2, 1},                                  // planes
        {14, 2, 8},                                  // bits per pixel
        {16, 4, 0},                                  // uncompressed
        {20, 4, uint32_t(width) * uint32_t(height)}, // image size
        {24, 4, uint32_t(width)},                    // "x resolution": the width again
        {28, 4, uint32_t(height)},                   // "y resolution": the height again
        {32, 4, 16},                                 // colours used
        {36, 4, 0},                                  // colours important
    };
    for (const auto& f : fields) {
        // Reads each field at its own width, low byte first.
        const uint32_t got = f.size == 4 ? Read32(h + f.offset) : Read16(h + f.offset);
        EXPECT_EQ(got, f.value) << "header offset " << f.offset;
    }
}

TEST(Palette, BitmapHeaderForUnscaledAndScaledPictures) {
    // The native picture, its double and its one-and-a-half size, the sizes the scaler can be
    // asked to produce.
    for (auto [w, h] : {std::pair{592, 512}, std::pair{1184, 1024}, std::pair{888, 768}}) {
        FrameBitmapInfo info;
        SetBitmapHeader(info, w, h);
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        ExpectHeader(info.header.data(), w, h);
    }
}

// A client area of cw × ch and the size and position the picture must take in it.
struct FitCase {
    int cw, ch;
    ScaledGeometry expected;
};

TEST(Scaler, FitsThePictureIntoTheClientArea) {
    // The picture keeps its 592:512 shape, is centred, and the smaller scale factor decides. At
    // 1024 × 768 the height factor 1.5 wins, giving 888 × 768 and X = (1024 - 888) / 2 = 68; at
    // 768 × 1024 the width factor 1.297 wins, giving height 664 and Y = (1024 - 664) / 2 = 180. At
    // 594 × 513 the width of about 593.2 is expected as 596, two wider than the area, so X is -1.
    const FitCase cases[] = {
        {1280, 1024, {1184, 1024, 48, 0}}, // height-limited, every pixel doubled
        {1024, 768, {888, 768, 68, 0}},
        {768, 1024, {768, 664, 0, 180}}, // relatively taller: width-limited
        {592, 512, {592, 512, 0, 0}},    // equal factors count as height-limited
        {1184, 1024, {1184, 1024, 0, 0}},
        {1000, 512, {592, 512, 204, 0}},
        {590, 512, {590, 510, 0, 1}},
        {594, 513, {596, 513, -1, 0}}, // width rounded up past the client area
        {0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const ScaledGeometry g = FitVideoGeometry(c.cw, c.ch);
        EXPECT_EQ(g.ScaledWidth, c.expected.ScaledWidth) << c.cw << "x" << c.ch;
        EXPECT_EQ(g.ScaledHeight, c.expected.ScaledHeight) << c.cw << "x" << c.ch;
        EXPECT_EQ(g.ScaledX, c.expected.ScaledX) << c.cw << "x" << c.ch;
        EXPECT_EQ(g.ScaledY, c.expected.ScaledY) << c.cw << "x" << c.ch;
    }
}

TEST(Scaler, DoublingRepeatsEverySourcePixel) {
    std::vector<uint8_t> source(FrameBufferSize), scaled(1184 * 1024);
    // Adding the row number makes neighbouring rows differ, so taking a wrong source row or column
    // shows as a wrong value.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + i / 592);
    ScaleFrame(source.data(), scaled.data(), 592, 512, 1184, 1024);
    // Each destination pixel (x, y) must equal source pixel (x / 2, y / 2); ASSERT stops at the
    // first mismatch instead of reporting up to 1184 × 1024 failures.
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1184; ++x)
            ASSERT_EQ(scaled[size_t(y * 1184 + x)], source[size_t((y / 2) * 592 + x / 2)]) << x << "," << y;
}

// One scaling case: a source of sw × sh, a destination of dw × dh, the source pixels row by row
// and the destination pixels expected.
struct ScaleCase {
    const char* name;
    int sw, sh, dw, dh;
    std::vector<uint8_t> source, expected;
};

TEST(Scaler, TruncatedStepsPickNearestPixels) {
    // The steps in the comments are 256 × source size / destination size, truncated (1024 / 3 =
    // 341), and the listed picks match the position times the step divided by 256: shrink column 2
    // takes 682 / 256 = 2.
    const ScaleCase cases[] = {
        // xStep 341: columns 0, 1, 2; the last column is skipped.
        {"shrink", 4, 2, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3}},
        // xStep 102 (0, 0, 0, 1, 1), yStep 170 (rows 0, 0, 1).
        {"stretch", 2, 2, 5, 3, {1, 2, 3, 4}, {1, 1, 1, 2, 2, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4}},
        {"same size", 2, 2, 2, 2, {9, 8, 7, 6}, {9, 8, 7, 6}},
    };
    for (const auto& c : cases) {
        // Prefilled with 0xEE so that any byte the scaler fails to write shows up as a mismatch.
        std::vector<uint8_t> out(c.expected.size(), 0xEE);
        ScaleFrame(c.source.data(), out.data(), c.sw, c.sh, c.dw, c.dh);
        EXPECT_EQ(out, c.expected) << c.name;
    }
    uint8_t untouched = 0xEE;
    // A 0 × 0 destination with one byte behind it: that byte must keep its 0xEE.
    ScaleFrame(cases[0].source.data(), &untouched, 4, 2, 0, 0);
    EXPECT_EQ(untouched, 0xEE) << "an empty destination draws nothing";
}

// Each test gets a fresh Machine whose start directory is its own temporary directory, where
// SaveScreenshot writes screen.bmp.
class ScreenshotTest : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    test::TempDir dir;

    void SetUp() override {
        m.StartDirectory = dir.str();
        // Each pixel gets (row + index) & 15, so all 16 palette indices occur and each row is
        // shifted by one against the row above, which shows rows written out of order.
        for (int i = 0; i < FrameBufferSize; ++i)
            (*m.display.FrameBuffer)[size_t(i)] = uint8_t((i / 592 + i) & 15);
    }
};

TEST_F(ScreenshotTest, WritesATopDownBitmapWithTheSelectedPalette) {
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "grey" : "colour");
        m.MonoDisplay = mono;
        SaveScreenshot(m);
        const std::vector<uint8_t> file = test::ReadBytes(dir / "screen.bmp");
        // A 14-byte file header, a 40-byte info header and 16 four-byte palette entries make 118
        // bytes, plus 592 × 512 = 303104 pixel bytes: 303222 in all, one byte per pixel with no
        // row padding.
        ASSERT_EQ(file.size(), 303222u);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Read32(&file[2]), 303222u);
        EXPECT_EQ(Read32(&file[6]), 0u) << "reserved";
        EXPECT_EQ(Read32(&file[10]), 118u) << "pixel offset";
        ExpectHeader(&file[14], 592, 512);
        for (int i = 0; i < 16; ++i) {
            // The palette starts right after the two headers, at 14 + 40 = 54.
            const uint8_t* entry = &file[size_t(54 + 4 * i)];
            const Rgb rgb = mono ? Rgb{GreyPalette[size_t(i)], GreyPalette[size_t(i)], GreyPalette[size_t(i)]}
                                 : ColourPalette[size_t(i)];
            EXPECT_EQ((std::array<uint8_t, 4>{entry[0], entry[1], entry[2], entry[3]}),
                      (std::array<uint8_t, 4>{rgb.blue, rgb.green, rgb.red, 0}))
                << "entry " << i;
        }
        EXPECT_TRUE(std::equal(file.begin() + 118, file.end(), m.display.FrameBuffer->begin()))
            << "pixels follow the header, top row first";
    }
}

TEST_F(ScreenshotTest, ReplacesAnEarlierFile) {
    {
        std::ofstream old(dir / "screen.bmp", std::ios::binary);
        // An older file larger than the screenshot: a size of exactly 303222 afterwards shows it
        // was replaced, not overwritten with its tail left behind.
        old << std::string(400000, 'x');
    }
    SaveScreenshot(m);
    EXPECT_EQ(test::ReadBytes(dir / "screen.bmp").size(), 303222u);
}

TEST_F(ScreenshotTest, UnwritableDirectoryIsSkippedSilently) {
    // For a start directory that does not exist, SaveScreenshot must not create it or stop the
    // test, and the direct write must return false.
    m.StartDirectory = dir / "missing";
    SaveScreenshot(m);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_FALSE(WriteScreenshot(dir / "missing/screen.bmp", m.display.FrameBuffer->data(), false));
}

// A screenshot replaces a file whole, and nothing that is not a file: a FIFO, a link to a device
// or a folder of that name stays as it was (as root a rename would replace even the device).
TEST_F(ScreenshotTest, OnlyAFileIsReplaced) {
    // One name of each kind that is not a plain file; the write must fail with EEXIST for the FIFO
    // and the link and with EISDIR for the folder, and leave no .part file behind.
    ASSERT_EQ(::mkfifo((dir / "fifo.bmp").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/null", dir / "link.bmp");
    std::filesystem::create_directory(dir / "folder.bmp");
    const std::pair<const char*, int> cases[] = {
        {"fifo.bmp", EEXIST}, {"link.bmp", EEXIST}, {"folder.bmp", EISDIR}};
    for (const auto& [name, expected] : cases) {
        int error = 0;
        EXPECT_FALSE(WriteScreenshot(dir / name, m.display.FrameBuffer->data(), false, &error)) << name;
        EXPECT_EQ(error, expected) << name;
        // symlink_status checks the link itself, not the /dev/null it points to.
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name))) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(name) + ".part"))) << name;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bmp"));
}

TEST(Display, FreshMachineIsReadyToDraw) {
    auto m = std::make_unique<Machine>();
    // A new Machine has its decode tables built and a zeroed frame buffer; in each family the
    // packed word for byte b carries table entry i in bits 8i to 8i + 7, lowest first.
    EXPECT_TRUE(m->display.decode.built);
    EXPECT_TRUE(std::all_of(m->display.FrameBuffer->begin(), m->display.FrameBuffer->end(),
                            [](uint8_t b) { return b == 0; }));
    // The packed words hold the same pixels as the eight tables.
    for (const auto& family : m->display.decode.family)
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(uint8_t(family.packed[size_t(b)] >> (8 * i)), family.table[size_t(i)][size_t(b)]);
    FreePixelDecodeTables(m->display.decode);
    EXPECT_FALSE(m->display.decode.built);
}

TEST(Display, PresentFrameHandsOverTheFrameWithTheCurrentPalette) {
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    PresentFrame(m); // no sink: nothing to do

    // Once a sink is attached, each PresentFrame call hands over the frame buffer with a 592 × 512
    // description and the palette that MonoDisplay selects at that call.
    HeadlessFrameSink sink;
    m.platform.frames = &sink;
    for (int i = 0; i < FrameBufferSize; ++i) (*m.display.FrameBuffer)[size_t(i)] = uint8_t(i % 13);
    PresentFrame(m);
    EXPECT_EQ(sink.PresentCount(), 1u);
    const std::vector<uint8_t> shown = sink.LastFrame();
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), m.display.FrameBuffer->begin()));
    ExpectHeader(sink.LastInfo().header.data(), 592, 512);
    // In colour, entry 10 is red 255 alone, stored blue first as {0, 0, 255, 0}.
    EXPECT_EQ(sink.LastInfo().palette[10], (std::array<uint8_t, 4>{0, 0, 255, 0}));

    m.MonoDisplay = true; // the colour switch shows at the next presentation
    PresentFrame(m);
    EXPECT_EQ(sink.PresentCount(), 2u);
    // In grey, red 255 becomes 30 × 255 / 100 = 76 in all three channels.
    EXPECT_EQ(sink.LastInfo().palette[10], (std::array<uint8_t, 4>{76, 76, 76, 0}));
}

} // namespace
} // namespace vokrel
