// Raster generator: line and frame timing, the picture window, decoding in every video mode, the
// cursor interrupt, the Spectrum screen, T-state bookkeeping and what happens when the guest
// programs the controller badly.
#include "crtc_fixture.h"

#include <algorithm>
#include <vector>

namespace vokrel {
namespace {

// A video byte whose two sixteen-colour pixels are both `colour`.
uint8_t SolidSixteen(uint8_t colour) {
    uint8_t b = 0;
    for (int bit = 0; bit < 4; ++bit) {
        if (colour & (1 << bit)) b |= uint8_t(3 << (2 * bit));
    }
    return b;
}

// Video RAM offset of a character of the standard picture (64 characters a row, start 0).
size_t VideoOffset(int row, int column, int raster) {
    return size_t(row * 256 + raster * 64 + column);
}

TEST_F(CrtcTest, AfterResetNoLineSyncsAndNoFrameEnds) {
    m.CrtcRegisters.fill(0x55);
    m.BorderColour = 7;
    m.PaletteRegisters = {1, 2, 3, 4};
    m.display.FrameBuffer->fill(0xEE);
    CrtcReset(m);
    EXPECT_EQ(m.BorderColour, 0);
    EXPECT_EQ(std::count(m.CrtcRegisters.begin(), m.CrtcRegisters.end(), 0), 32);
    EXPECT_EQ(m.PaletteRegisters, (std::array<uint8_t, 4>{1, 2, 3, 4})) << "palette survives a reset";

    bool anyCursor = false;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(Run(97)) << "no frame end while every register is 0";
        anyCursor |= cursorIrq;
        ASSERT_FALSE(vsync);
    }
    EXPECT_FALSE(anyCursor);
    EXPECT_EQ(m.crtc.SinceHSync, uint8_t(48500 % 256)) << "every clock ends a line before its sync";
    EXPECT_EQ(std::count(m.display.FrameBuffer->begin(), m.display.FrameBuffer->end(), 0xEE),
              FrameBufferSize);
}

TEST_F(CrtcTest, LineTimingOfTheStandardPicture) {
    ProgramStandardPicture(m);
    // Clock by clock: the sync comes in the clock in which CharCount reaches 76, every 100 clocks.
    std::vector<int64_t> syncClocks;
    for (int64_t clock = 1; clock <= 1000; ++clock) {
        Run(2);
        if (m.crtc.SinceHSync == 0) {
            EXPECT_EQ(m.crtc.CharCount, 76) << "clock " << clock;
            syncClocks.push_back(clock);
        }
    }
    ASSERT_GE(syncClocks.size(), 3u);
    for (size_t i = 1; i < syncClocks.size(); ++i) EXPECT_EQ(syncClocks[i] - syncClocks[i - 1], 100);
}

TEST_F(CrtcTest, StandardFrameLastsThreeHundredTwelveLines) {
    StartStandardPicture();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(RunToFrameEnd(), StandardFrameTStates);
        EXPECT_TRUE(vsync) << "the frame end is the vertical sync";
        EXPECT_EQ(m.crtc.LineCount, 0);
        EXPECT_FALSE(m.crtc.LineVisible);
    }
}

