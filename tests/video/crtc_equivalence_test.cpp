// The production raster generator against the plain clock-by-clock one: same frame buffer, same
// flags, same frame ends at the same T-state, same counters, over random programmings, random
// call sizes and register, mode and palette changes between calls.
#include "core/machine.h"
#include "crtc_fixture.h"
#include "crtc_reference.h"
#include "video/crtc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vokrel {
namespace {

std::string Describe(const CrtcState& c) {
    std::ostringstream s;
    s << "budget " << c.TickBudget << " stage " << c.Stage << " H " << int(c.HTotal) << "/"
      << int(c.HDisplayed) << "/" << int(c.HSyncAt) << " char " << int(c.CharCount) << " since "
      << int(c.SinceHSync) << " V " << int(c.VTotal) << "/" << int(c.VDisplayed) << "/" << int(c.VSyncRow)
      << " start " << c.StartAddress << " row " << int(c.RowCount) << " raster " << int(c.RasterCount)
      << " line " << c.LineCount << " adjust " << c.AdjustLeft << " visible " << c.LineVisible << " fb "
      << c.FbOffset << "/" << c.FbLineEnd << " spectrum " << c.SpectrumPixel << " frames " << c.FrameCount;
    return s.str();
}

enum class Programming { NearStandard, Wild, Spectrum, Standard };

struct Pair {
    std::unique_ptr<Machine> fast = std::make_unique<Machine>();
    std::unique_ptr<Machine> plain = std::make_unique<Machine>();

    template <class F> void Both(F&& f) {
        f(*fast);
        f(*plain);
    }
};

void Program(Pair& p, Programming kind, std::mt19937& rng) {
    auto byte = [&](int lo, int hi) { return uint8_t(std::uniform_int_distribution<int>(lo, hi)(rng)); };
    uint8_t r[16];
    if (kind == Programming::Wild) {
        for (auto& v : r) v = byte(0, 255);
    } else if (kind == Programming::Standard) {
        // The 50 Hz picture from anywhere in video RAM, the cursor test on some of a row's lines.
        std::fill(std::begin(r), std::end(r), 0);
        for (const auto& [reg, value] : StandardProgramming) r[reg] = value;
        for (const auto& [reg, most] : std::initializer_list<std::pair<int, int>>{
                 {10, 3}, {11, 3}, {12, 15}, {13, 255}, {14, 15}, {15, 255}})
            r[reg] = byte(0, most);
    } else {
        r[0] = byte(60, 130);
        r[1] = byte(0, 80);
        r[2] = byte(40, 130);
        r[3] = byte(0, 255);
        r[4] = byte(20, 90);
        r[5] = byte(0, 6);
        r[6] = byte(0, 80);
        r[7] = byte(10, 90);
        r[8] = byte(0, 255);
        r[9] = byte(0, 7);
        r[10] = byte(0, 255) & (byte(0, 3) == 0 ? 0xFF : 0x1F);
        r[11] = byte(0, 31);
        r[12] = byte(0, 255);
        r[13] = byte(0, 255);
        r[14] = byte(0, 255);
        r[15] = byte(0, 255);
    }
    p.Both([&](Machine& m) { std::memcpy(m.CrtcRegisters.data(), r, sizeof r); });
}

// skipDrawing: the production generator runs with drawing skipped (as for a steady picture), and
// only its counters, flags and frame ends are compared.
void RunComparison(Programming kind, uint32_t seed, int64_t totalTStates, bool skipDrawing = false) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    Pair p;
    std::vector<uint8_t> video(16384), screen(8192);
    for (auto& b : video) b = uint8_t(pick(0, 255));
    for (auto& b : screen) b = uint8_t(pick(0, 255));
    const uint8_t fill = uint8_t(pick(0, 255));
    p.Both([&](Machine& m) {
        std::memcpy(m.VideoRam.data(), video.data(), video.size());
        std::memcpy(m.SpectrumScreen.data(), screen.data(), screen.size());
        m.display.FrameBuffer->fill(fill);
        m.SpectrumActive = kind == Programming::Spectrum;
    });
    // Skipping drawing, the generator takes whole lines at a time: what it gets wrong first is the
    // cursor on a row's first character and a horizontal sync on a line's last clock.
    auto program = [&] {
        Program(p, kind, rng);
        if (!skipDrawing) return;
        p.Both([&, row = pick(0, 20), edge = pick(0, 3)](Machine& m) {
            uint8_t* r = m.CrtcRegisters.data();
            if (edge & 1) {
                const int cursor = (r[12] & 0x3F) * 256 + r[13] + row * r[1];
                r[14] = uint8_t(cursor >> 8 & 0x3F);
                r[15] = uint8_t(cursor);
                r[10] = 0;
                r[11] = 31;
            }
            if (edge & 2) r[2] = r[0];
        });
    };
    program();
    p.fast->crtc.SkipDrawing = skipDrawing;

