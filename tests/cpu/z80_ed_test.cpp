// ED-prefixed instructions: port I/O through (C), 16-bit arithmetic with carry, the I and R
// transfers, RRD/RLD, the block instructions one iteration per step, and the opcodes that are
// consumed without being executed.
#include "cpu/z80_tables.h"
#include "cpu_fixture.h"

namespace vokrel::test {
namespace {

using enum Reg;

TEST(Z80Ed, PortsArithmeticAndTransfers) {
    // RunCases starts from BC=0x0102 and the bus returns 0xFF from every port. So IN B,(C) loads
    // 0xFF and keeps carry: F = S|PV|C = 0x85. IN F,(C) sets only the flags, 0x84, and leaves B as
    // it was.
    RunCases({
        {"IN B,(C) keeps CF", {0xED, 0x40}, {{F, 0x01}}, {{B, 0xFF}, {F, 0x85}}, 12},
        {"IN F,(C) stores nothing", {0xED, 0x70}, {{F, 0x00}}, {{F, 0x84}}, 12},
        {"OUT (C),A", {0xED, 0x79}, {}, {}, 12},
        {"SBC HL,DE borrows",
         {0xED, 0x52},
         {{HL, 0x0000}, {DE, 0x0001}, {F, 0x00}},
         {{HL, 0xFFFF}, {F, 0x93}},
         15},
        {"SBC HL,HL to zero", {0xED, 0x62}, {{HL, 0x1234}, {F, 0x00}}, {{HL, 0x0000}, {F, 0x42}}, 15},
        {"SBC HL,SP overflows",
         {0xED, 0x72},
         {{HL, 0x8000}, {SP, 0x0001}, {F, 0x00}},
         {{HL, 0x7FFF}, {F, 0x16}},
         15},
        {"ADC HL,BC overflows",
         {0xED, 0x4A},
         {{HL, 0x7FFF}, {BC, 0x0000}, {F, 0x01}},
         {{HL, 0x8000}, {F, 0x94}},
         15},
        {"ADC HL,DE carries to zero",
         {0xED, 0x5A},
         {{HL, 0xFFFF}, {DE, 0x0001}, {F, 0x00}},
         {{HL, 0x0000}, {F, 0x51}},
         15},
        {"LD (nn),BC",
         {0xED, 0x43, 0x34, 0x12},
         {{BC, 0xBEEF}},
         {},
         20,
         0,
         {},
         {{0x1234, 0xEF}, {0x1235, 0xBE}}},
        {"LD (nn),HL long form", {0xED, 0x63, 0x00, 0x40}, {{HL, 0x1122}}, {}, 20, 0, {}, {{0x4000, 0x22}}},
        {"LD SP,(nn)", {0xED, 0x7B, 0x00, 0x40}, {}, {{SP, 0x2211}}, 20, 0, {{0x4000, 0x11}, {0x4001, 0x22}}},
        {"NEG of 80", {0xED, 0x44}, {{A, 0x80}}, {{A, 0x80}, {F, 0x87}}, 8},
        {"NEG of 0", {0xED, 0x44}, {{A, 0x00}, {F, 0x01}}, {{A, 0x00}, {F, 0x42}}, 8},
        {"NEG of 1", {0xED, 0x44}, {{A, 0x01}}, {{A, 0xFF}, {F, 0x93}}, 8},
        {"RETN restores IFF1",
         {0xED, 0x45},
         {{IFF, 0x08}, {SP, 0x9000}},
         {{IFF, 0x09}, {SP, 0x9002}},
         14,
         0x1234,
         {{0x9000, 0x34}, {0x9001, 0x12}}},
        {"RETI clears IFF1 from IFF2",
         {0xED, 0x4D},
         {{IFF, 0x01}, {SP, 0x9000}},
         {{IFF, 0x00}, {SP, 0x9002}},
         14,
         0x1234,
         {{0x9000, 0x34}, {0x9001, 0x12}}},
        {"IM 2", {0xED, 0x5E}, {{IFF, 0xFF}}, {{IFF, 0xFD}}, 8},
        {"IM 1", {0xED, 0x56}, {{IFF, 0xFF}}, {{IFF, 0xFB}}, 8},
        {"IM 0", {0xED, 0x46}, {{IFF, 0xFF}}, {{IFF, 0xF9}}, 8},
        {"LD I,A", {0xED, 0x47}, {{A, 0x80}}, {{I, 0x80}}, 9},
        {"LD A,I shows IFF2 in PF",
         {0xED, 0x57},
         {{I, 0x80}, {IFF, IFF2}, {F, 0x01}},
         {{A, 0x80}, {F, 0x85}},
         9},
        {"LD A,I of zero", {0xED, 0x57}, {{I, 0x00}, {A, 0x11}, {F, 0x28}}, {{A, 0x00}, {F, 0x40}}, 9},
        {"RRD",
         {0xED, 0x67},
         {{A, 0x84}, {HL, 0x4000}, {F, 0x01}},
         {{A, 0x80}, {F, 0x81}},
         18,
         0,
         {{0x4000, 0x20}},
         {{0x4000, 0x42}}},
        {"RLD",
         {0xED, 0x6F},
         {{A, 0x7A}, {HL, 0x4000}},
         {{A, 0x73}, {F, 0x00}},
         18,
         0,
         {{0x4000, 0x31}},
         {{0x4000, 0x1A}}},
    });
}

// R from 0x10 ends at 0x12 because each of the two opcode fetches adds one. From 0x7E the sum 0x80
// wraps to 0x00 in seven bits, and LD A,R then reports Z with IFF2 in PV, which gives 0x44. After
// LD R,A the expected R is only the two increments, and A's 0x55 does not reach R.
TEST(Z80Ed, RefreshRegisterTransfers) {
    RunCases({
        {"LD A,R sees both increments", {0xED, 0x5F}, {{R, 0x10}}, {{A, 0x12}, {F, 0x00}, {R, 0x12}}, 9},
        {"LD A,R wraps to 7 bits",
         {0xED, 0x5F},
         {{R, 0x7E}, {IFF, IFF2}},
         {{A, 0x00}, {F, 0x44}, {R, 0x00}},
         9},
        {"LD R,A changes nothing", {0xED, 0x4F}, {{R, 0x10}, {A, 0x55}}, {{R, 0x12}}, 9},
    });
}

// A repeating form that still has work to do expects PC 0x8000, so the next step runs it again. A
// finished one ends just past the code, and both cost 21 T-states. LDI from F=0xFF clears H and N,
// giving 0xED. LDD reaching BC=0 also clears PV, giving 0xE9. LDIR from BC=0 wraps BC to 0xFFFF,
// keeps PV set and repeats.
TEST(Z80Ed, BlockInstructionsRunOneIterationPerStep) {
    RunCases({
        {"LDI",
         {0xED, 0xA0},
         {{HL, 0x4000}, {DE, 0x5000}, {BC, 0x0002}, {F, 0xFF}},
         {{HL, 0x4001}, {DE, 0x5001}, {BC, 0x0001}, {F, 0xED}},
         16,
         0,
         {{0x4000, 0x99}},
         {{0x5000, 0x99}}},
        {"LDD to the last byte",
         {0xED, 0xA8},
         {{HL, 0x4000}, {DE, 0x5000}, {BC, 0x0001}, {F, 0xFF}},
         {{HL, 0x3FFF}, {DE, 0x4FFF}, {BC, 0x0000}, {F, 0xE9}},
         16},
        {"LDIR with more to go steps back",
         {0xED, 0xB0},
         {{HL, 0x4000}, {DE, 0x5000}, {BC, 0x0002}, {F, 0x00}},
         {{HL, 0x4001}, {DE, 0x5001}, {BC, 0x0001}, {F, 0x04}},
         21,
         0x8000},
        {"LDIR last iteration also costs 21",
         {0xED, 0xB0},
         {{HL, 0x4000}, {DE, 0x5000}, {BC, 0x0001}, {F, 0x00}},
         {{HL, 0x4001}, {DE, 0x5001}, {BC, 0x0000}, {F, 0x00}},
         21},
        {"LDIR from BC = 0 runs 65536 times",
         {0xED, 0xB0},
         {{HL, 0x4000}, {DE, 0x5000}, {BC, 0x0000}},
         {{HL, 0x4001}, {DE, 0x5001}, {BC, 0xFFFF}, {F, 0x04}},
         21,
         0x8000},
        {"LDDR",
         {0xED, 0xB8},
         {{HL, 0x4000}, {DE, 0x5000}, {BC, 0x0003}},
         {{HL, 0x3FFF}, {DE, 0x4FFF}, {BC, 0x0002}, {F, 0x04}},
         21,
         0x8000},
        {"CPI below",
         {0xED, 0xA1},
         {{A, 0x10}, {HL, 0x4000}, {BC, 0x0002}, {F, 0x01}},
         {{HL, 0x4001}, {BC, 0x0001}, {F, 0x87}},
         16,
         0,
         {{0x4000, 0x20}}},
        {"CPIR stops on a match",
         {0xED, 0xB1},
         {{A, 0x42}, {HL, 0x4000}, {BC, 0x0005}, {F, 0x00}},
         {{HL, 0x4001}, {BC, 0x0004}, {F, 0x46}},
         21,
         0,
         {{0x4000, 0x42}}},
        {"CPIR goes on without a match",
         {0xED, 0xB1},
         {{A, 0x42}, {HL, 0x4000}, {BC, 0x0005}, {F, 0x00}},
         {{HL, 0x4001}, {BC, 0x0004}, {F, 0x96}},
         21,
         0x8000,
         {{0x4000, 0x43}}},
        {"CPDR runs out",
         {0xED, 0xB9},
         {{A, 0x42}, {HL, 0x4000}, {BC, 0x0001}, {F, 0x00}},
         {{HL, 0x3FFF}, {BC, 0x0000}, {F, 0x92}},
         21,
         0,
         {{0x4000, 0x43}}},
        {"CPD",
         {0xED, 0xA9},
         {{A, 0x00}, {HL, 0x4000}, {BC, 0x0002}},
         {{HL, 0x3FFF}, {BC, 0x0001}, {F, 0x46}},
         16},
        {"INI clears carry",
         {0xED, 0xA2},
         {{B, 0x01}, {HL, 0x4000}, {F, 0x01}},
         {{B, 0x00}, {HL, 0x4001}, {F, 0x42}},
         16,
         0,
         {},
         {{0x4000, 0xFF}}},
        {"INIR repeats",
         {0xED, 0xB2},
         {{B, 0x02}, {HL, 0x4000}},
         {{B, 0x01}, {HL, 0x4001}, {F, 0x02}},
         21,
         0x8000},
        {"INDR ends", {0xED, 0xBA}, {{B, 0x01}, {HL, 0x4000}}, {{B, 0x00}, {HL, 0x3FFF}, {F, 0x42}}, 21},
        {"IND", {0xED, 0xAA}, {{B, 0x05}, {HL, 0x4000}}, {{B, 0x04}, {HL, 0x3FFF}, {F, 0x02}}, 16},
        {"OUTI carries past L",
         {0xED, 0xA3},
         {{B, 0x01}, {C, 0xC0}, {HL, 0x4000}},
         {{B, 0x00}, {HL, 0x4001}, {F, 0x53}},
         16,
         0,
         {{0x4000, 0xFF}}},
        {"OTIR repeats",
         {0xED, 0xB3},
         {{B, 0x02}, {HL, 0x4000}},
         {{B, 0x01}, {HL, 0x4001}, {F, 0x02}},
         21,
         0x8000,
         {{0x4000, 0x01}}},
        {"OUTD",
         {0xED, 0xAB},
         {{B, 0x03}, {HL, 0x4010}},
         {{B, 0x02}, {HL, 0x400F}, {F, 0x02}},
         16,
         0,
         {{0x4010, 0x01}}},
        {"OTDR ends",
         {0xED, 0xBB},
         {{B, 0x01}, {HL, 0x4010}},
         {{B, 0x00}, {HL, 0x400F}, {F, 0x42}},
         21,
         0,
         {{0x4010, 0x01}}},
    });
}

// Uses the recording fixture, whose Step clears the access log first, so each check sees only the
// last instruction's traffic.
class Z80EdSequence : public CpuTest {};

TEST_F(Z80EdSequence, BlockIoAddressesThePortWithTheRightB) {
    LoadAtPc(0x8000, {0xED, 0xA2, 0xED, 0xA3}); // INI, then OUTI
    // B is 5 and C is 0xC0.
    cpu.BC = 0x05C0;
    cpu.HL = 0x4000;
    bus.memory[0x4001] = 0x77;
    bus.portInput = 0x12;
    // INI addresses the port with B before decrementing it (0x05C0) and stores the input 0x12 at
    // HL=0x4000. That leaves B at 4 and HL at 0x4001.
    Step();
    EXPECT_EQ(bus.WritesAndPorts(),
              (std::vector<Access>{{Access::In, 0x05C0, 0x12}, {Access::Write, 0x4000, 0x12}}));
    // OUTI decrements B first, from 4 to 3, so the port is 0x03C0. It sends memory[0x4001]=0x77.
    Step();
    EXPECT_EQ(bus.WritesAndPorts(), (std::vector<Access>{{Access::Out, 0x03C0, 0x77}}));
}

TEST_F(Z80EdSequence, LdirCopiesTheWholeBlockAcrossSteps) {
    LoadAtPc(0x8000, {0xED, 0xB0});
    const uint8_t text[] = {'V', 'o', 'k', 'r', 'e', 'l'};
    for (size_t i = 0; i < sizeof text; ++i) bus.memory[0x4000 + i] = text[i];
    cpu.HL = 0x4000;
    cpu.DE = 0x5000;
    cpu.BC = sizeof text;
    int32_t total = 0;
    // Six steps copy the six bytes. Each costs 21 T-states, the last included, for 126 in total,
    // and only the last leaves PC past the instruction.
    for (size_t i = 0; i < sizeof text; ++i) total += Step();
    EXPECT_EQ(cpu.PC, 0x8002);
    EXPECT_EQ(total, 21 * int32_t(sizeof text));
    for (size_t i = 0; i < sizeof text; ++i) EXPECT_EQ(bus.memory[0x5000 + i], text[i]);
}

TEST_F(Z80EdSequence, EveryUnexecutedOpcodeIsATwoByteNoOperation) {
    for (int op = 0; op < 256; ++op) {
        // ED ED and ED FE have their own tests below; every other opcode with no ED duration is
        // checked here.
        if (EdCycles[op] != 0 || op == 0xED || op == 0xFE) continue;
        SCOPED_TRACE(op);
        CpuReset(cpu);
        cpu.AF = 0x1234;
        cpu.BC = 0x5678;
        cpu.HL = 0x4000;
        cpu.IFF = IFF1 | IFF2;
        LoadAtPc(0x8000, {0xED, uint8_t(op)});
        Z80State expected = cpu;
        expected.PC = 0x8002;
        // PC moves past both bytes and R counts the two fetches from the reset value. No other
        // register, flag or interrupt state may change.
        expected.R = 2;
        // Consumed opcodes report 0 T-states and must make no writes or port accesses.
        EXPECT_EQ(Step(), 0);
        ExpectSameState(cpu, expected);
        EXPECT_TRUE(bus.WritesAndPorts().empty());
    }
}

TEST_F(Z80EdSequence, SecondEdRestartsDecoding) {
    LoadAtPc(0x8000, {0xED, 0xED, 0xED, 0x44});
    cpu.AF = 0x0100;
    // An ED followed by ED consumes only the first byte (PC 0x8001, 0 T-states), and the second ED
    // does the same. The third step decodes ED 44 as NEG: A=1 becomes 0xFF with F 0x93.
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(cpu.PC, 0x8001);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(cpu.PC, 0x8002);
    EXPECT_EQ(Step(), 8);
    EXPECT_EQ(cpu.AF, 0xFF93); // NEG
}

TEST_F(Z80EdSequence, TrapOpcodeCallsTheHookOnce) {
    LoadAtPc(0x8000, {0xED, 0xFE});
    // ED FE reports 0 T-states, calls the trap hook exactly once and steps over both bytes.
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(bus.trapCalls, 1);
    EXPECT_EQ(cpu.PC, 0x8002);
}

// One case of the report check: the bytes, the ReportUnrecognized value, how many steps to run and
// the exact standard output expected.
struct ReportCase {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t report;
    int steps;
    const char* output;
};

// The reports go to standard output, with the tag when the record asks for reports.
TEST_F(Z80EdSequence, UnrecognizedOpcodesAreReported) {
    // The tag 0x1F prints as "[Z80 1F]" only when reports are on. FD ED prints without the tag
    // even when reports are off. DD CB d 40 is executed and prints nothing. In DD DD ED the first
    // step consumes the lone DD, so the report for DD ED names PC=8001.
    const ReportCase cases[] = {
        {"ED 4C reported", {0xED, 0x4C}, 1, 1, "[Z80 1F] Unrecognized instruction: ED 4C at PC=8000\n"},
        {"ED 4C silent", {0xED, 0x4C}, 0, 1, ""},
        {"ED FE is no error", {0xED, 0xFE}, 1, 1, ""},
        {"DD ED reported", {0xDD, 0xED}, 1, 1, "[Z80 1F] Unrecognized instruction: DD ED at PC=8000\n"},
        {"DD ED silent", {0xDD, 0xED}, 0, 1, ""},
        {"FD ED always", {0xFD, 0xED}, 0, 1, "Unrecognized instruction: FD ED at PC=8000\n"},
        {"DD CB register form",
         {0xDD, 0xCB, 0x02, 0x00},
         1,
         1,
         "[Z80 1F] Unrecognized instruction: DD CB 02 00 at PC=8000\n"},
        {"FD CB register form",
         {0xFD, 0xCB, 0xFE, 0xC7},
         1,
         1,
         "[Z80 1F] Unrecognized instruction: FD CB FE C7 at PC=8000\n"},
        {"FD CB silent", {0xFD, 0xCB, 0xFE, 0xC7}, 0, 1, ""},
        {"DD CB BIT on a register field is executed", {0xDD, 0xCB, 0x02, 0x40}, 1, 1, ""},
        {"a redundant prefix starts the next instruction",
         {0xDD, 0xDD, 0xED},
         1,
         2,
         "[Z80 1F] Unrecognized instruction: DD ED at PC=8001\n"},
    };
    for (const ReportCase& k : cases) {
        SCOPED_TRACE(k.what);
        CpuReset(cpu);
        cpu.ReportUnrecognized = k.report;
        cpu.Tag = 0x1F;
        // Zeroing memory stops bytes left over from a longer earlier case from following this
        // case's code.
        bus.memory.fill(0);
        for (size_t i = 0; i < k.code.size(); ++i) bus.memory[0x8000 + i] = k.code[i];
        cpu.PC = 0x8000;
        // Capture covers only the steps, so only output made while executing is compared.
        testing::internal::CaptureStdout();
        for (int i = 0; i < k.steps; ++i) Step();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.output);
    }
}

} // namespace
} // namespace vokrel::test
