// The step frame and interrupt acceptance: reset, HALT, the three maskable modes, the
// non-maskable entry, EI without delay, the refresh counter across requests, and the bus told of
// every instruction of no T-states.
#include "cpu_fixture.h"

namespace vokrel::test {
namespace {

class Z80Step : public CpuTest {};

TEST_F(Z80Step, ResetClearsTheRecordButKeepsTheReportSettings) {
    cpu.AF = cpu.BC = cpu.DE = cpu.HL = cpu.IX = cpu.IY = cpu.PC = 0x1234;
    cpu.AltAF = cpu.AltBC = cpu.AltDE = cpu.AltHL = 0x5678;
    cpu.IFF = 0x8F;
    cpu.I = cpu.R = 0x42;
    cpu.ReportUnrecognized = 1;
    cpu.Tag = 0xABCD;
    CpuReset(cpu);
    Z80State expected{};
    expected.SP = 0xF000;
    expected.ReportUnrecognized = 1;
    expected.Tag = 0xABCD;
    ExpectSameState(cpu, expected);
    EXPECT_EQ(cpu.ReportUnrecognized, 1);
    EXPECT_EQ(cpu.Tag, 0xABCDu);
}

// R counts in 7 bits, so 0x7F plus one fetch gives 0x00.
TEST_F(Z80Step, NopAdvancesPcAndWrapsTheRefreshCounter) {
    LoadAtPc(0x8000, {0x00});
    cpu.R = 0x7F;
    EXPECT_EQ(Step(), 4);
    EXPECT_EQ(cpu.PC, 0x8001);
    EXPECT_EQ(cpu.R, 0x00);
}

// A HALT step returns 4, leaves PC on the HALT byte and adds one to R, so three steps give R 3. A
// request while IFF1 is clear is refused but still ends the HALT: PC moves past the byte and
// HaltBit clears, with no push and no bus access.
TEST_F(Z80Step, HaltRepeatsUntilAnyRequestEndsIt) {
    LoadAtPc(0x8000, {0x76});
    cpu.SP = 0x9000;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Step(), 4);
        EXPECT_EQ(cpu.PC, 0x8000);
        EXPECT_EQ(cpu.IFF, HaltBit);
    }
    EXPECT_EQ(cpu.R, 3);
    bus.log.clear();
    CpuInterrupt(cpu, bus, 0xFF); // interrupts disabled: not taken, but the HALT is over
    EXPECT_EQ(cpu.PC, 0x8001);
    EXPECT_EQ(cpu.IFF, 0x00);
    EXPECT_EQ(cpu.SP, 0x9000);
    EXPECT_TRUE(bus.log.empty());
}

// One request: IFF before, the code passed to CpuInterrupt, the PC and IFF expected after, and
// whether a return address is pushed.
struct InterruptCase {
    const char* what;
    uint8_t iff;
    uint16_t code;
    uint16_t pcAfter;
    uint8_t iffAfter;
    bool pushed;
};

