#include "video/crtc.h"

#include "core/machine.h"
#include "video/frame_buffer.h"

#include <algorithm>
#include <cstring>

namespace vokrel {

namespace {

constexpr uint64_t LowBits = 0x0101010101010101ull;
constexpr uint64_t Splat(uint8_t value) {
    return value * LowBits;
}

// Counters that may run for days of guest time wrap instead of overflowing.
int32_t WrappingAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

// A cell of two- or four-colour pixels goes through the palette registers without a lookup per
// pixel: the bits of each pixel value select XOR differences between palette entries, for all
// eight pixels at once. Sixteen-colour values are colour indices already.
template <DecodeFamily F> struct CellDecoder {
    const uint64_t* packed;
    uint64_t palette0, palette01, palette02, palette0123;

    CellDecoder(const Machine& m) : packed(m.display.decode.family[int(F)].packed.data()) {
        const auto& p = m.PaletteRegisters;
        palette0 = Splat(p[0]);
        palette01 = Splat(uint8_t(p[0] ^ p[1]));
        palette02 = Splat(uint8_t(p[0] ^ p[2]));
        palette0123 = Splat(uint8_t(p[0] ^ p[1] ^ p[2] ^ p[3]));
    }

    uint64_t operator()(uint8_t byte) const {
        const uint64_t v = packed[byte];
        if constexpr (F == DecodeFamily::SixteenColour) {
            return v;
        } else {
            const uint64_t bit0 = (v & LowBits) * 0xFF;
            if constexpr (F == DecodeFamily::TwoColour) {
                return palette0 ^ (bit0 & palette01);
            } else {
                const uint64_t bit1 = ((v >> 1) & LowBits) * 0xFF;
                return palette0 ^ (bit0 & palette01) ^ (bit1 & palette02) ^ (bit0 & bit1 & palette0123);
            }
        }
    }
};

// One Spectrum character: four Spectrum pixels, each two frame pixels wide. S's bits 15..8 are
// the Spectrum line and bits 7..0 the column, so 64 characters make one 256-pixel line.
uint64_t SpectrumCell(const uint8_t* screen, int32_t s, int32_t frameCount) {
    const int32_t bitmap = (s & 0x0700) + ((s & 0xC000) / 8) + ((s & 0x3800) / 64) + ((s & 0x00F8) / 8);
    const int32_t attribute = 0x1800 + ((s & 0xC000) / 64) + ((s & 0x3800) / 64) + ((s & 0x00F8) / 8);
    uint8_t b = screen[bitmap];
    const uint8_t a = screen[attribute];
    if (s & 4) b = uint8_t(b << 4); // the second character of a byte shows its low half
    const uint8_t bright = uint8_t(((a >> 6) & 1) * 8);
    const uint8_t ink = uint8_t(bright + (a & 7));
    const uint8_t paper = uint8_t(bright + ((a >> 3) & 7));
    // FLASH swaps ink and paper while bit 4 of the frame count is set.
    const uint8_t flash = uint8_t((a >> 7) & (frameCount >> 4) & 1);
    uint64_t cell = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t colour = ((b >> 7) != flash) ? ink : paper;
        cell |= uint64_t(colour * 0x0101u) << (16 * i);
        b = uint8_t(b << 1);
    }
    return cell;
}

void PutCell(uint8_t* frame, int32_t offset, uint64_t cell) {
    std::memcpy(frame + offset, &cell, 8);
    std::memcpy(frame + offset + FrameWidth, &cell, 8);
}

// The drawing loops keep what they need in locals: as far as the compiler knows, a store into the
// frame buffer could change any byte of the machine.

// Displayed characters [first, last) of the current row. Every character row takes 256 bytes of
// video RAM, four raster lines of 64; address bits 12 and 13 do not reach it.
template <DecodeFamily F>
int32_t DrawVideoCharacters(Machine& m, const CrtcState& c, int32_t first, int32_t last, int32_t fb) {
    const CellDecoder<F> decode(m);
    uint8_t* frame = m.display.FrameBuffer->data();
    const uint8_t* line = m.VideoRam.data() + (c.RasterCount & 3) * 64;
    const int32_t rowAddress = c.RowCount * c.HDisplayed + c.StartAddress;
    for (int32_t ch = first; ch < last; ++ch, fb += 8) {
        const int32_t e = (rowAddress + ch) & 0x3FFF;
        PutCell(frame, fb, decode(line[(e & 0x0FC0) * 4 + (e & 0x3F)]));
    }
    return fb;
}

int32_t DrawSpectrumCharacters(Machine& m, CrtcState& c, int32_t count, int32_t fb) {
    uint8_t* frame = m.display.FrameBuffer->data();
    const uint8_t* screen = m.SpectrumScreen.data();
    const int32_t frameCount = c.FrameCount;
    int32_t s = c.SpectrumPixel;
    for (int32_t i = 0; i < count; ++i, fb += 8) {
        PutCell(frame, fb, SpectrumCell(screen, s, frameCount));
        s = WrappingAdd(s, 4);
    }
    c.SpectrumPixel = s;
    return fb;
}

int32_t DrawDisplayedCharacters(Machine& m, CrtcState& c, int32_t first, int32_t last, int32_t fb) {
    if (m.SpectrumActive) return DrawSpectrumCharacters(m, c, last - first, fb);
    switch (FamilyOfMode(m.PortLatches[6])) {
    case DecodeFamily::TwoColour: return DrawVideoCharacters<DecodeFamily::TwoColour>(m, c, first, last, fb);
    case DecodeFamily::FourColour:
        return DrawVideoCharacters<DecodeFamily::FourColour>(m, c, first, last, fb);
    default: return DrawVideoCharacters<DecodeFamily::SixteenColour>(m, c, first, last, fb);
    }
}

int32_t DrawBorderCharacters(Machine& m, int32_t count, int32_t fb) {
    uint8_t* frame = m.display.FrameBuffer->data();
    const uint64_t border = Splat(m.BorderColour);
    for (int32_t i = 0; i < count; ++i, fb += 8) PutCell(frame, fb, border);
    return fb;
}

// Draws characters [first, first + count) of the line, displayed ones up to `displayedEnd` and
// border after them.
int32_t DrawRun(Machine& m, CrtcState& c, int32_t first, int32_t count, int32_t fb) {
    const int32_t displayedEnd = c.RowCount < c.VDisplayed ? c.HDisplayed : 0;
    const int32_t split = std::clamp(displayedEnd, first, first + count);
    if (first < split) fb = DrawDisplayedCharacters(m, c, first, split, fb);
    if (split < first + count) fb = DrawBorderCharacters(m, first + count - split, fb);
    return fb;
}

// Draws what falls into the picture window among the next `count` characters of a visible line:
// those 19..92 clocks after its sync, and no more than its 74 cells. Without a sync the clock count
// wraps round to the window again, but the line's rows are full by then: that is the slow path.
void DrawCharacters(Machine& m, CrtcState& c, int32_t count) {
    int32_t fb = c.FbOffset;
    const int32_t fbEnd = c.FbLineEnd;
    const int32_t since = c.SinceHSync;
    if (since + count <= 256) {
        const int32_t from = std::max(0, FirstDrawnClock - since);
        const int32_t to = std::min({count, FirstDrawnClock + DrawnClocks - since, from + (fbEnd - fb) / 8});
        if (from < to) c.FbOffset = DrawRun(m, c, c.CharCount + from, to - from, fb);
        return;
    }
    uint8_t clock = uint8_t(since);
    for (int32_t k = 0; k < count && fb < fbEnd;) {
        const uint8_t intoWindow = uint8_t(clock - FirstDrawnClock);
        if (intoWindow >= DrawnClocks) {
            const int32_t toWindow = 256 - intoWindow;
            k += toWindow;
            clock = uint8_t(clock + toWindow);
            continue;
        }
        const int32_t run = std::min({DrawnClocks - intoWindow, count - k, (fbEnd - fb) / 8});
        fb = DrawRun(m, c, c.CharCount + k, run, fb);
        k += run;
        clock = uint8_t(clock + run);
    }
    c.FbOffset = fb;
}

// Stages 0..2 run in the clock that then scans the line's first character. Returns false for an
// invalid stage, which costs its clock and sends the generator back to power-on.
bool EnterCharacterStage(Machine& m, CrtcState& c) {
    const uint8_t* r = m.CrtcRegisters.data();
    switch (c.Stage) {
    case StagePowerOn:
        c.FbOffset = 0;
        c.FbLineEnd = 0;
        c.SinceHSync = 0;
        c.LineCount = 0;
        c.SpectrumPixel = 0;
        c.FrameCount = 0;
        c.LineVisible = false;
        [[fallthrough]];
    case StageFrameStart:
        c.VTotal = uint8_t(r[4] + 1);
        c.VDisplayed = r[6];
        c.VSyncRow = uint8_t(r[7] + 1);
        c.StartAddress = (r[12] & 0x3F) * 256 + r[13];
        c.AdjustLeft = -1;
        c.RowCount = 0;
        c.RasterCount = 0;
        [[fallthrough]];
    case StageLineStart:
        c.HTotal = uint8_t(r[0] + 1);
        c.HDisplayed = r[1];
        c.HSyncAt = uint8_t(r[2] + 1);
        c.CharCount = 0;
        c.Stage = StageCharacter;
        return true;
    default: c.Stage = StagePowerOn; return false;
    }
}

// Scans `count` characters of the current line, none of which ends the line or syncs.
void ScanCharacters(Machine& m, CrtcState& c, int32_t count, bool& cursorIrq) {
    // Only displayed characters can raise the cursor interrupt (R10 bits 5 and 6 clear, the raster
    // within R10..R11); the cursor's address can match at most one of them.
    const uint8_t* r = m.CrtcRegisters.data();
    if (c.RowCount < c.VDisplayed && (r[10] & 0x60) == 0 && c.RasterCount >= (r[10] & 0x1F) &&
        c.RasterCount <= (r[11] & 0x1F)) {
        const int32_t cursorAddress = (r[14] & 0x3F) * 256 + r[15];
        const int32_t rowAddress = c.RowCount * c.HDisplayed + c.StartAddress;
        const int32_t end = std::min(c.CharCount + count, int32_t(c.HDisplayed));
        for (int32_t ch = c.CharCount; ch < end; ++ch) {
            if (((rowAddress + ch) & 0x3FFF) == cursorAddress) cursorIrq = true;
        }
    }
    if (c.LineVisible) DrawCharacters(m, c, count);
    // Never past HTotal, so CharCount does not wrap.
    c.CharCount = uint8_t(c.CharCount + count);
    c.SinceHSync = uint8_t(c.SinceHSync + count);
}

// The horizontal sync clock. Returns true when it is also the vertical sync.
bool HorizontalSync(const Machine& m, CrtcState& c) {
    const uint8_t* r = m.CrtcRegisters.data();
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
                verticalSync = true;
            }
            if (c.RowCount >= c.VTotal) c.AdjustLeft = r[5];
        }
    } else {
        --c.AdjustLeft;
    }
    c.LineVisible = c.LineCount >= FirstVisibleLine && c.LineCount <= LastVisibleLine;
    if (c.LineVisible) {
        c.FbOffset = (c.LineCount - FirstVisibleLine) * 2 * FrameWidth;
        c.FbLineEnd = c.FbOffset + FrameWidth;
    }
    return verticalSync;
}

} // namespace

