// DD and FD prefixes: HL replaced by IX/IY, H and L by the index halves, (HL) by (index + d); the
// four-byte DD CB / FD CB forms; prefix chains; and what the refresh register counts.
#include "cpu/z80_tables.h"
#include "cpu_fixture.h"

namespace vokrel::test {
namespace {

using enum Reg;

// Displacements are signed bytes added to the index with a 16-bit wrap. 0xFE is -2, so IX 0x1002
// reads 0x1000. 0x80 is -128, so IY 0x1080 reads 0x1000. IX 0x0000 with 0xFF reads 0xFFFF. An
// (index + d) operand costs 19 T-states for a load or an ALU op and 23 for INC or DEC. The
// register beside it stays the plain H or L, not an index half.
TEST(Z80Index, IndexRegisterForms) {
    // Each case gives, in order: a name, the bytes placed at 0x8000, the registers set before, the
    // registers expected after, and the T-states returned. Then come the PC expected after (where
    // a case names one), the memory set before and the bytes expected to be written. For ADD
    // IX,BC, 0x0FFF + 1 carries out of bit 11, so HF joins the kept bits 5 and 3 (0x28 becomes
    // 0x38). ADD IX,IX doubles 0x8001 to 0x10002, keeps 0x0002 and sets only the carry.
    RunCases({
        {"LD IX,nn", {0xDD, 0x21, 0x34, 0x12}, {}, {{IX, 0x1234}}, 14},
        {"LD IY,nn", {0xFD, 0x21, 0x34, 0x12}, {}, {{IY, 0x1234}}, 14},
        {"LD H,(IX+d) loads the true H",
         {0xDD, 0x66, 0xFE},
         {{IX, 0x1002}},
         {{H, 0xAB}},
         19,
         0,
         {{0x1000, 0xAB}}},
        {"LD (IX+d),H stores the true H",
         {0xDD, 0x74, 0x05},
         {{IX, 0x1000}, {H, 0x77}},
         {},
         19,
         0,
         {},
         {{0x1005, 0x77}}},
        {"LD A,(IY-128)", {0xFD, 0x7E, 0x80}, {{IY, 0x1080}}, {{A, 0x5A}}, 19, 0, {{0x1000, 0x5A}}},
        {"LD (IX+d),n reads d first",
         {0xDD, 0x36, 0x05, 0x99},
         {{IX, 0x2000}},
         {},
         19,
         0,
         {},
         {{0x2005, 0x99}}},
        {"INC (IX+d)",
         {0xDD, 0x34, 0xFF},
         {{IX, 0x0000}},
         {{F, 0x94}},
         23,
         0,
         {{0xFFFF, 0x7F}},
         {{0xFFFF, 0x80}}},
        {"DEC (IY+d)",
         {0xFD, 0x35, 0x01},
         {{IY, 0x2000}},
         {{F, 0x42}},
         23,
         0,
         {{0x2001, 0x01}},
         {{0x2001, 0x00}}},
        {"ADD A,(IX+d)",
         {0xDD, 0x86, 0x01},
         {{IX, 0x2000}, {A, 0x01}},
         {{A, 0x03}, {F, 0x00}},
         19,
         0,
         {{0x2001, 0x02}}},
        {"CP (IY+d)", {0xFD, 0xBE, 0x00}, {{IY, 0x2000}, {A, 0x02}}, {{F, 0x42}}, 19, 0, {{0x2000, 0x02}}},
        {"ADD IX,BC", {0xDD, 0x09}, {{IX, 0x0FFF}, {BC, 0x0001}, {F, 0x28}}, {{IX, 0x1000}, {F, 0x38}}, 15},
        {"ADD IX,IX", {0xDD, 0x29}, {{IX, 0x8001}, {F, 0x00}}, {{IX, 0x0002}, {F, 0x01}}, 15},
        {"ADD IY,DE leaves HL", {0xFD, 0x19}, {{IY, 0x0001}, {DE, 0x0001}, {F, 0x00}}, {{IY, 0x0002}}, 15},
        {"INC IX", {0xDD, 0x23}, {{IX, 0xFFFF}}, {{IX, 0x0000}}, 10},
        {"DEC IY", {0xFD, 0x2B}, {{IY, 0x0000}}, {{IY, 0xFFFF}}, 10},
        {"LD (nn),IX",
         {0xDD, 0x22, 0x00, 0x40},
         {{IX, 0xBEEF}},
         {},
         20,
         0,
         {},
         {{0x4000, 0xEF}, {0x4001, 0xBE}}},
        {"LD IY,(nn)", {0xFD, 0x2A, 0x00, 0x40}, {}, {{IY, 0x2211}}, 20, 0, {{0x4000, 0x11}, {0x4001, 0x22}}},
        {"PUSH IX",
         {0xDD, 0xE5},
         {{IX, 0x1234}, {SP, 0x9000}},
         {{SP, 0x8FFE}},
         15,
         0,
         {},
         {{0x8FFF, 0x12}, {0x8FFE, 0x34}}},
        {"POP IY",
         {0xFD, 0xE1},
         {{SP, 0x9000}},
         {{IY, 0x1234}, {SP, 0x9002}},
         14,
         0,
         {{0x9000, 0x34}, {0x9001, 0x12}}},
        {"EX (SP),IX",
         {0xDD, 0xE3},
         {{SP, 0x9000}, {IX, 0xABCD}},
         {{IX, 0x3412}},
         23,
         0,
         {{0x9000, 0x12}, {0x9001, 0x34}},
         {{0x9000, 0xCD}, {0x9001, 0xAB}}},
        {"LD SP,IY", {0xFD, 0xF9}, {{IY, 0x1234}}, {{SP, 0x1234}}, 10},
        {"JP (IX)", {0xDD, 0xE9}, {{IX, 0x4321}}, {}, 8, 0x4321},
    });
}

// Behind DD or FD, opcodes naming H or L use the index halves at 9 T-states, so LD IXh,IXl on
// 0x1234 gives 0x3434. The other opcodes here, EX DE,HL and EXX among them, act on the plain
// registers. They return only the extra cost of a taken branch: DJNZ taken gives 5 (13 minus 8),
// JR taken gives 5 (12 minus 7), RET Z taken gives 6 (11 minus 5). They return 0 when the branch
// is not taken or the instruction is unconditional, as CALL is.
TEST(Z80Index, IndexHalvesAndPlainOpcodes) {
    // INC IXh from 0x7F to 0x80 sets SF, HF and overflow (0x94). DEC IYl from 1 to 0 gives ZF and
    // NF (0x42). Branch targets count the prefix byte: DJNZ at 0x8000 with d 0x10 lands on 0x8000
    // + 3 + 0x10 = 0x8013, and JR with d 5 lands on 0x8008. The HALT case leaves PC at 0x8001, the
    // HALT byte itself, with HaltBit set in IFF.
    RunCases({
        {"LD IXh,n", {0xDD, 0x26, 0x55}, {{IX, 0x1234}}, {{IX, 0x5534}}, 9},
        {"LD IXh,IXl", {0xDD, 0x65}, {{IX, 0x1234}}, {{IX, 0x3434}}, 9},
        {"LD IYl,IYl changes nothing", {0xFD, 0x6D}, {{IY, 0x1234}}, {}, 9},
        {"LD B,IXh", {0xDD, 0x44}, {{IX, 0xAB12}}, {{B, 0xAB}}, 9},
        {"LD IYl,A", {0xFD, 0x6F}, {{A, 0x99}, {IY, 0x1234}}, {{IY, 0x1299}}, 9},
        {"INC IXh", {0xDD, 0x24}, {{IX, 0x7F00}, {F, 0x00}}, {{IX, 0x8000}, {F, 0x94}}, 9},
        {"DEC IYl", {0xFD, 0x2D}, {{IY, 0x0001}, {F, 0x00}}, {{IY, 0x0000}, {F, 0x42}}, 9},
        {"ADD A,IXl", {0xDD, 0x85}, {{IX, 0x0001}, {A, 0x7F}}, {{A, 0x80}, {F, 0x94}}, 9},
        {"CP IYh", {0xFD, 0xBC}, {{IY, 0x3C00}, {A, 0x3C}}, {{F, 0x42}}, 9},
        {"LD BC,nn behind DD", {0xDD, 0x01, 0x34, 0x12}, {}, {{BC, 0x1234}}, 0},
        {"EX DE,HL behind DD exchanges HL",
         {0xDD, 0xEB},
         {{DE, 0x1111}, {HL, 0x2222}},
         {{DE, 0x2222}, {HL, 0x1111}},
         0},
        {"EXX behind FD swaps HL", {0xFD, 0xD9}, {{HL, 0x2222}}, {{BC, 0}, {DE, 0}, {HL, 0}}, 0},
        {"DJNZ behind DD counts its extra", {0xDD, 0x10, 0x10}, {{B, 2}}, {{B, 1}}, 5, 0x8013},
        {"JR NZ behind DD, not taken", {0xDD, 0x20, 0x05}, {{F, ZF}}, {}, 0},
        {"JR NZ behind DD, taken", {0xDD, 0x20, 0x05}, {{F, 0x00}}, {}, 5, 0x8008},
        {"CALL behind FD", {0xFD, 0xCD, 0x00, 0x12}, {{SP, 0x9000}}, {{SP, 0x8FFE}}, 0, 0x1200},
        {"RET Z behind DD, taken",
         {0xDD, 0xC8},
         {{F, ZF}, {SP, 0x9000}},
         {{SP, 0x9002}},
         6,
         0x1234,
         {{0x9000, 0x34}, {0x9001, 0x12}}},
        {"HALT behind DD stays on the HALT byte", {0xDD, 0x76}, {}, {{IFF, HaltBit}}, 19, 0x8001},
    });
}

// Each form is DD or FD, then CB, the displacement and the opcode. R reaches 3 in the RLC case
// because the displacement is not an opcode fetch. Only the memory operand is used: FD CB 00 78
// has register field B, yet it tests bit 7 of (IY+0), and 0x80 there gives SF and HF (0x90). Bit
// tests cost 20 T-states and the others 23. Addresses wrap, so IY 0xFFFF plus 2 is 0x0001.
TEST(Z80Index, FourByteBitForms) {
    // RLC on 0x81 gives 0x03 with carry and even parity (0x05). BIT 0 on 0x28 gives ZF, HF and PV
    // (0x54), with bits 5 and 3 clear although both F and the byte had them. The last case, DD CB
    // 02 00, is a register form: it returns 0 T-states and leaves the byte at 0x81.
    RunCases({
        {"RLC (IX+d)",
         {0xDD, 0xCB, 0x02, 0x06},
         {{IX, 0x1000}},
         {{F, 0x05}, {R, 3}},
         23,
         0,
         {{0x1002, 0x81}},
         {{0x1002, 0x03}}},
        {"BIT 0,(IX+d) clears bits 5 and 3",
         {0xDD, 0xCB, 0x02, 0x46},
         {{IX, 0x1000}, {F, 0x28}},
         {{F, 0x54}},
         20,
         0,
         {{0x1002, 0x28}}},
        {"BIT with a register field tests memory",
         {0xFD, 0xCB, 0x00, 0x78},
         {{IY, 0x1000}, {F, 0x00}},
         {{F, 0x90}},
         20,
         0,
         {{0x1000, 0x80}}},
        {"SET 0,(IX+d)", {0xDD, 0xCB, 0x02, 0xC6}, {{IX, 0x1000}}, {}, 23, 0, {}, {{0x1002, 0x01}}},
        {"RES 7,(IY-2)",
         {0xFD, 0xCB, 0xFE, 0xBE},
         {{IY, 0x1002}},
         {},
         23,
         0,
         {{0x1000, 0xFF}},
         {{0x1000, 0x7F}}},
        {"SRL (IY+d) wraps the address",
         {0xFD, 0xCB, 0x02, 0x3E},
         {{IY, 0xFFFF}},
         {{F, 0x45}},
         23,
         0,
         {{0x0001, 0x01}},
         {{0x0001, 0x00}}},
        {"a register form is consumed",
         {0xDD, 0xCB, 0x02, 0x00},
         {{IX, 0x1000}},
         {},
         0,
         0,
         {{0x1002, 0x81}},
         {{0x1002, 0x81}}},
    });
}

// Only gives these tests their own suite name; cpu, bus, Step and LoadAtPc come from CpuTest.
class Z80Prefixes : public CpuTest {};

// Each redundant prefix is a step of its own that returns 0 and moves PC by one. The FD that
// reaches opcode 21 decides, so IY takes 0x1234 and IX is left at 0.
TEST_F(Z80Prefixes, RedundantPrefixCostsNothingAndTheLastOneApplies) {
    LoadAtPc(0x8000, {0xDD, 0xDD, 0xFD, 0x21, 0x34, 0x12});
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(cpu.PC, 0x8001);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(cpu.PC, 0x8002);
    EXPECT_EQ(Step(), 14);
    EXPECT_EQ(cpu.IY, 0x1234);
    EXPECT_EQ(cpu.IX, 0x0000);
}

// FD followed by ED forms one step of two bytes that runs nothing, returns 0 and prints a report
// to stdout. The 44 after them then runs as a plain LD B,H, copying 0x55 from HL into B.
TEST_F(Z80Prefixes, EdBehindAnIndexPrefixIsConsumedAndTheNextByteRunsPlain) {
    LoadAtPc(0x8000, {0xFD, 0xED, 0x44});
    cpu.HL = 0x5500;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Step(), 0);
    // The report names both bytes and the address of the first prefix, in hex.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unrecognized instruction: FD ED at PC=8000\n");
    EXPECT_EQ(cpu.PC, 0x8002);
    EXPECT_EQ(Step(), 4); // 44 is LD B,H
    EXPECT_EQ(cpu.BC >> 8, 0x55);
}

// Each DD CB form whose IndexCbCycles entry is 0 runs nothing. PC moves past the four bytes, R
// rises by three from the 0 that reset leaves, and nothing else changes.
TEST_F(Z80Prefixes, UnexecutedIndexBitFormsChangeOnlyPcAndR) {
    for (int op = 0; op < 256; ++op) {
        if (IndexCbCycles[op] != 0) continue;
        SCOPED_TRACE(op);
        CpuReset(cpu);
        cpu.IX = 0x1000;
        // F 0xFF sets every flag bit, so any flag bit that gets cleared shows in the comparison.
        cpu.AF = 0x12FF;
        LoadAtPc(0x8000, {0xDD, 0xCB, 0x02, uint8_t(op)});
        Z80State expected = cpu;
        expected.PC = 0x8004;
        expected.R = 3;
        EXPECT_EQ(Step(), 0);
        ExpectSameState(cpu, expected);
        // No memory write or port access may happen either.
        EXPECT_TRUE(bus.WritesAndPorts().empty());
    }
}

// One single-step case: the bytes loaded at 0x8000, and R before and expected after.
struct RefreshCase {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t before;
    uint8_t after;
};

// R counts opcode fetches in its low 7 bits. DD CB d op adds 3, because the displacement does not
// count. FD ED from 0x7F adds 2 with a wrap, going 0x7F to 0x00 to 0x01. Prefixes and unexecuted
// ED opcodes each count like any other opcode byte.
TEST_F(Z80Prefixes, RefreshCountsEveryOpcodeFetch) {
    const RefreshCase cases[] = {
        {"unprefixed", {0x00}, 0x10, 0x11},
        {"wraps within 7 bits", {0x00}, 0x7F, 0x00},
        {"CB", {0xCB, 0x00}, 0x10, 0x12},
        {"ED", {0xED, 0x44}, 0x10, 0x12},
        {"ED not executed", {0xED, 0x00}, 0x10, 0x12},
        {"DD", {0xDD, 0x21, 0, 0}, 0x10, 0x12},
        {"DD CB d op: the displacement is not an opcode fetch", {0xDD, 0xCB, 0x00, 0x06}, 0x10, 0x13},
        {"redundant DD counts both bytes", {0xDD, 0xDD}, 0x10, 0x12},
        {"second ED counts both bytes", {0xED, 0xED}, 0x10, 0x12},
        {"FD ED", {0xFD, 0xED}, 0x7F, 0x01},
    };
    for (const RefreshCase& k : cases) {
        SCOPED_TRACE(k.what);
        CpuReset(cpu);
        // Memory is cleared so that bytes left by a longer case do not follow a shorter one.
        bus.memory.fill(0);
        for (size_t i = 0; i < k.code.size(); ++i) bus.memory[0x8000 + i] = k.code[i];
        cpu.PC = 0x8000;
        cpu.R = k.before;
        testing::internal::CaptureStdout(); // FD ED reports
        Step();
        // The captured text is dropped; only R is compared.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(cpu.R, k.after);
    }
}

} // namespace
} // namespace vokrel::test
