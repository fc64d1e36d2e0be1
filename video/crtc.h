// The 6845-style CRT controller's raster generator. It counts character clocks (2 T-states each),
// raster lines, character rows and vertical-adjust lines from the register file, fetches a video
// byte for every displayed character (or, in Spectrum mode, the Spectrum screen's bitmap and
// attribute), decodes it to colour indices and writes them into the frame buffer, every raster
// line into two rows. It owns CrtcState; the register file, border and palette registers live in
// the Machine beside the port map that writes them.
#pragma once

#include <concepts>
#include <cstdint>

namespace vokrel {

struct Machine;

struct CrtcState {
    int32_t TickBudget = 0; // T-states received and not yet consumed
    int32_t Stage = 0;      // CrtcStage

    // Latched at line start.
    uint8_t HTotal = 0;     // R0 + 1
    uint8_t HDisplayed = 0; // R1
    uint8_t HSyncAt = 0;    // R2 + 1
    uint8_t CharCount = 0;  // character clock within the line
    uint8_t SinceHSync = 0; // character clocks since the last horizontal sync, wraps at 256

    // Latched at frame start.
    uint8_t VTotal = 0;     // R4 + 1
    uint8_t VDisplayed = 0; // R6
    uint8_t VSyncRow = 0;   // R7 + 1
    int32_t StartAddress = 0;

    uint8_t RowCount = 0;
    uint8_t RasterCount = 0;
    int32_t LineCount = 0;   // raster lines since the last vertical sync
    int32_t AdjustLeft = -1; // vertical-adjust lines still to run; -1 outside the adjust period

    bool LineVisible = false;
    int32_t FbOffset = 0;  // next frame-buffer byte to write
    int32_t FbLineEnd = 0; // end of the current visible line's first row: nothing is drawn past it
    int32_t SpectrumPixel = 0;
    int32_t FrameCount = 0; // vertical syncs since power-on; bit 4 is the Spectrum FLASH phase

    // Set by the emulation loop while every character would be drawn with what the frame buffer
    // holds already: the counters and the cursor test go on, the frame buffer is not written.
    bool SkipDrawing = false;
    // Set by the emulation loop while the frame repeats the last one in everything but video RAM:
    // the border and the characters whose video RAM bytes were not written since the last frame
    // scanned them are left as the frame buffer holds them (Machine::VideoRamWrittenInFrame).
    bool SkipUnchanged = false;

    // Batching: the characters ahead that all do the same (nothing, border, displayed, or only the
    // cursor test) and what ends them. Worked out afresh whenever SegmentLeft reaches 0; the
    // hardware has no such counter.
    int32_t SegmentLeft = 0;
    uint8_t SegmentKind = 0;  // CrtcSegmentKind
    uint8_t SegmentEvent = 0; // CrtcSegmentEvent

