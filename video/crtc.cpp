#include "video/crtc.h"

#include "core/machine.h"
#include "video/frame_buffer.h"

#include <algorithm>
#include <array>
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

    explicit CellDecoder(const Machine& m) : packed(m.display.decode.family[int(F)].packed.data()) {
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

// Four Spectrum pixels, most significant bit leftmost, each widened to two frame pixels: a mask
// with 0xFF in the bytes that show a set pixel.
constexpr std::array<uint64_t, 16> SpectrumNibbleMasks = [] {
    std::array<uint64_t, 16> masks{};
    for (int nibble = 0; nibble < 16; ++nibble) {
        for (int i = 0; i < 4; ++i) {
            if (nibble & (8 >> i)) masks[size_t(nibble)] |= uint64_t(0xFFFF) << (16 * i);
        }
    }
    return masks;
}();

// One Spectrum character: four Spectrum pixels, each two frame pixels wide. S's bits 15..8 are
// the Spectrum line and bits 7..0 the column, so 64 characters make one 256-pixel line.
uint64_t SpectrumCell(const uint8_t* screen, int32_t s, int32_t frameCount) {
    const int32_t bitmap = (s & 0x0700) + ((s & 0xC000) / 8) + ((s & 0x3800) / 64) + ((s & 0x00F8) / 8);
    const int32_t attribute = 0x1800 + ((s & 0xC000) / 64) + ((s & 0x3800) / 64) + ((s & 0x00F8) / 8);
    const uint8_t b = screen[bitmap];
    const uint8_t a = screen[attribute];
    // The first character of a byte shows its high half, the second its low half.
    uint64_t inkMask = SpectrumNibbleMasks[(s & 4) ? (b & 0x0F) : (b >> 4)];
    // FLASH swaps ink and paper while bit 4 of the frame count is set.
    if ((a >> 7) & (frameCount >> 4) & 1) inkMask = ~inkMask;
    const uint8_t bright = uint8_t(((a >> 6) & 1) * 8);
    const uint8_t ink = uint8_t(bright + (a & 7));
    const uint8_t paper = uint8_t(bright + ((a >> 3) & 7));
    return Splat(paper) ^ (inkMask & Splat(uint8_t(ink ^ paper)));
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
    // Only runs written in the last frame or this one, while the frame repeats the last.
    const uint64_t drawnSince = c.SkipUnchanged ? m.FramesCompleted - 1 : 0;
    // Address bits 0..5 pick the byte within its 64, so the characters come in runs of
    // consecutive bytes up to the next multiple of 64.
    for (int32_t ch = first; ch < last;) {
        const int32_t e = (rowAddress + ch) & 0x3FFF;
        const int32_t run = std::min(last - ch, 64 - (e & 0x3F));
        const int32_t offset = (e & 0x0FC0) * 4 + (e & 0x3F);
        if (m.VideoRamWrittenInFrame[((c.RasterCount & 3) * 64 + offset) >> 6] >= drawnSince) {
            const uint8_t* bytes = line + offset;
            for (int32_t i = 0; i < run; ++i) PutCell(frame, fb + 8 * i, decode(bytes[i]));
        }
        fb += 8 * run;
        ch += run;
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

// Stages 0..2 run in the clock that then scans the line's first character. Returns false for an
// invalid stage, which costs its clock and sends the generator back to power-on.
bool EnterCharacterStage(const Machine& m, CrtcState& c) {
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
        c.SegmentLeft = 0;
        return true;
    default:
        c.Stage = StagePowerOn;
        c.SegmentLeft = 0;
        return false;
    }
}

// Works out how far the characters ahead stay alike: up to the line's next event (its end, which
// wins when both fall in one clock, or the horizontal sync), the end of the displayed characters,
// and the edges of the picture window, 19..92 clocks after the sync and no more than the line's
// 74 cells. Only events move any of these, so a plan holds until its characters are used up.
void PlanSegment(CrtcState& c) {
    // CharCount stays below HTotal, except 0 against an HTotal of 0.
    const int32_t toLineEnd = c.HTotal > c.CharCount ? c.HTotal - c.CharCount : 1;
    const int32_t toSync = c.HSyncAt > c.CharCount ? c.HSyncAt - c.CharCount : 256;
    const int32_t toEvent = std::min(toLineEnd, toSync);
    int32_t length = toEvent;

    const bool displayed = c.RowCount < c.VDisplayed && c.CharCount < c.HDisplayed;
    if (displayed) length = std::min(length, c.HDisplayed - c.CharCount);

    bool drawn = false;
    if (c.LineVisible && c.FbOffset < c.FbLineEnd) {
        const uint8_t intoWindow = uint8_t(c.SinceHSync - FirstDrawnClock);
        if (intoWindow < DrawnClocks) {
            drawn = true;
            length = std::min({length, DrawnClocks - intoWindow, (c.FbLineEnd - c.FbOffset) / 8});
        } else {
            length = std::min(length, 256 - intoWindow); // the sync counter wraps round to the window
        }
    }

    c.SegmentLeft = length;
    c.SegmentKind = uint8_t(drawn ? (displayed ? SegmentDisplayed : SegmentBorder)
                                  : (displayed ? SegmentCursorOnly : SegmentQuiet));
    c.SegmentEvent = uint8_t(length < toEvent ? EventNone : toSync < toLineEnd ? EventSync : EventLineEnd);
}

// The cursor interrupt: characters [first, first + count) are displayed ones; R10, R11, R14 and
// R15 are read now. R10 bits 5 and 6 select cursor modes without the interrupt.
void CheckCursor(const Machine& m, const CrtcState& c, int32_t first, int32_t count, bool& cursorIrq) {
    const uint8_t* r = m.CrtcRegisters.data();
    if ((r[10] & 0x60) != 0 || c.RasterCount < (r[10] & 0x1F) || c.RasterCount > (r[11] & 0x1F)) return;
    const int32_t cursorAddress = (r[14] & 0x3F) * 256 + r[15];
    const int32_t address = (c.RowCount * c.HDisplayed + first + c.StartAddress) & 0x3FFF;
    if (((cursorAddress - address) & 0x3FFF) < count) cursorIrq = true;
}

// The displayed character of character row `row` at the cursor address, or -1: the row is not
// displayed, or the address lies outside its displayed characters. Whether the cursor test is made
// on this raster line is not looked at.
int32_t CursorInRow(const Machine& m, const CrtcState& c, uint8_t row) {
    const uint8_t* r = m.CrtcRegisters.data();
    if (row >= c.VDisplayed) return -1;
    const int32_t cursorAddress = (r[14] & 0x3F) * 256 + r[15];
    const int32_t k = (cursorAddress - (row * c.HDisplayed + c.StartAddress)) & 0x3FFF;
    return k < c.HDisplayed ? k : -1;
}

// The character of the current row that the cursor test hits, or -1: the test is off (R10 bits 5
// and 6), the raster line is outside R10..R11, or CursorInRow has none.
int32_t CursorCharacter(const Machine& m, const CrtcState& c) {
    const uint8_t* r = m.CrtcRegisters.data();
    if ((r[10] & 0x60) != 0 || c.RasterCount < (r[10] & 0x1F) || c.RasterCount > (r[11] & 0x1F)) return -1;
    return CursorInRow(m, c, c.RowCount);
}

// Character clocks of a line as the latched R0 makes it (an R0 of 255 makes one-clock lines).
int32_t LineClocks(const CrtcState& c) {
    return c.HTotal != 0 ? c.HTotal : 1;
}

// True when the lines from the next one on are all alike and the current one ends as they do: it
// starts a line, not a frame, and the latched R0..R2 are the registers' own.
bool LinesRepeat(const Machine& m, const CrtcState& c) {
    const uint8_t* r = m.CrtcRegisters.data();
    return c.AdjustLeft != 0 && c.HTotal == uint8_t(r[0] + 1) && c.HDisplayed == r[1] &&
           c.HSyncAt == uint8_t(r[2] + 1);
}

// A line with no horizontal sync (the line end comes first) that draws nothing and hits no cursor
// changes nothing but the counters; while the lines repeat, so do they all. Taken from the start
// of such a line, whole lines at a time: every line leaves the generator at its end, about to
// start the next.
void SkipQuietLines(const Machine& m, CrtcState& c) {
    const int32_t length = LineClocks(c);
    if (c.TickBudget / 2 < length || (c.HSyncAt > 0 && c.HSyncAt < length) || !LinesRepeat(m, c)) return;
    const int32_t cursor = CursorCharacter(m, c);
    if ((c.LineVisible && c.FbOffset < c.FbLineEnd) || (cursor >= 0 && cursor < length)) return;
    const int32_t lines = c.TickBudget / 2 / length;
    c.TickBudget -= 2 * lines * length;
    c.SinceHSync = uint8_t(c.SinceHSync + int64_t(lines) * length);
    c.CharCount = uint8_t(length);
    c.Stage = StageLineStart;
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

// Of `count` characters scanned from here on, how many fall in the picture window and are drawn
// (or, while drawing is skipped, move the frame-buffer offset as if drawn). The sync counter runs
// from SinceHSync and wraps at 256; count is at most 256.
int32_t DrawnAmong(const CrtcState& c, int32_t count) {
    if (!c.LineVisible || c.FbOffset >= c.FbLineEnd) return 0;
    // Window characters among sync-counter values [0, x), for x < 512.
    auto upTo = [](int32_t x) {
        return std::clamp(x - FirstDrawnClock, 0, int32_t(DrawnClocks)) +
               std::clamp(x - 256 - FirstDrawnClock, 0, int32_t(DrawnClocks));
    };
    const int32_t inWindow = upTo(c.SinceHSync + count) - upTo(c.SinceHSync);
    return std::min(inWindow, (c.FbLineEnd - c.FbOffset) / 8);
}

// The characters [CharCount, CharCount + count) of the line scanned without drawing: the counters
// move on, the cursor test is made.
void ScanUndrawn(const Machine& m, CrtcState& c, int32_t count, bool& cursorIrq) {
    const int32_t cursor = CursorCharacter(m, c);
    if (cursor >= c.CharCount && cursor - c.CharCount < count) cursorIrq = true;
    c.FbOffset += 8 * DrawnAmong(c, count);
    c.CharCount = uint8_t(c.CharCount + count);
    c.SinceHSync = uint8_t(c.SinceHSync + count);
    c.TickBudget -= 2 * count;
}

// Right after a horizontal sync, up to `most` whole lines from sync to sync at once, while they
// repeat and hold no event: no vertical sync and no start of the vertical adjust among their
// syncs, the cursor test hits none of their characters, and every line ends as the next starts.
// Counters, visibility and the frame-buffer offset come out as the line-by-line run leaves them,
// with drawing skipped; the T-states are not taken. Returns the lines run.
int32_t RunSyncToSyncLines(const Machine& m, CrtcState& c, int32_t most) {
    const uint8_t* r = m.CrtcRegisters.data();
    const int32_t length = LineClocks(c);
    if (most <= 0 || c.CharCount != c.HSyncAt || c.HSyncAt >= length || !LinesRepeat(m, c) ||
        c.LineCount > (1 << 30))
        return 0;
    // The lines' visibility changes once at most on the way: past the window's last line the
    // offset stays where the last visible line left it, so such a run ends on that line.
    const int32_t line = c.LineCount;
    if (line + 1 <= LastVisibleLine && line + most > LastVisibleLine) most = LastVisibleLine - line;

    // Each line runs on the row and raster line its opening sync set. The cursor test is made on
    // raster lines first..last of the row that holds the cursor address.
    const int32_t first = r[10] & 0x1F, last = r[11] & 0x1F;
    auto tested = [&](uint8_t row, int32_t from, int32_t to) { // some raster line of from..to
        const int32_t k = CursorInRow(m, c, row);
        return (r[10] & 0x60) == 0 && k >= 0 && k < length && first <= last && first <= to && last >= from;
    };
    int32_t n = 0;
    uint8_t row = c.RowCount;
    int32_t raster = c.RasterCount;
    if (c.AdjustLeft != -1) {
        // The raster line stays; the last sync brings the count to 0 at most.
        if (!tested(row, raster, raster)) n = std::min(most, c.AdjustLeft);
    } else {
        const int32_t lastRaster = r[9] & 0x1F; // the sync that would pass it ends the row
        if (raster > lastRaster) return 0;
        while (n < most) {
            const int32_t lines = lastRaster - raster + 1; // the row's, the last ending it
            if (tested(row, raster, lastRaster)) {
                const int32_t clear = std::min(std::max(first - raster, 0), most - n);
                n += clear;
                raster += clear;
                break;
            }
            if (lines > most - n) {
                raster += most - n;
                n = most;
                break;
            }
            const uint8_t next = uint8_t(row + 1);
            if (next == c.VSyncRow || next >= c.VTotal) { // a frame end or the adjust: up to its last line
                n += lines - 1;
                raster += lines - 1;
                break;
            }
            n += lines;
            row = next;
            raster = 0;
        }
    }
    if (n <= 0) return 0;

    const int32_t end = line + n;
    if (end >= FirstVisibleLine && end <= LastVisibleLine) {
        c.LineVisible = true;
        c.FbOffset = (end - FirstVisibleLine) * 2 * FrameWidth;
        c.FbLineEnd = c.FbOffset + FrameWidth;
    } else {
        // None of the lines after this one is visible: only this one's characters move it.
        c.FbOffset += 8 * DrawnAmong(c, length);
        c.LineVisible = false;
    }
    c.LineCount = end;
    if (c.AdjustLeft != -1) {
        c.AdjustLeft -= n;
    } else {
        c.RowCount = row;
        c.RasterCount = uint8_t(raster);
    }
    c.SinceHSync = 0;
    return n;
}

// While drawing is skipped, a whole line from its first character, when the budget holds it, in
// one step: the characters up to the horizontal sync, the sync, as many whole lines from sync to
// sync as the budget holds and RunSyncToSyncLines takes, and the rest of the last. Returns false when it
// does not apply; otherwise the line has ended, or stopped at a vertical sync (`vsync` set), with
// the batch used up as the character-by-character run leaves it.
bool RunUndrawnLine(const Machine& m, CrtcState& c, bool& cursorIrq, bool& vsync) {
    const int32_t length = LineClocks(c);
    if (c.TickBudget / 2 < length) return false;
    c.SegmentLeft = 0;
    if (c.HSyncAt > 0 && c.HSyncAt < length) {
        ScanUndrawn(m, c, c.HSyncAt, cursorIrq);
        if (HorizontalSync(m, c)) {
            vsync = true;
            return true;
        }
        // The rest of this line, whole lines from sync to sync, and the rest of the last.
        const int32_t rest = length - c.CharCount;
        c.TickBudget -= 2 * length * RunSyncToSyncLines(m, c, (c.TickBudget / 2 - rest) / length);
    }
    ScanUndrawn(m, c, length - c.CharCount, cursorIrq);
    c.Stage = c.AdjustLeft == 0 ? StageFrameStart : StageLineStart;
    return true;
}

// Adds the displayed characters among [CharCount, CharCount + count) of the current line to the
// runs. False when the runs are full.
bool AddVideoReads(const CrtcState& c, int32_t count, CrtcVideoReads& w) {
    if (c.RowCount >= c.VDisplayed || c.CharCount >= c.HDisplayed) return true;
    const int32_t length = std::min(count, c.HDisplayed - c.CharCount);
    if (length <= 0) return true;
    if (w.Count == CrtcVideoReads::MaxRuns) return false;
    const int32_t first = c.RowCount * c.HDisplayed + c.StartAddress + c.CharCount;
    w.Runs[w.Count++] = {uint16_t(c.RasterCount & 3), uint16_t(first & 0x0FFF), uint16_t(length)};
    return true;
}

// The runs from the generator's present state on, a copy followed line by line as
// CrtcEventTStates follows it, up to a vertical sync, an invalid stage, a full set of runs or
// 512 character clocks (about five lines of the 50 Hz picture).
[[gnu::noinline]] void PlanVideoReads(const Machine& m, CrtcVideoReads& w) {
    CrtcState c = m.crtc;
    w.Count = 0;
    int32_t clocks = 0;
    while (clocks < 512) {
        if (c.Stage != StageCharacter && !EnterCharacterStage(m, c)) break;
        const int32_t toLineEnd = c.HTotal > c.CharCount ? c.HTotal - c.CharCount : 1;
        const bool syncs = c.HSyncAt > c.CharCount && c.HSyncAt - c.CharCount < toLineEnd;
        const int32_t toSync = syncs ? c.HSyncAt - c.CharCount : toLineEnd;
        if (!AddVideoReads(c, toSync, w)) break;
        clocks += toSync;
        if (syncs) {
            c.CharCount = uint8_t(c.CharCount + toSync);
            if (HorizontalSync(m, c)) break;
            const int32_t rest = toLineEnd - toSync;
            if (!AddVideoReads(c, rest, w)) break;
            clocks += rest;
        }
        c.Stage = c.AdjustLeft == 0 ? StageFrameStart : StageLineStart;
    }
    w.Clocks = clocks;
    // A run's bytes lie in the pieces of its line for the address bits 6..11 it goes through.
    std::fill(std::begin(w.Pieces), std::end(w.Pieces), 0);
    for (int32_t i = 0; i < w.Count; ++i) {
        const CrtcVideoReads::Run& run = w.Runs[i];
        const int32_t last = (run.First + run.Length - 1) >> 6;
        for (int32_t high = run.First >> 6; high <= last; ++high) {
            const int32_t piece = (high & 0x3F) * 4 + run.Line;
            w.Pieces[piece >> 6] |= uint64_t(1) << (piece & 63);
        }
    }
    w.Valid = true;
}

} // namespace

bool CrtcMayReadVideoByte(Machine& m, int64_t behind, uint16_t offset) {
    CrtcVideoReads& w = m.CrtcReads;
    if (!w.Valid) PlanVideoReads(m, w);
    // Past the clocks the runs cover: (TickBudget + behind) / 2 > Clocks.
    if (m.crtc.TickBudget + behind >= 2 * int64_t(w.Clocks) + 2) return true;
    // Video RAM byte `offset` holds raster line bits 0..1 in bits 6..7 and character address bits
    // 0..5 and 6..11 in bits 0..5 and 8..13.
    const unsigned piece = offset >> 6;
    if (!((w.Pieces[piece >> 6] >> (piece & 63)) & 1)) return false;
    const uint16_t line = uint16_t((offset >> 6) & 3);
    const uint16_t address = uint16_t(((offset >> 2) & 0x0FC0) | (offset & 0x3F));
    for (int32_t i = 0; i < w.Count; ++i) {
        const CrtcVideoReads::Run& run = w.Runs[i];
        if (run.Line == line && ((address - run.First) & 0x0FFF) < run.Length) return true;
    }
    return false;
}

void CrtcReset(Machine& m) {
    m.BorderColour = 0;
    m.CrtcRegisters.fill(0);
    m.crtc.TickBudget = 0;
    m.crtc.Stage = StagePowerOn;
    m.CrtcReads.Valid = false;
}

int64_t CrtcEventTStates(const Machine& m, int64_t limit) {
    // The generator's timing followed line by line on a copy, without drawing, up to the first
    // clock that scans the cursor character or is the vertical sync.
    CrtcState c = m.crtc;
    const int64_t held = c.TickBudget;
    int64_t clocks = 0;
    while (2 * clocks - held < limit) {
        if (c.Stage != StageCharacter && !EnterCharacterStage(m, c)) return 2 * (clocks + 1) - held;
        // The rest of the current line: up to its sync, if that comes before the line end, in the
        // row it started in; after the sync, in the next.
        const int32_t toLineEnd = c.HTotal > c.CharCount ? c.HTotal - c.CharCount : 1;
        const bool syncs = c.HSyncAt > c.CharCount && c.HSyncAt - c.CharCount < toLineEnd;
        const int32_t toSync = syncs ? c.HSyncAt - c.CharCount : toLineEnd;
        const int32_t cursor = CursorCharacter(m, c);
        if (cursor >= c.CharCount && cursor - c.CharCount < toSync)
            return 2 * (clocks + cursor - c.CharCount + 1) - held;
        if (syncs) {
            clocks += toSync;
            c.CharCount = uint8_t(c.CharCount + toSync);
            if (HorizontalSync(m, c)) return 2 * clocks - held;
            const int64_t ahead = (limit + held) / 2 - clocks;
            clocks +=
                int64_t(LineClocks(c)) *
                RunSyncToSyncLines(m, c, int32_t(std::clamp<int64_t>(ahead / LineClocks(c) + 1, 0, 1024)));
            const int32_t rest = toLineEnd - toSync;
            const int32_t after = CursorCharacter(m, c);
            if (after >= c.CharCount && after - c.CharCount < rest)
                return 2 * (clocks + after - c.CharCount + 1) - held;
            clocks += rest;
        } else {
            // No sync before the line end: the row stays, and while the lines repeat without a
            // sync or the cursor, nothing ever happens.
            const int32_t length = LineClocks(c);
            if (LinesRepeat(m, c) && !(c.HSyncAt > 0 && c.HSyncAt < length) &&
                !(cursor >= 0 && cursor < length))
                return CrtcNoEvent;
            clocks += toLineEnd;
        }
        c.Stage = c.AdjustLeft == 0 ? StageFrameStart : StageLineStart;
    }
    return 2 * clocks - held;
}

bool CrtcRunClocks(Machine& m, int32_t tstates, bool& cursorIrq, bool& vsync) {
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
        if (c.SegmentLeft == 0) {
            if (c.CharCount == 0) {
                SkipQuietLines(m, c);
                if (c.Stage != StageCharacter) continue;
                if (c.SkipDrawing && RunUndrawnLine(m, c, cursorIrq, vsync)) {
                    if (vsync) return true;
                    continue;
                }
            }
            PlanSegment(c);
        }
        // The counters move on before the characters are drawn: the drawing gets the first
        // character's number and leaves CrtcState alone.
        const int32_t count = std::min(c.TickBudget / 2, c.SegmentLeft);
        const uint8_t first = c.CharCount;
        const int32_t left = c.SegmentLeft - count;
        c.CharCount = uint8_t(first + count); // never past HTotal, so no 8-bit wrap
        c.SinceHSync = uint8_t(c.SinceHSync + count);
        c.TickBudget -= 2 * count;
        c.SegmentLeft = left;
        switch (c.SegmentKind) {
        case SegmentDisplayed:
            CheckCursor(m, c, first, count, cursorIrq);
            c.FbOffset = c.SkipDrawing ? c.FbOffset + 8 * count
                                       : DrawDisplayedCharacters(m, c, first, first + count, c.FbOffset);
            break;
        case SegmentBorder:
            c.FbOffset = c.SkipDrawing || c.SkipUnchanged ? c.FbOffset + 8 * count
                                                          : DrawBorderCharacters(m, count, c.FbOffset);
            break;
        case SegmentCursorOnly: CheckCursor(m, c, first, count, cursorIrq); break;
        default: break;
        }
        if (left != 0 || c.SegmentEvent == EventNone) continue;

        if (c.SegmentEvent == EventLineEnd) {
            c.Stage = c.AdjustLeft == 0 ? StageFrameStart : StageLineStart;
        } else if (HorizontalSync(m, c)) {
            vsync = true;
            return true;
        }
    }
    return false;
}

} // namespace vokrel
