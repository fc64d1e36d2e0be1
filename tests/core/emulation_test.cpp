// The per-instruction pass of the emulation loop: interrupt request and acceptance, the
// Spectrum trap and interrupt rule, reset requests and the clock counter.
#include "core/emulation.h"
#include "core/machine.h"
#include "core/ports.h"
#include "platform/headless/headless_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

constexpr uint8_t NOP = 0x00, EI = 0xFB;

class EmulationPassTest : public ::testing::Test {
protected:
    test::TempDir dir;
    HeadlessHost host{false};
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;

    EmulationPassTest() {
        m.platform.host = &host;
        m.StartDirectory = dir.str();
        m.Pacing = false;
        m.EmulationRunning = true;
        m.PortLatches[2] = 0xB0; // RAM in all four pages
        m.PortInputs[0x59] = 0xFF;
        m.cpu.SP = 0xF000;
    }

    void Program(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) m.MainRam[at++] = b;
    }
    // A tone of 32 T-states a period with its interrupt enabled: high for 4 NOPs, low for 4.
    void FastToneInterrupt() {
        WritePort(m, 0x04, 0xFE);
        WritePort(m, 0x05, 0x2F);
    }
    bool RequestOutstanding() const { return !(m.PortInputs[0x59] & InterruptIdleBit); }
};

TEST_F(EmulationPassTest, RequestFollowsTheRisingEdgeAndWaitsForTheAcknowledge) {
    FastToneInterrupt(); // the CPU runs NOPs with interrupts disabled
    int raised = 0;
    bool wasOutstanding = false;
    for (int pass = 0; pass < 1200; ++pass) { // the counter reaches its first reload after 4,096 T-states
        EmulationPass(m);
        if (RequestOutstanding() && !wasOutstanding) ++raised;
        wasOutstanding = RequestOutstanding();
    }
    EXPECT_EQ(raised, 1) << "later edges are absorbed while the first request is outstanding";
    EXPECT_TRUE(m.InterruptPending);

    // Acknowledge while the source is still active: nothing new until it goes low and high again.
    while (!m.InterruptLevel) EmulationPass(m);
    WritePort(m, 0x07, 0);
    EXPECT_FALSE(m.InterruptPending);
    while (m.InterruptLevel) {
        EmulationPass(m);
        EXPECT_FALSE(m.InterruptPending);
    }
    while (!m.InterruptLevel) EmulationPass(m);
    EXPECT_TRUE(m.InterruptPending) << "raised in the pass where the source rose";
    EXPECT_TRUE(RequestOutstanding());
}

TEST_F(EmulationPassTest, OutstandingRequestIsOfferedEveryPassAndTakenAfterEi) {
    Program(0x0000, {NOP, NOP, NOP, EI, NOP});
    Program(0x0038, {NOP});
    m.cpu.IFF = IM1Bit;
    RaiseInterrupt(m);
    for (int pass = 0; pass < 3; ++pass) {
        const uint8_t r = m.cpu.R;
        EmulationPass(m);
        EXPECT_EQ(m.cpu.R, uint8_t((r + 2) & 0x7F)) << "offered, refused, then one fetch";
    }
    EmulationPass(m); // EI takes effect at once
    EXPECT_EQ(m.cpu.PC, 0x0004);
    EmulationPass(m); // accepted before the next instruction, which is the handler's first
    EXPECT_EQ(m.cpu.PC, 0x0039);
    EXPECT_EQ(m.cpu.SP, 0xEFFE);
    EXPECT_EQ(m.MainRam[0xEFFE], 0x04);
    EXPECT_EQ(m.MainRam[0xEFFF], 0x00);
    EXPECT_TRUE(m.InterruptPending) << "only the acknowledge port clears the request";
}