void CrtcReset(Machine& m) {
    m.BorderColour = 0;
    m.CrtcRegisters.fill(0);
    m.crtc.TickBudget = 0;
    m.crtc.Stage = StagePowerOn;
}

bool CrtcRun(Machine& m, int32_t tstates, bool& cursorIrq, bool& vsync) {
    CrtcState& c = m.crtc;
    cursorIrq = false;
    vsync = false;
    c.TickBudget = WrappingAdd(c.TickBudget, tstates);
    if (c.TickBudget < 2) return false;

    while (c.TickBudget >= 2) {
        if (c.Stage != StageCharacter && !EnterCharacterStage(m, c)) {
            c.TickBudget -= 2;
            continue;
        }
        // Run up to the next event of the line: its end (which wins when both fall in one clock)
        // or the horizontal sync. CharCount stays below HTotal, except 0 against an HTotal of 0.
        const int32_t toLineEnd = c.HTotal > c.CharCount ? c.HTotal - c.CharCount : 1;
        const int32_t toSync = c.HSyncAt > c.CharCount ? c.HSyncAt - c.CharCount : 256;
        const bool syncFirst = toSync < toLineEnd;
        const int32_t toEvent = syncFirst ? toSync : toLineEnd;
        const int32_t clocks = c.TickBudget / 2;
        const int32_t count = clocks < toEvent ? clocks : toEvent;

        ScanCharacters(m, c, count, cursorIrq);
        c.TickBudget -= 2 * count;
        if (count < toEvent) break;

        if (!syncFirst) {
            c.Stage = c.AdjustLeft == 0 ? StageFrameStart : StageLineStart;
        } else if (HorizontalSync(m, c)) {
            vsync = true;
            return true;
        }
    }
    return false;
}

} // namespace vokrel