// Sixteen-colour picture whose colour follows the character column and raster line; the standard
// window shows a 5-character border, the 64 displayed characters and a 5-character border on
// every line, and row 0 from the second row pair down.
TEST_F(CrtcTest, StandardFramePlacesEveryCharacter) {
    m.PortLatches[6] = 2;
    m.BorderColour = 9;
    for (int row = 0; row < 64; ++row)
        for (int raster = 0; raster < 4; ++raster)
            for (int column = 0; column < 64; ++column)
                m.VideoRam[VideoOffset(row, column, raster)] =
                    SolidSixteen(uint8_t((column + raster * 3) & 15));
    StartStandardPicture();
    RunWholeFrame();

    int mismatches = 0;
    for (int pair = 0; pair < 256; ++pair) {
        const int line = FirstVisibleLine + pair - StandardFirstDisplayedLine; // displayed raster line
        for (int x = 0; x < FrameWidth; ++x) {
            uint8_t expected = 9;
            const int column = (x - BorderPixels) / 8;
            if (line >= 0 && x >= BorderPixels && column < 64)
                expected = uint8_t((column + (line % 4) * 3) & 15);
            for (int y : {2 * pair, 2 * pair + 1}) {
                if (Pixel(m, x, y) != expected && ++mismatches <= 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(Pixel(m, x, y))
                                  << ", expected " << int(expected);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

struct DecodeCase {
    const char* name;
    uint8_t mode;
    uint8_t byte;
    std::array<uint8_t, 4> palette;
    std::array<uint8_t, 8> pixels;
};

TEST_F(CrtcTest, DecodesEachColourDepth) {
    const DecodeCase cases[] = {
        // The byte's odd-numbered bits make the left pixel, its even-numbered bits the right one.
        {"sixteen 0xA5", 2, 0xA5, {1, 2, 3, 4}, {12, 12, 12, 12, 3, 3, 3, 3}},
        {"sixteen 0x5A", 2, 0x5A, {1, 2, 3, 4}, {3, 3, 3, 3, 12, 12, 12, 12}},
        {"mode 3 like mode 2", 3, 0xA5, {1, 2, 3, 4}, {12, 12, 12, 12, 3, 3, 3, 3}},
        {"four 0x88", 1, 0x88, {5, 6, 7, 9}, {9, 9, 5, 5, 5, 5, 5, 5}},
        {"four 0x18", 1, 0x18, {5, 6, 7, 9}, {7, 7, 5, 5, 5, 5, 6, 6}},
        {"two 0x81", 0, 0x81, {10, 13, 0, 0}, {13, 10, 10, 10, 10, 10, 10, 13}},
        {"two 0x3C", 0, 0x3C, {10, 13, 0, 0}, {10, 10, 13, 13, 13, 13, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.crtc = CrtcState{};
        m.PortLatches[6] = uint8_t(0x3C | c.mode); // the sound bits beside the mode do not matter
        m.PaletteRegisters = c.palette;
        m.VideoRam[VideoOffset(0, 0, 0)] = c.byte;
        StartStandardPicture();
        RunWholeFrame();
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(Pixel(m, BorderPixels + i, 2), c.pixels[size_t(i)]) << "pixel " << i;
            EXPECT_EQ(Pixel(m, BorderPixels + i, 3), c.pixels[size_t(i)]) << "second row, pixel " << i;
        }
    }
}

TEST_F(CrtcTest, ModeThreeDrawsExactlyLikeModeTwo) {
    for (size_t i = 0; i < m.VideoRam.size(); ++i) m.VideoRam[i] = uint8_t(i * 37 + (i >> 8));
    m.BorderColour = 6;
    std::vector<uint8_t> pictures[2];
    for (uint8_t mode : {2, 3}) {
        m.crtc = CrtcState{};
        m.display.FrameBuffer->fill(0);
        m.PortLatches[6] = mode;
        StartStandardPicture();
        RunWholeFrame();
        pictures[mode - 2].assign(m.display.FrameBuffer->begin(), m.display.FrameBuffer->end());
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

// Palette registers recolour the two- and four-colour pictures and leave the sixteen-colour one.
TEST_F(CrtcTest, PaletteRegistersAffectOnlyPalettedModes) {
    for (size_t i = 0; i < m.VideoRam.size(); ++i) m.VideoRam[i] = uint8_t(i * 101 + 7);
    for (uint8_t mode : {0, 1, 2}) {
        std::vector<uint8_t> pictures[2];
        const std::array<uint8_t, 4> palettes[2] = {{0, 1, 2, 3}, {15, 14, 13, 12}};
        for (int p = 0; p < 2; ++p) {
            m.crtc = CrtcState{};
            m.PortLatches[6] = mode;
            m.PaletteRegisters = palettes[p];
            StartStandardPicture();
            RunWholeFrame();
            pictures[p].assign(m.display.FrameBuffer->begin(), m.display.FrameBuffer->end());
        }
        EXPECT_EQ(pictures[0] != pictures[1], mode < 2) << "mode " << int(mode);
    }
}

struct CursorCase {
    const char* name;
    uint8_t r10, r11, r14, r15;
    int linesRaised; // calls of one character clock that report the cursor in a frame
};

TEST_F(CrtcTest, CursorInterruptConditions) {
    // Row 1, column 5 of the standard picture is address 69.
    const CursorCase cases[] = {
        {"whole character", 0x00, 0x03, 0x00, 69, 4},
        {"rasters 1 to 2", 0x01, 0x02, 0x00, 69, 2},
        {"high bits of R14 ignored", 0x01, 0x01, 0xC0, 69, 1},
        {"end before start", 0x02, 0x01, 0x00, 69, 0},
        {"rasters outside the row", 0x04, 0x07, 0x00, 69, 0},
        {"cursor mode bit 5", 0x20, 0x03, 0x00, 69, 0},
        {"cursor mode bit 6", 0x40, 0x03, 0x00, 69, 0},
        {"address never displayed", 0x00, 0x03, 0x20, 0x00, 0},
        {"address of the last character", 0x00, 0x03, 0x0F, 0xFF, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.crtc = CrtcState{};
        m.CrtcRegisters[10] = c.r10;
        m.CrtcRegisters[11] = c.r11;
        m.CrtcRegisters[14] = c.r14;
        m.CrtcRegisters[15] = c.r15;
        StartStandardPicture();
        int raised = 0;
        for (bool done = false; !done;) {
            done = Run(2);
            raised += cursorIrq;
        }
        EXPECT_EQ(raised, c.linesRaised);
    }
}

TEST_F(CrtcTest, CursorInterruptComesWithItsCharacter) {
    m.CrtcRegisters[10] = 0;
    m.CrtcRegisters[11] = 0;
    m.CrtcRegisters[15] = 69; // row 1, column 5
    StartStandardPicture();
    while (!cursorIrq) ASSERT_FALSE(Run(2));
    // The clock that raised it scanned the character and then counted past it.
    EXPECT_EQ(m.crtc.RowCount, 1);
    EXPECT_EQ(m.crtc.RasterCount, 0);
    EXPECT_EQ(m.crtc.CharCount, 6);
    Run(2);
    EXPECT_FALSE(cursorIrq) << "the flag is cleared by the next call";
}

// A frame of 60 rows with the sync at row 50 ends after 240 lines: the bottom of the frame buffer
// keeps what an earlier frame left there.
TEST_F(CrtcTest, ShortFrameLeavesLowerRowsUntouched) {
    m.PortLatches[6] = 2;
    m.BorderColour = 4;
    ProgramStandardPicture(m);
    m.CrtcRegisters[4] = 59;
    m.CrtcRegisters[7] = 49;
    ASSERT_GT(RunToFrameEnd(), 0);
    m.display.FrameBuffer->fill(0xEE);
    EXPECT_EQ(RunToFrameEnd(), 240 * StandardLineTStates);
    const int lastPair = 239 - FirstVisibleLine; // line 239 is the frame's last
    for (int y = 0; y < FrameHeight; y += 1) {
        const bool reached = y / 2 <= lastPair;
        EXPECT_EQ(Pixel(m, 0, y) != 0xEE, reached) << "row " << y;
        EXPECT_EQ(Pixel(m, FrameWidth - 1, y) != 0xEE, reached) << "row " << y;
    }
}

TEST_F(CrtcTest, OddTStateCarriesIntoTheNextCall) {
    ProgramStandardPicture(m);
    Run(2); // power-on clock
    const uint8_t start = m.crtc.CharCount;
    struct {
        int32_t tstates;
        int32_t budgetAfter;
        int clocksSoFar;
    } steps[] = {{5, 1, 2}, {1, 0, 3}, {1, 1, 3}, {0, 1, 3}, {3, 0, 5}, {7, 1, 8}};
    for (const auto& s : steps) {
        Run(s.tstates);
        EXPECT_EQ(m.crtc.TickBudget, s.budgetAfter) << "after " << s.tstates;
        EXPECT_EQ(m.crtc.CharCount, uint8_t(start + s.clocksSoFar)) << "after " << s.tstates;
    }
}

TEST_F(CrtcTest, NegativeCountIsMadeUpBeforeClocksResume) {
    ProgramStandardPicture(m);
    Run(2);
    const uint8_t start = m.crtc.CharCount;
    Run(-6);
    Run(4);
    EXPECT_EQ(m.crtc.CharCount, start);
    EXPECT_EQ(m.crtc.TickBudget, -2);
    Run(6);
    EXPECT_EQ(m.crtc.CharCount, uint8_t(start + 2));
}

// A call covering the vertical sync returns there; the rest of its T-states wait for the next call.
TEST_F(CrtcTest, FrameEndsInTheMiddleOfACall) {
    StartStandardPicture();
    ASSERT_EQ(RunToFrameEnd(2), StandardFrameTStates);

    m.crtc = CrtcState{};
    StartStandardPicture();
    const int32_t before = StandardFrameTStates - 31; // odd, so a carried T-state takes part too
    ASSERT_FALSE(Run(before));
    EXPECT_EQ(m.crtc.TickBudget, 1);
    EXPECT_TRUE(Run(1000));
    EXPECT_TRUE(vsync);
    EXPECT_EQ(m.crtc.TickBudget, 1000 - 31);
    EXPECT_EQ(m.crtc.LineCount, 0);

    const CrtcState atSync = m.crtc;
    EXPECT_FALSE(Run(0)) << "the remainder runs on without a second frame end";
    EXPECT_FALSE(vsync) << "flags are cleared by every call";
    EXPECT_LE(m.crtc.TickBudget, 1);
    EXPECT_EQ(m.crtc.LineCount, atSync.LineCount + (1000 - 31) / 2 / 100);
}

// With the sync moved past the line's end, a visible line never ends for the picture: whatever
// the generator scans after its 74 characters is dropped, and no other row is written.
TEST_F(CrtcTest, SuppressedLineSyncWritesOnlyTheCurrentLine) {
    m.BorderColour = 3;
    StartStandardPicture();
    while (!(m.crtc.LineVisible && m.crtc.LineCount == 100)) ASSERT_FALSE(Run(2));
    m.CrtcRegisters[2] = 150; // sync at 151, beyond the total of 100
    m.display.FrameBuffer->fill(0xEE);
    for (int i = 0; i < 200; ++i) ASSERT_FALSE(Run(1000));
    const int firstRow = 2 * (100 - FirstVisibleLine);
    for (int y = 0; y < FrameHeight; ++y) {
        const bool own = y == firstRow || y == firstRow + 1;
        const auto row = m.display.FrameBuffer->begin() + y * FrameWidth;
        EXPECT_EQ(std::count(row, row + FrameWidth, 0xEE), own ? 0 : FrameWidth) << "row " << y;
    }
}

// The registers are taken at their moments: R0..R2 at line start, R4/R6/R7/R12/R13 at frame start.
TEST_F(CrtcTest, RegistersAreLatchedAtLineAndFrameStart) {
    StartStandardPicture();
    Run(20); // inside the frame's first line
    m.CrtcRegisters[0] = 49;
    m.CrtcRegisters[4] = 10;
    m.CrtcRegisters[12] = 0x3F;
    EXPECT_EQ(m.crtc.HTotal, 100) << "the running line keeps its total";
    EXPECT_EQ(m.crtc.VTotal, 78);
    while (m.crtc.Stage != StageLineStart) Run(2);
    Run(2);
    EXPECT_EQ(m.crtc.HTotal, 50) << "the next line takes the new total";
    EXPECT_EQ(m.crtc.VTotal, 78) << "the frame keeps its row total";
    EXPECT_EQ(m.crtc.StartAddress, 0);
}

// Spectrum screen, standard layout: line y of the 192 lands on frame line 40 + y, pixel x on
// frame pixels 40 + 2x and 41 + 2x.
class SpectrumCrtcTest : public CrtcTest {
protected:
    void SetUp() override {
        m.SpectrumActive = true;
        m.BorderColour = 2;
        ProgramStandardPicture(m);
        m.CrtcRegisters[6] = 48; // 192 lines
    }
    static size_t BitmapOffset(int y, int column) {
        return size_t(((y & 0xC0) << 5) + ((y & 7) << 8) + ((y & 0x38) << 2) + column);
    }
    static size_t AttributeOffset(int y, int column) { return size_t(0x1800 + (y / 8) * 32 + column); }
    uint8_t SpectrumPixel(int x, int y) const { return Pixel(m, BorderPixels + 2 * x, 2 * (y + 1)); }
};

TEST_F(SpectrumCrtcTest, BitmapAndAttributesInTheSpectrumLayout) {
    struct {
        int y, column;
    } cells[] = {{0, 0}, {7, 31}, {8, 1}, {63, 9}, {64, 0}, {100, 17}, {191, 31}};
    for (const auto& cell : cells) {
        SCOPED_TRACE(testing::Message() << "y " << cell.y << " column " << cell.column);
        m.SpectrumScreen.fill(0);
        m.crtc = CrtcState{};
        m.SpectrumScreen[BitmapOffset(cell.y, cell.column)] = 0xA5;
        m.SpectrumScreen[AttributeOffset(cell.y, cell.column)] = 0x45; // bright, paper 0, ink 5
        ASSERT_GT(RunToFrameEnd(), 0);
        RunWholeFrame();
        for (int bit = 0; bit < 8; ++bit) {
            const int x = cell.column * 8 + bit;
            const uint8_t expected = (0xA5 >> (7 - bit)) & 1 ? 13 : 8;
            EXPECT_EQ(SpectrumPixel(x, cell.y), expected) << "bit " << bit;
            EXPECT_EQ(Pixel(m, BorderPixels + 2 * x + 1, 2 * (cell.y + 1) + 1), expected) << "bit " << bit;
        }
        const int below = cell.y == 191 ? 190 : cell.y + 1;
        const uint8_t paper = below / 8 == cell.y / 8 ? 8 : 0; // the attribute covers 8 lines
        EXPECT_EQ(SpectrumPixel(cell.column * 8, below), paper);
    }
    EXPECT_EQ(Pixel(m, 0, 100), 2) << "the border is the machine's own";
}

TEST_F(SpectrumCrtcTest, FlashSwapsInkAndPaperEverySixteenFrames) {
    m.SpectrumScreen[BitmapOffset(0, 0)] = 0xF0;
    m.SpectrumScreen[AttributeOffset(0, 0)] = 0x80 | (1 << 3) | 6; // flash, paper 1, ink 6
    m.SpectrumScreen[BitmapOffset(0, 1)] = 0xF0;
    m.SpectrumScreen[AttributeOffset(0, 1)] = (1 << 3) | 6; // the same without flash
    ASSERT_GT(RunToFrameEnd(), 0);
    for (int frame = 1; frame < 40; ++frame) {
        ASSERT_EQ(m.crtc.FrameCount, frame);
        RunWholeFrame();
        const bool swapped = (frame / 16) % 2 == 1;
        EXPECT_EQ(SpectrumPixel(0, 0), swapped ? 1 : 6) << "frame " << frame;
        EXPECT_EQ(SpectrumPixel(4, 0), swapped ? 6 : 1) << "frame " << frame;
        EXPECT_EQ(SpectrumPixel(8, 0), 6) << "frame " << frame;
    }
}

} // namespace
} // namespace vokrel
