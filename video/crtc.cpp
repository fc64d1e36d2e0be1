#include "video/crtc.h"

#include "core/machine.h"
#include "video/frame_buffer.h"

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

// What a call needs that cannot change before it returns: the ports, the palette and the register
// file are written only by the CPU, which runs between calls.
struct CallContext {
    uint8_t* frame;
    const uint8_t* videoRam;
    const uint8_t* spectrumScreen;
    const uint64_t* packed; // the decode family of the video mode
    bool spectrum;

    // A two- or four-colour cell goes through the palette registers without a per-pixel lookup:
    // the bits of each pixel value select the XOR differences between palette entries.
    // Sixteen-colour cells keep their values (directMask all ones, the palette terms zero).
    uint64_t directMask;
    uint64_t palette0, palette01, palette02, palette0123;
    uint64_t border;

    bool cursorEnabled; // R10 bits 5 and 6 clear
    int32_t cursorAddress;
    uint8_t cursorFirst, cursorLast;
    uint8_t rasterLinesPerRow; // (R9 AND 0x1F) + 1
    uint8_t adjustLines;       // R5
};

CallContext MakeContext(Machine& m) {
    const uint8_t* r = m.CrtcRegisters.data();
    const DecodeFamily family = FamilyOfMode(m.PortLatches[6] & 3);
    CallContext x{};
    x.frame = m.display.FrameBuffer.data();
    x.videoRam = m.VideoRam.data();
    x.spectrumScreen = m.SpectrumScreen.data();
    x.packed = m.display.decode.family[int(family)].packed.data();
    x.spectrum = m.SpectrumActive;
    if (family == DecodeFamily::SixteenColour) {
        x.directMask = ~uint64_t(0);
    } else {
        const auto& p = m.PaletteRegisters;
        x.palette0 = Splat(p[0]);
        x.palette01 = Splat(uint8_t(p[0] ^ p[1]));
        x.palette02 = Splat(uint8_t(p[0] ^ p[2]));
        x.palette0123 = Splat(uint8_t(p[0] ^ p[1] ^ p[2] ^ p[3]));
    }
    x.border = Splat(m.BorderColour);
    x.cursorEnabled = (r[10] & 0x60) == 0;
    x.cursorAddress = (r[14] & 0x3F) * 256 + r[15];
    x.cursorFirst = r[10] & 0x1F;
    x.cursorLast = r[11] & 0x1F;
    x.rasterLinesPerRow = uint8_t((r[9] & 0x1F) + 1);
    x.adjustLines = r[5];
    return x;
}

uint64_t DecodeCell(const CallContext& x, uint8_t byte) {
    const uint64_t v = x.packed[byte];
    const uint64_t bit0 = (v & LowBits) * 0xFF;
    const uint64_t bit1 = ((v >> 1) & LowBits) * 0xFF;
    return (v & x.directMask) ^ x.palette0 ^ (bit0 & x.palette01) ^ (bit1 & x.palette02) ^
           (bit0 & bit1 & x.palette0123);
}

// One Spectrum character: four Spectrum pixels, each two frame pixels wide. S's bits 15..8 are
// the Spectrum line and bits 7..0 the column, so 64 characters make one 256-pixel line.
uint64_t SpectrumCell(const CallContext& x, int32_t s, int32_t frameCount) {
    const int32_t bitmap = (s & 0x0700) + ((s & 0xC000) / 8) + ((s & 0x3800) / 64) + ((s & 0x00F8) / 8);
    const int32_t attribute = 0x1800 + ((s & 0xC000) / 64) + ((s & 0x3800) / 64) + ((s & 0x00F8) / 8);
    uint8_t b = x.spectrumScreen[bitmap];
    const uint8_t a = x.spectrumScreen[attribute];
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
void ScanCharacters(CrtcState& c, const CallContext& x, int32_t count, bool& cursorIrq) {
    const bool rowDisplayed = c.RowCount < c.VDisplayed;
    const int32_t rowAddress = c.RowCount * c.HDisplayed + c.StartAddress;
    const int32_t firstChar = c.CharCount;
    const int32_t lastChar = firstChar + count; // exclusive; never past HTotal, so no 8-bit wrap

    // Only displayed characters can raise the cursor interrupt; the cursor's address can match
    // at most one of them.
    if (rowDisplayed && x.cursorEnabled && c.RasterCount >= x.cursorFirst && c.RasterCount <= x.cursorLast) {
        const int32_t end = lastChar < c.HDisplayed ? lastChar : c.HDisplayed;
        for (int32_t ch = firstChar; ch < end; ++ch) {
            if (((rowAddress + ch) & 0x3FFF) == x.cursorAddress) cursorIrq = true;
        }
    }

    if (c.LineVisible) {
        const int32_t rasterOffset = (c.RasterCount & 3) * 64;
        uint8_t since = c.SinceHSync;
        for (int32_t ch = firstChar; ch < lastChar; ++ch, ++since) {
            if (uint8_t(since - FirstDrawnClock) >= DrawnClocks || c.FbOffset >= c.FbLineEnd) continue;
            uint64_t cell;
            if (!rowDisplayed || ch >= c.HDisplayed) {
                cell = x.border;
            } else if (!x.spectrum) {
                // Every character row takes 256 bytes: four raster lines of 64; address bits 12
                // and 13 do not reach the video RAM.
                const int32_t e = (rowAddress + ch) & 0x3FFF;
                cell = DecodeCell(x, x.videoRam[((e & 0x0FC0) * 4) + rasterOffset + (e & 0x3F)]);
            } else {
                cell = SpectrumCell(x, c.SpectrumPixel, c.FrameCount);
                c.SpectrumPixel = WrappingAdd(c.SpectrumPixel, 4);
            }
            PutCell(x.frame, c.FbOffset, cell);
            c.FbOffset += 8;
        }
    }

    c.CharCount = uint8_t(lastChar);
    c.SinceHSync = uint8_t(c.SinceHSync + count);
}

// The horizontal sync clock. Returns true when it is also the vertical sync.
bool HorizontalSync(CrtcState& c, const CallContext& x) {
    bool verticalSync = false;
    c.SinceHSync = 0;
    c.LineCount = WrappingAdd(c.LineCount, 1);
    if (c.AdjustLeft == -1) {
        ++c.RasterCount;
        if (c.RasterCount == x.rasterLinesPerRow) {
            c.RasterCount = 0;
            ++c.RowCount;
            if (c.RowCount == c.VSyncRow) {
                c.LineCount = 0;
                c.SpectrumPixel = 0;
                c.FrameCount = WrappingAdd(c.FrameCount, 1);
                verticalSync = true;
            }
            if (c.RowCount >= c.VTotal) c.AdjustLeft = x.adjustLines;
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

    const CallContext x = MakeContext(m);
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

        ScanCharacters(c, x, count, cursorIrq);
        c.TickBudget -= 2 * count;
        if (count < toEvent) break;

        if (!syncFirst) {
            c.Stage = c.AdjustLeft == 0 ? StageFrameStart : StageLineStart;
        } else if (HorizontalSync(c, x)) {
            vsync = true;
            return true;
        }
    }
    return false;
}

} // namespace vokrel