TEST_F(EmulationPassTest, SpectrumPortReadEntersTheHandlerAfterTheInstruction) {
    m.settings.SpectrumEmu = true;
    m.SpectrumToggle = true;
    m.SpectrumRom[0x0000] = 0xDB; // IN A,(0xFE)
    m.SpectrumRom[0x0001] = 0xFE;
    m.SpectrumRom[0x0066] = NOP;
    m.cpu.AF = 0xFB00;
    EmulationPass(m);
    EXPECT_EQ(m.cpu.AF >> 8, 0xFB) << "the card answers the high address byte";
    EXPECT_EQ(m.cpu.PC, 0x0066);
    EXPECT_EQ(m.MainRam[0xEFFE], 0x02) << "the return address is the instruction after IN";
    EXPECT_FALSE(m.SpectrumTrap);
}

TEST_F(EmulationPassTest, SpectrumModeOffersTheInterruptOnlyAfterVsync) {
    m.settings.SpectrumEmu = true;
    m.SpectrumToggle = true;
    m.InterruptPending = true;
    EmulationPass(m); // no vertical sync in this pass
    EXPECT_FALSE(m.InterruptPending);
    m.SpectrumToggle = false;
    m.InterruptPending = true;
    EmulationPass(m);
    EXPECT_TRUE(m.InterruptPending) << "outside Spectrum mode only the acknowledge clears it";
}

TEST_F(EmulationPassTest, ResetRequestLeavesSpectrumMode) {
    m.settings.SpectrumEmu = true;
    m.SpectrumToggle = true;
    m.ResetRequested = true;
    EmulationPass(m);
    EXPECT_FALSE(m.ResetRequested);
    EXPECT_FALSE(m.SpectrumToggle);
    EXPECT_FALSE(m.SpectrumActive);
}

TEST_F(EmulationPassTest, ClockCounterStopsOnceItWrapsNegative) {
    EmulationPass(m);
    EXPECT_EQ(m.ClockCounter, 4);
    m.ClockCounter = INT32_MAX - 2;
    EmulationPass(m);
    EXPECT_LT(m.ClockCounter, 0);
    const int32_t stuck = m.ClockCounter;
    EmulationPass(m);
    EXPECT_EQ(m.ClockCounter, stuck);
    EXPECT_EQ(m.TotalTStates, 12u) << "guest time goes on";
}

// The loop counts the clock at its events only; it must still stop the counter at the instruction
// that wraps it, as counting instruction by instruction does, also among skipped HALT passes.
TEST_F(EmulationPassTest, TheLoopStopsTheClockCounterAtTheInstructionThatWrapsIt) {
    struct Case {
        const char* guest;
        std::initializer_list<uint8_t> code;
        int32_t perPass;
    };
    for (const Case& c : {Case{"DI; JR $", {0xF3, 0x18, 0xFE}, 12}, Case{"DI; HALT", {0xF3, 0x76}, 4}}) {
        SCOPED_TRACE(c.guest);
        auto fresh = std::make_unique<Machine>();
        Machine& n = *fresh;
        n.platform.host = &host;
        n.Pacing = false;
        n.EmulationRunning = true;
        n.PortLatches[2] = 0xB0;
        n.PortInputs[0x59] = 0xFF;
        std::copy(c.code.begin(), c.code.end(), n.MainRam.begin());
        EmulationPass(n); // the DI
        n.ClockCounter = INT32_MAX - 1000;
        RunUntil(n, 200'000);
        // 1000 / perPass passes leave it at or below INT32_MAX; the next one wraps it.
        const int64_t wrapped = int64_t(INT32_MAX) - 1000 + (1000 / c.perPass + 1) * c.perPass;
        EXPECT_EQ(n.ClockCounter, int32_t(wrapped - (int64_t(1) << 32)));
        EXPECT_EQ(n.TotalTStates, 200'000u + (c.perPass == 12 ? 8u : 0u));
    }
}

TEST_F(EmulationPassTest, RunUntilStopsAtTheGuestTime) {
    RunUntil(m, 1000);
    EXPECT_EQ(m.TotalTStates, 1000u) << "NOPs of 4 T-states land exactly";
    RunInstructions(m, 10);
    EXPECT_EQ(m.TotalTStates, 1040u);
    m.EmulationRunning = false;
    RunUntil(m, 5000);
    EXPECT_EQ(m.TotalTStates, 1040u);
}

} // namespace
} // namespace vokrel