// An accepted maskable request clears IFF1 and IFF2 and keeps the mode bits. A non-maskable one
// clears only IFF1 and goes to 0x0066, even while IFF1 is clear. Mode 2 reads the word at I:code,
// here 0x8012 holding 0xEF then 0xBE, and goes to 0xBEEF. In mode 0 the code acts as an opcode: D7
// goes to 0x0010 and C7 to 0x0000, while 0x00 leaves PC at 0x1234 after the push.
TEST_F(Z80Step, InterruptAcceptanceByModeAndCode) {
    const InterruptCase cases[] = {
        {"mode 1", IFF1 | IFF2 | IM1Bit, 0xFF, 0x0038, IM1Bit, true},
        {"mode 2 reads the vector table", IFF1 | IFF2 | IM2Bit, 0x12, 0xBEEF, IM2Bit, true},
        {"mode 2 is tested before mode 1", IFF1 | IM1Bit | IM2Bit, 0x12, 0xBEEF, IM1Bit | IM2Bit, true},
        {"mode 0 RST 38h", IFF1 | IFF2, 0xFF, 0x0038, 0x00, true},
        {"mode 0 RST 10h", IFF1 | IFF2, 0xD7, 0x0010, 0x00, true},
        {"mode 0 RST 00h", IFF1, 0xC7, 0x0000, 0x00, true},
        {"mode 0 other code is taken in place", IFF1 | IFF2, 0x00, 0x1234, 0x00, true},
        {"disabled", IFF2 | IM1Bit, 0xFF, 0x1234, IFF2 | IM1Bit, false},
        {"non-maskable keeps IFF2", IFF1 | IFF2 | IM1Bit, NonMaskableCode, 0x0066, IFF2 | IM1Bit, true},
        {"non-maskable while disabled", IM2Bit, NonMaskableCode, 0x0066, IM2Bit, true},
        {"non-maskable ends a HALT", HaltBit | IFF1 | IFF2, NonMaskableCode, 0x0066, IFF2, true},
    };
    for (const InterruptCase& k : cases) {
        SCOPED_TRACE(k.what);
        CpuReset(cpu);
        cpu.IFF = k.iff;
        cpu.I = 0x80;
        // These two bytes form the mode 2 vector at I:0x12; they are written in every case.
        bus.memory[0x8012] = 0xEF;
        bus.memory[0x8013] = 0xBE;
        // The stack bytes are cleared so that a push from an earlier case cannot satisfy a later
        // check.
        bus.memory[0x8FFF] = bus.memory[0x8FFE] = 0;
        cpu.PC = 0x1234;
        cpu.SP = 0x9000;
        // A halted CPU pushes the address after the HALT byte, 0x1235 here.
        const uint16_t returnAddress = (k.iff & HaltBit) ? 0x1235 : 0x1234;
        CpuInterrupt(cpu, bus, k.code);
        EXPECT_EQ(cpu.PC, k.pcAfter);
        EXPECT_EQ(cpu.IFF, k.iffAfter);
        EXPECT_EQ(cpu.SP, k.pushed ? 0x8FFE : 0x9000);
        if (k.pushed) {
            EXPECT_EQ(bus.memory[0x8FFF], returnAddress >> 8);
            EXPECT_EQ(bus.memory[0x8FFE], returnAddress & 0xFF);
        }
    }
}

// I 0xFF with code 0xFF points at 0xFFFF, so the vector's high byte comes from 0x0000, giving
// 0x1234.
TEST_F(Z80Step, ModeTwoVectorWrapsAroundTheAddressSpace) {
    cpu.IFF = IFF1 | IM2Bit;
    cpu.I = 0xFF;
    cpu.SP = 0x9000;
    bus.memory[0xFFFF] = 0x34;
    bus.memory[0x0000] = 0x12;
    CpuInterrupt(cpu, bus, 0xFF);
    EXPECT_EQ(cpu.PC, 0x1234);
}

// With PC on the HALT at 0x8000, the push is 0x8001. IFF ends as 0x08: HaltBit and IFF1 are
// cleared, leaving IFF2 alone.
TEST_F(Z80Step, HaltedCpuPushesTheAddressAfterHalt) {
    LoadAtPc(0x8000, {0x76});
    cpu.IFF = IFF1 | IFF2 | HaltBit;
    cpu.SP = 0x9000;
    CpuInterrupt(cpu, bus, NonMaskableCode);
    EXPECT_EQ(cpu.PC, 0x0066);
    EXPECT_EQ(cpu.IFF, 0x08);
    EXPECT_EQ(bus.memory[0x8FFE], 0x01);
    EXPECT_EQ(bus.memory[0x8FFF], 0x80);
}

// The entry writes PC's high byte at SP-1 before the low byte at SP-2, and makes no other bus
// access.
TEST_F(Z80Step, PushOrderOfTheInterruptEntry) {
    cpu.IFF = IFF1 | IM1Bit;
    cpu.PC = 0x1234;
    cpu.SP = 0x9000;
    CpuInterrupt(cpu, bus, 0xFF);
    EXPECT_EQ(bus.log, (std::vector<Access>{{Access::Write, 0x8FFF, 0x12}, {Access::Write, 0x8FFE, 0x34}}));
}

