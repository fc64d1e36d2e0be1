/*
 * Runs the raster generator one character clock (2 T-states) at a time, with no batching, as the
 * yardstick for the production generator. Each clock first passes through any pending stages: 0
 * clears the frame-buffer position and counters, 1 latches the frame registers, and 2 latches the
 * line registers. It then draws the character, tests the cursor and advances the counters. The
 * cursor and vertical-sync flags are reported for the call, and the call returns at the vertical
 * sync, leaving the rest of the budget for the next call.
 */
#include "crtc_reference.h"

#include "core/machine.h"

namespace vokrel {

namespace {

// Adding as unsigned lets overflow wrap, so INT32_MAX + 1 gives INT32_MIN rather than
// signed-overflow behaviour.
int32_t WrappingAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

// Writes each pixel to two frame rows, at FbOffset and one FrameWidth below, so one raster line
// fills a row pair.
void Put(Machine& m, uint8_t colour) {
    CrtcState& c = m.crtc;
    (*m.display.FrameBuffer)[size_t(c.FbOffset)] = colour;
    (*m.display.FrameBuffer)[size_t(c.FbOffset + FrameWidth)] = colour;
    ++c.FbOffset;
}

// One clock draws four Spectrum pixels, each doubled. For y 65 and x 8, the bitmap offset is 256 +
// 2048 + 0 + 1 = 2305.
void DrawSpectrumCharacter(Machine& m) {
    CrtcState& c = m.crtc;
    const int32_t s = c.SpectrumPixel;
    const int32_t y = (s >> 8) & 0xFF;
    const int32_t x = s & 0xFF;
    const int32_t bitmapOffset = (y & 7) * 256 + ((y / 64) & 3) * 2048 + ((y / 8) & 7) * 32 + x / 8;
    const int32_t attributeOffset = 0x1800 + (y / 8) * 32 + x / 8;
    uint8_t b = m.SpectrumScreen[size_t(bitmapOffset)];
    const uint8_t a = m.SpectrumScreen[size_t(attributeOffset)];
    // Bit 2 of the position marks the second clock of a byte, which shows its low nibble.
    if (s & 4) b = uint8_t(b << 4);
    for (int i = 0; i < 4; ++i) {
        const int pixel = (b >> 7) & 1;
        // Flashing cells swap ink and paper while bit 4 of FrameCount is set, which is 16 frames
        // of every 32.
        const int flash = ((a >> 7) & 1) & ((c.FrameCount >> 4) & 1);
        const int bright = (a >> 6) & 1;
        const uint8_t colour =
            pixel != flash ? uint8_t(bright * 8 + (a & 7)) : uint8_t(bright * 8 + ((a / 8) & 7));
        Put(m, colour);
        Put(m, colour);
        b = uint8_t(b << 1);
    }
    // After 64 clocks the low byte carries into the high byte, moving to the next line.
    c.SpectrumPixel = WrappingAdd(c.SpectrumPixel, 4);
}

} // namespace

bool ReferenceCrtcRun(Machine& m, int32_t tstates, bool& cursorIrq, bool& vsync) {
    CrtcState& c = m.crtc;
    const uint8_t* r = m.CrtcRegisters.data();
    const uint8_t videoMode = m.PortLatches[6] & 3;
    const PixelDecodeFamily& family = m.display.decode.family[int(FamilyOfMode(videoMode))];
    // A negative count is a debt that is paid before any clock runs, and an odd T-state carries
    // into the next call.
    c.TickBudget = WrappingAdd(c.TickBudget, tstates);
    cursorIrq = false;
    vsync = false;

    while (c.TickBudget >= 2) {
        c.TickBudget -= 2;
        // An out-of-range stage costs one clock and restarts at stage 0.
        if (c.Stage < 0 || c.Stage > 3) {
            c.Stage = 0;
            continue;
        }
        if (c.Stage == 0) {
            c.FbOffset = 0;
            c.FbLineEnd = 0;
            c.SinceHSync = 0;
            c.LineCount = 0;
            c.SpectrumPixel = 0;
            c.FrameCount = 0;
            c.LineVisible = false;
            c.Stage = 1;
        }
        if (c.Stage == 1) {
            // The +1 lets the counters be compared for equality. AdjustLeft -1 means no vertical
            // adjust is running.
            c.VTotal = uint8_t(r[4] + 1);
            c.VDisplayed = r[6];
            c.VSyncRow = uint8_t(r[7] + 1);
            c.StartAddress = (r[12] & 0x3F) * 256 + r[13];
            c.AdjustLeft = -1;
            c.RowCount = 0;
            c.RasterCount = 0;
            c.Stage = 2;
        }
        if (c.Stage == 2) {
            c.HTotal = uint8_t(r[0] + 1);
            c.HDisplayed = r[1];
            c.HSyncAt = uint8_t(r[2] + 1);
            c.CharCount = 0;
            c.Stage = 3;
        }

        const int32_t e = (c.RowCount * c.HDisplayed + c.CharCount + c.StartAddress) & 0x3FFF;
        const bool displayed = c.CharCount < c.HDisplayed && c.RowCount < c.VDisplayed;
        // A line owns its two rows only: characters past its 592 pixels are dropped.
        const bool drawn =
            c.LineVisible && c.SinceHSync >= 19 && c.SinceHSync <= 92 && c.FbOffset < c.FbLineEnd;
        if (drawn) {
            if (!displayed) {
                for (int i = 0; i < 8; ++i) Put(m, m.BorderColour);
            } else if (!m.SpectrumActive) {
                // For address 69 at raster 0, the offset is 64*4 + 0 + 5 = 261, which is row 1,
                // column 5.
                const int32_t offset = ((e & 0x0FC0) * 4) + ((c.RasterCount & 3) * 64) + (e & 0x3F);
                const uint8_t byte = m.VideoRam[size_t(offset)];
                for (int i = 0; i < 8; ++i) {
                    uint8_t value = family.table[i][byte];
                    // Modes 0 and 1 give palette indices, while modes 2 and 3 give colours
                    // directly.
                    if (videoMode < 2) value = m.PaletteRegisters[value];
                    Put(m, value);
                }
            } else {
                DrawSpectrumCharacter(m);
            }
        }
        if (displayed) {
            const int32_t cursor = (r[14] & 0x3F) * 256 + r[15];
            if (e == cursor && c.RasterCount >= (r[10] & 0x1F) && c.RasterCount <= (r[11] & 0x1F) &&
                (r[10] & 0x60) == 0)
                cursorIrq = true;
        }

        ++c.CharCount;
        ++c.SinceHSync;
        // Because of this else, a sync at or past the total is never taken.
        if (c.CharCount >= c.HTotal) {
            c.Stage = c.AdjustLeft == 0 ? 1 : 2;
        } else if (c.CharCount == c.HSyncAt) {
            bool verticalSync = false;
            c.SinceHSync = 0;
            c.LineCount = WrappingAdd(c.LineCount, 1);
            if (c.AdjustLeft == -1) {
                ++c.RasterCount;
                if (c.RasterCount == (r[9] & 0x1F) + 1) {
                    c.RasterCount = 0;
                    ++c.RowCount;
                    if (c.RowCount == c.VSyncRow) {
                        c.LineCount = 0;
                        c.SpectrumPixel = 0;
                        c.FrameCount = WrappingAdd(c.FrameCount, 1);
                        vsync = true;
                        verticalSync = true;
                    }
                    // The frame ends at the first line end where AdjustLeft is 0, so with R5 = 0
                    // the frame ends as soon as the line does.
                    if (c.RowCount >= c.VTotal) c.AdjustLeft = r[5];
                }
            } else {
                --c.AdjustLeft;
            }
            c.LineVisible = c.LineCount >= 39 && c.LineCount <= 294;
            if (c.LineVisible) {
                c.FbOffset = (c.LineCount - 39) * 1184;
                c.FbLineEnd = c.FbOffset + 592;
            }
            if (verticalSync) return true;
        }
    }
    return false;
}

} // namespace vokrel