    int64_t done = 0;
    for (int call = 0; done < totalTStates; ++call) {
        // Between calls the guest may rewrite a register, the mode, the palette or the border.
        if (pick(0, 499) == 0) program();
        if (pick(0, 199) == 0) {
            const int reg = pick(0, 15);
            const uint8_t value = uint8_t(pick(0, 255));
            p.Both([&](Machine& m) { m.CrtcRegisters[size_t(reg)] = value; });
        }
        if (pick(0, 99) == 0) {
            const uint8_t latch = uint8_t(pick(0, 255)), border = uint8_t(pick(0, 15)),
                          index = uint8_t(pick(0, 3)), colour = uint8_t(pick(0, 15));
            p.Both([&](Machine& m) {
                m.PortLatches[6] = latch;
                m.BorderColour = border;
                m.PaletteRegisters[index] = colour;
            });
        }
        if (pick(0, 20000) == 0) p.Both([](Machine& m) { CrtcReset(m); });

        int32_t tstates = pick(0, 46);
        if (pick(0, skipDrawing ? 9 : 99) == 0) tstates = pick(47, 20000);
        if (pick(0, 999) == 0) tstates = -pick(1, 9);
        done += tstates > 0 ? tstates : 0;

        bool fastCursor, fastSync, plainCursor, plainSync;
        const bool fastDone = CrtcRun(*p.fast, tstates, fastCursor, fastSync);
        const bool plainDone = ReferenceCrtcRun(*p.plain, tstates, plainCursor, plainSync);
        const std::string fastState = Describe(p.fast->crtc), plainState = Describe(p.plain->crtc);
        ASSERT_EQ(fastDone, plainDone) << "call " << call;
        ASSERT_EQ(fastCursor, plainCursor) << "call " << call;
        ASSERT_EQ(fastSync, plainSync) << "call " << call;
        ASSERT_EQ(fastState, plainState) << "call " << call;
        if (!skipDrawing && (fastDone || call % 4096 == 0)) {
            ASSERT_EQ(std::memcmp(p.fast->display.FrameBuffer->data(), p.plain->display.FrameBuffer->data(),
                                  FrameBufferSize),
                      0)
                << "frame buffers differ after call " << call;
        }
    }
    if (skipDrawing) return;
    EXPECT_EQ(std::memcmp(p.fast->display.FrameBuffer->data(), p.plain->display.FrameBuffer->data(),
                          FrameBufferSize),
              0);
}