// ED 56 sets mode 1. A request made right after EI is accepted with no instruction in between, and
// it pushes 0x8003, the address of the NOP after EI.
TEST_F(Z80Step, EiTakesEffectBeforeTheNextInstruction) {
    LoadAtPc(0x8000, {0xED, 0x56, 0xFB, 0x00});
    cpu.SP = 0x9000;
    Step(); // IM 1
    Step(); // EI
    CpuInterrupt(cpu, bus, 0xFF);
    EXPECT_EQ(cpu.PC, 0x0038);
    EXPECT_EQ(bus.memory[0x8FFE], 0x03);
}

// After reset IFF1 is clear, so all four requests are refused. Each refused request still adds 1
// to R, as each NOP does: 4 + 4 = 8. PC moves only past the four NOPs.
TEST_F(Z80Step, RefusedRequestsStillCountTheRefreshRegister) {
    LoadAtPc(0x8000, {0x00, 0x00, 0x00, 0x00});
    for (int i = 0; i < 4; ++i) {
        CpuInterrupt(cpu, bus, 0xFF);
        Step();
    }
    EXPECT_EQ(cpu.R, 8);
    EXPECT_EQ(cpu.PC, 0x8004);
}

// The non-maskable entry clears IFF1 and keeps IFF2. RETN at 0x0066 takes 14 T-states, returns to
// 0x1234 and copies IFF2 back into IFF1.
TEST_F(Z80Step, RetnAfterNonMaskableEntryRestoresTheEnableState) {
    LoadAtPc(0x0066, {0xED, 0x45});
    cpu.IFF = IFF1 | IFF2;
    cpu.PC = 0x1234;
    cpu.SP = 0x9000;
    CpuInterrupt(cpu, bus, NonMaskableCode);
    EXPECT_EQ(cpu.IFF & IFF1, 0);
    EXPECT_EQ(Step(), 14);
    EXPECT_EQ(cpu.PC, 0x1234);
    EXPECT_EQ(cpu.IFF, IFF1 | IFF2);
}

// A bus that counts the instructions it is told took no T-states.
struct TimingBus : RecordingBus {
    // Number of calls to NoTStates so far.
    int noTStates = 0;
    // The test below expects CpuStep to call this exactly once on a step that returns 0.
    void NoTStates() { ++noTStates; }
};

// Each of the 256 opcodes gives six forms (plain, behind ED, DD and FD, and as DD CB and FD CB),
// 1536 steps in all, each on a freshly reset CPU and a new bus.
TEST(Z80NoTStates, TheBusIsToldOfEveryInstructionOfNoTStatesAndOfNoOther) {
    // Every opcode unprefixed, behind ED, DD and FD, and every DD CB / FD CB form; B = 2 and F = 0,
    // so that DJNZ and the branches on a clear flag are taken behind a prefix too (DD 10 d: 5).
    std::vector<std::vector<uint8_t>> forms;
    for (int op = 0; op < 256; ++op) {
        forms.push_back({uint8_t(op), 0x00, 0x00, 0x00});
        for (uint8_t prefix : {0xED, 0xDD, 0xFD}) forms.push_back({prefix, uint8_t(op), 0x00, 0x00});
        for (uint8_t prefix : {0xDD, 0xFD}) forms.push_back({prefix, 0xCB, 0x00, uint8_t(op)});
    }
    int none = 0;
    for (const std::vector<uint8_t>& bytes : forms) {
        Z80State cpu{};
        CpuReset(cpu);
        TimingBus bus;
        std::copy(bytes.begin(), bytes.end(), bus.memory.begin() + 0x8000);
        cpu.PC = 0x8000;
        cpu.SP = 0x9000;
        // B = 2 and C = 0.
        cpu.BC = 0x0200;
        const int32_t t = CpuStep(cpu, bus);
        // The message shows the first, second and fourth bytes, which together name the form, then
        // the T-states in decimal.
        EXPECT_EQ(bus.noTStates, t == 0 ? 1 : 0) << std::hex << int(bytes[0]) << " " << int(bytes[1]) << " "
                                                 << int(bytes[3]) << ": " << std::dec << t;
        none += t == 0;
    }
    // Only a lower bound on the forms of no T-states is checked.
    EXPECT_GT(none, 300) << "the unexecuted ED opcodes alone are 195";
}

} // namespace
} // namespace vokrel::test
