// Frames for the canvas: colour indices through the frame's 16 palette entries into RGBA, the
// byte order canvas image data takes.
#include "platform/web/web_frame_sink.h"
#include "video/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vokrel {
namespace {

// Present maps each index through the frame's palette to four bytes per pixel, red, green, blue
// and then 255, the reverse of the palette's blue-first order; the checked pixels 0, 1 and 15 hold
// indices 0, 7 and 9.
TEST(WebFrameSink, TurnsEachIndexIntoItsPaletteColour) {
    for (const bool mono : {false, true}) {
        FrameBitmapInfo info;
        BuildPalette(info, mono);
        std::vector<uint8_t> frame(FrameBufferSize);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 % 16);
        WebFrameSink sink;
        sink.Present(frame.data(), info);
        std::vector<uint8_t> bytes(FrameBufferSize * 4);
        // Rgba is copied out as raw bytes so that the check covers the byte order in memory.
        std::memcpy(bytes.data(), sink.Rgba().data(), bytes.size());
        for (const size_t pixel : {size_t(0), size_t(1), size_t(15), size_t(FrameBufferSize - 1)}) {
            const uint8_t index = frame[pixel];
            const Rgb expected =
                mono ? Rgb{GreyPalette[index], GreyPalette[index], GreyPalette[index]} : ColourPalette[index];
            EXPECT_EQ(bytes[pixel * 4 + 0], expected.red) << "index " << int(index);
            EXPECT_EQ(bytes[pixel * 4 + 1], expected.green) << "index " << int(index);
            EXPECT_EQ(bytes[pixel * 4 + 2], expected.blue) << "index " << int(index);
            EXPECT_EQ(bytes[pixel * 4 + 3], 255) << "opaque";
        }
    }
}

TEST(WebFrameSink, TellsOnceThatAFrameCame) {
    // TakeFresh reports a waiting frame once and then clears it: two presentations before one call
    // still give a single true, and a new sink has nothing waiting.
    WebFrameSink sink;
    EXPECT_FALSE(sink.TakeFresh());
    FrameBitmapInfo info;
    std::vector<uint8_t> frame(FrameBufferSize);
    sink.Present(frame.data(), info);
    sink.Present(frame.data(), info);
    EXPECT_TRUE(sink.TakeFresh());
    EXPECT_FALSE(sink.TakeFresh());
}

// A steady picture is drawn once; a change of one pixel or of one palette entry is drawn again.
TEST(WebFrameSink, TellsOfAFrameOnlyWhenItDiffersFromTheLastOne) {
    WebFrameSink sink;
    FrameBitmapInfo info;
    BuildPalette(info, false);
    std::vector<uint8_t> frame(FrameBufferSize, 1);
    sink.Present(frame.data(), info);
    // The first frame is fresh; the same pixels with the same palette presented again are not.
    ASSERT_TRUE(sink.TakeFresh());
    sink.Present(frame.data(), info);
    EXPECT_FALSE(sink.TakeFresh()) << "the same frame again";

    frame[FrameBufferSize - 1] = 2;
    sink.Present(frame.data(), info);
    EXPECT_TRUE(sink.TakeFresh()) << "the last pixel changed";
    // Read as a word, red is in the low byte and blue in bits 16 to 23, the same order as the
    // red-first bytes checked above.
    EXPECT_EQ(sink.Rgba()[FrameBufferSize - 1] & 0xFFFFFF, uint32_t(ColourPalette[2].blue) << 16 |
                                                               uint32_t(ColourPalette[2].green) << 8 |
                                                               ColourPalette[2].red);

    // Only the palette changes here and the pixel bytes stay as they were, yet the frame counts as
    // new; pixel 0, index 1, now has the grey level as its red byte.
    BuildPalette(info, true);
    sink.Present(frame.data(), info);
    EXPECT_TRUE(sink.TakeFresh()) << "the palette changed";
    EXPECT_EQ(sink.Rgba()[0] & 0xFF, GreyPalette[1]);
}

} // namespace
} // namespace vokrel