TEST(CrtcEquivalence, NearStandardProgrammings) {
    for (uint32_t seed = 1; seed <= 8; ++seed) RunComparison(Programming::NearStandard, seed, 200'000);
}

TEST(CrtcEquivalence, WildProgrammings) {
    for (uint32_t seed = 100; seed <= 107; ++seed) RunComparison(Programming::Wild, seed, 200'000);
}

TEST(CrtcEquivalence, TimingWhileDrawingIsSkipped) {
    for (uint32_t seed = 300; seed <= 307; ++seed)
        RunComparison(Programming::NearStandard, seed, 400'000, true);
    for (uint32_t seed = 310; seed <= 313; ++seed) RunComparison(Programming::Standard, seed, 400'000, true);
    for (uint32_t seed = 400; seed <= 407; ++seed) RunComparison(Programming::Wild, seed, 200'000, true);
}

TEST(CrtcEquivalence, SpectrumScreen) {
    for (uint32_t seed = 200; seed <= 205; ++seed) RunComparison(Programming::Spectrum, seed, 200'000);
}

// A video RAM write the generator says it does not read over the T-states it is behind may skip
// catching it up: running those T-states with every such byte changed must then draw and count
// exactly as with the bytes as they were. Checked at random positions and distances behind, and
// just inside and past the stretch it looked ahead.
void CheckVideoReads(Programming kind, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Pair p;
    Program(p, kind, rng);
    Machine& m = *p.fast;
    for (auto& b : m.VideoRam) b = uint8_t(pick(0, 255));
    m.display.FrameBuffer->fill(0);
    m.PortLatches[6] = uint8_t(pick(0, 255));
    bool cursorIrq, vsync;
    for (int position = 0; position < 60; ++position) {
        for (int32_t left = pick(0, 70'000); left > 0; left -= 997)
            CrtcRun(m, std::min(left, 997), cursorIrq, vsync);
        int32_t behind = pick(0, 9) == 0 ? pick(0, 3000) : pick(0, 400);
        if (position % 2 == 0) {
            CrtcMayReadVideoByte(m, 0, 0);
            behind = std::max(0, 2 * m.CrtcReads.Clocks - m.crtc.TickBudget + pick(-2, 3));
        }
        std::vector<uint16_t> unread;
        for (int o = 0; o < 16384; ++o)
            if (!CrtcMayReadVideoByte(m, behind, uint16_t(o))) unread.push_back(uint16_t(o));

        const CrtcState before = m.crtc;
        const std::vector<uint8_t> frame(m.display.FrameBuffer->begin(), m.display.FrameBuffer->end());
        auto runBehind = [&] {
            m.crtc = before;
            std::copy(frame.begin(), frame.end(), m.display.FrameBuffer->begin());
            for (int32_t left = behind; CrtcRun(m, left, cursorIrq, vsync); left = 0) {
            }
            return std::make_pair(Describe(m.crtc), std::vector<uint8_t>(m.display.FrameBuffer->begin(),
                                                                         m.display.FrameBuffer->end()));
        };
        const auto expected = runBehind();
        for (const uint16_t o : unread) m.VideoRam[o] = uint8_t(~m.VideoRam[o]);
        const auto changed = runBehind();
        ASSERT_EQ(changed.first, expected.first) << "position " << position << " behind " << behind;
        ASSERT_TRUE(changed.second == expected.second) << "an unread byte was drawn at position " << position
                                                       << " behind " << behind << ", " << Describe(before);
    }
}

TEST(CrtcEquivalence, VideoRamBytesNotReadAheadDrawTheSameWhenChanged) {
    for (uint32_t seed = 500; seed <= 503; ++seed) CheckVideoReads(Programming::Standard, seed);
    for (uint32_t seed = 510; seed <= 515; ++seed) CheckVideoReads(Programming::NearStandard, seed);
    for (uint32_t seed = 600; seed <= 603; ++seed) CheckVideoReads(Programming::Wild, seed);
}

// The T-states CrtcEventTStates counts to the next cursor scan or vertical sync, against the
// clock-by-clock generator run a T-state at a time from the same state: every T-state before the
// count leaves both flags clear, and the one that reaches it raises one unless the count is at the
// limit or past it (the planning stopped there) or says there is no event.
void CheckEventPlanning(Programming kind, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Pair p;
    Program(p, kind, rng);
    bool cursorIrq, vsync;
    for (int position = 0; position < 40; ++position) {
        if (pick(0, 3) == 0) Program(p, kind, rng);
        for (int32_t left = pick(0, 70'000); left > 0; left -= 997)
            CrtcRun(*p.fast, std::min(left, 997), cursorIrq, vsync);
        const int64_t limit = pick(0, 3) == 0 ? pick(1, 400) : 31'250;
        const int64_t planned = CrtcEventTStates(*p.fast, limit);
        if (planned <= 0) continue; // due in the very next call, whatever its length
        const bool event = planned < limit;
        const int64_t checked = planned == CrtcNoEvent ? 3 * 70'000 : planned;
        p.plain->crtc = p.fast->crtc;
        for (int64_t t = 1; t <= checked; ++t) {
            ReferenceCrtcRun(*p.plain, 1, cursorIrq, vsync);
            const bool raised = cursorIrq || vsync;
            if (t == planned && !event) break;
            if (raised != (t == planned)) {
                FAIL() << "planned " << planned << " (limit " << limit << "), flags at " << t << ", from "
                       << Describe(p.fast->crtc);
            }
        }
    }
}

TEST(CrtcEquivalence, EventsComeWhenPlanned) {
    for (uint32_t seed = 700; seed <= 703; ++seed) CheckEventPlanning(Programming::Standard, seed);
    for (uint32_t seed = 710; seed <= 715; ++seed) CheckEventPlanning(Programming::NearStandard, seed);
    for (uint32_t seed = 720; seed <= 725; ++seed) CheckEventPlanning(Programming::Wild, seed);
}

} // namespace
} // namespace vokrel
