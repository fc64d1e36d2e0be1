// A machine with the raster generator programmed for this machine's 50 Hz picture, and small
// helpers to drive it clock by clock or frame by frame.
#pragma once

#include "core/machine.h"
#include "video/crtc.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace vokrel {

// 100 character clocks of 640 ns (64 us) a line, 64 displayed; sync at clock 76 leaves 5 border
// characters either side of the 64 in the 74-character window. 78 rows of 4 raster lines make 312
// lines (62,400 T-states); the vertical sync at row 68 puts row 0 on line 40, one line below the
// top of the visible window.
// clang-format off
constexpr std::array<std::pair<int, uint8_t>, 9> StandardProgramming = {{
    {0, 99}, // horizontal total - 1
    {1, 64}, // displayed characters
    {2, 75}, // horizontal sync position - 1
    {4, 77}, // vertical total - 1 (rows)
    {5, 0},  // vertical adjust
    {6, 64}, // displayed rows
    {7, 67}, // vertical sync row - 1
    {9, 3},  // raster lines per row - 1
    {12, 0}, // start address high (R13 stays 0)
}};
// clang-format on
constexpr int32_t StandardLineTStates = 200;
constexpr int32_t StandardFrameTStates = 312 * StandardLineTStates;
constexpr int32_t StandardFirstDisplayedLine = 40; // LineCount of row 0, raster 0
constexpr int32_t BorderPixels = 5 * 8;            // left border inside the visible window

inline void ProgramStandardPicture(Machine& m) {
    for (const auto& [reg, value] : StandardProgramming) m.CrtcRegisters[size_t(reg)] = value;
}

// Frame-buffer byte of pixel x on frame row y.
inline uint8_t Pixel(const Machine& m, int x, int y) {
    return (*m.display.FrameBuffer)[size_t(y * FrameWidth + x)];
}

class CrtcTest : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    bool cursorIrq = false;
    bool vsync = false;

    bool Run(int32_t tstates) { return CrtcRun(m, tstates, cursorIrq, vsync); }

    // Runs in steps of `step` T-states until a frame ends; returns the T-states handed over, or -1
    // when no frame ended within `limit`.
    int64_t RunToFrameEnd(int32_t step = 2, int64_t limit = 4 * StandardFrameTStates) {
        for (int64_t t = step; t <= limit; t += step) {
            if (Run(step)) return t;
        }
        return -1;
    }

    // Programs the standard picture and runs until the first frame end, so that the next frame is
    // a whole one.
    void StartStandardPicture() {
        ProgramStandardPicture(m);
        ASSERT_GT(RunToFrameEnd(), 0);
    }

    void RunWholeFrame() { ASSERT_GT(RunToFrameEnd(2), 0); }
};

} // namespace vokrel