    // Every field, in snapshot order (core/state_fields.h). The drawing switch and the batch are
    // worked out afresh from the rest.
    template <class V, class... S> static void Fields(V& v, S&... s) {
        v("TickBudget", s.TickBudget...);
        v("Stage", s.Stage...);
        v("HTotal", s.HTotal...);
        v("HDisplayed", s.HDisplayed...);
        v("HSyncAt", s.HSyncAt...);
        v("CharCount", s.CharCount...);
        v("SinceHSync", s.SinceHSync...);
        v("VTotal", s.VTotal...);
        v("VDisplayed", s.VDisplayed...);
        v("VSyncRow", s.VSyncRow...);
        v("StartAddress", s.StartAddress...);
        v("RowCount", s.RowCount...);
        v("RasterCount", s.RasterCount...);
        v("LineCount", s.LineCount...);
        v("AdjustLeft", s.AdjustLeft...);
        v("LineVisible", s.LineVisible...);
        v("FbOffset", s.FbOffset...);
        v("FbLineEnd", s.FbLineEnd...);
        v("SpectrumPixel", s.SpectrumPixel...);
        v("FrameCount", s.FrameCount...);
        v.Derived("SkipDrawing", s.SkipDrawing...);
        v.Derived("SkipUnchanged", s.SkipUnchanged...);
        v.Derived("SegmentLeft", s.SegmentLeft...);
        v.Derived("SegmentKind", s.SegmentKind...);
        v.Derived("SegmentEvent", s.SegmentEvent...);
    }
    bool operator==(const CrtcState&) const = default;
};

enum CrtcStage : int32_t {
    StagePowerOn = 0,
    StageFrameStart = 1,
    StageLineStart = 2,
    StageCharacter = 3,
};

enum CrtcSegmentKind : uint8_t {
    SegmentQuiet = 0,      // neither displayed nor drawn
    SegmentCursorOnly = 1, // displayed outside the picture window: only the cursor test
    SegmentBorder = 2,     // drawn in the border colour
    SegmentDisplayed = 3,  // drawn from video RAM or the Spectrum screen, cursor tested
};

enum CrtcSegmentEvent : uint8_t {
    EventNone = 0,    // the segment ends at a change of kind
    EventLineEnd = 1, // its last clock ends the line
    EventSync = 2,    // its last clock is the horizontal sync
};

// The picture window: lines 39..294 after the vertical sync, and on each of them the 74 character
// clocks that begin 20 clocks after the horizontal sync.
constexpr int32_t FirstVisibleLine = 39;
constexpr int32_t LastVisibleLine = 294;
constexpr uint8_t FirstDrawnClock = 19; // SinceHSync of the leftmost drawn character
constexpr uint8_t DrawnClocks = 74;

// What the generator will read of video RAM over the character clocks ahead of it, worked out on
// the first video RAM write after it last moved or its registers changed, for the writes that
// follow while it stays behind the CPU: a write to a byte none of these clocks reads need not
// catch it up first. Runtime bookkeeping beside the machine, never saved.
struct CrtcVideoReads {
    static constexpr int MaxRuns = 8;
    // A run of displayed characters: raster line bits 0..1, the first character's address bits
    // 0..11 (bits 12 and 13 do not reach video RAM) and how many follow.
    struct Run {
        uint16_t Line;
        uint16_t First;
        uint16_t Length;
    };
    bool Valid = false;
    int32_t Clocks = 0; // character clocks ahead (counting the T-states held) that the runs cover
    // The 64-byte pieces of video RAM (byte offset / 64) that hold some run's bytes, one bit each.
    uint64_t Pieces[4]{};
    int32_t Count = 0;
    Run Runs[MaxRuns]{};
};

// Clears the register file and the border colour, and sends the generator back to power-on: its
// counters are re-initialised at the next character clock. Palette and frame buffer are kept.
void CrtcReset(Machine& m);

// T-states from now until the clock of the generator's next event ends, counting the T-states it
// holds already: the vertical sync (the frame end) or the next scan of the cursor character, or
// CrtcNoEvent while the registers stay as they are; worked out no further than about `limit`
// (the count is then at least `limit` and short of the event). An instruction that brings the
// generator's T-states to this many holds the event; the ones before it leave cursorIrq and vsync
// clear. The count may be 0 or less: an event is due in the very next call.
constexpr int64_t CrtcNoEvent = int64_t(1) << 40;
int64_t CrtcEventTStates(const Machine& m, int64_t limit);

// False when the generator, run on by `behind` more T-states than it holds, certainly reads no
// displayed character from video RAM byte `offset` (0..3FFFh); true when it may.
bool CrtcMayReadVideoByte(Machine& m, int64_t behind, uint16_t offset);

// CrtcRun for whatever the inline path below does not take.
bool CrtcRunClocks(Machine& m, int32_t tstates, bool& cursorIrq, bool& vsync);

// Advances the generator by `tstates` T-states (an odd one is carried to the next call). Clears,
// then sets, cursorIrq when a displayed character at the cursor address is scanned and vsync at
// the vertical sync. Returns true when the call stopped at a frame end (the same clock as vsync);
// the T-states it did not consume stay for the next call.
//
// Over a good third of a frame (the blanking and the lines outside the picture) the characters
// are neither drawn nor displayed, so an instruction's clocks that end inside such a stretch only
// move the counters; that case is decided here, inline in the loop. The function is a template
// only so that it can be defined before Machine is complete.
template <std::same_as<Machine> M> bool CrtcRun(M& m, int32_t tstates, bool& cursorIrq, bool& vsync) {
    CrtcState& c = m.crtc;
    m.CrtcReads.Valid = false;                                                  // it moves on
    const int32_t budget = int32_t(uint32_t(c.TickBudget) + uint32_t(tstates)); // wraps as the slow path does
    if (c.Stage == StageCharacter && c.SegmentKind == SegmentQuiet && tstates >= 0 && budget >= 0 &&
        budget / 2 < c.SegmentLeft) [[likely]] {
        const int32_t count = budget / 2;
        c.TickBudget = budget - 2 * count;
        c.CharCount = uint8_t(c.CharCount + count);
        c.SinceHSync = uint8_t(c.SinceHSync + count);
        c.SegmentLeft -= count;
        cursorIrq = false;
        vsync = false;
        return false;
    }
    return CrtcRunClocks(m, tstates, cursorIrq, vsync);
}

} // namespace vokrel
