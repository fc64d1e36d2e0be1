// Unprefixed and CB instructions: results, flags and durations of every group, and the order in
// which instructions touch memory and ports.
#include "cpu_fixture.h"

namespace vokrel::test {
namespace {

using enum Reg;

// In the ADD, SUB, SBC, CP, DEC and CPL cases, bits 5 and 3 of F come out clear even when the
// result has them: SUB giving 0x7F yields F 0x16 (HF, overflow, NF), and 0 - 0 - carry giving 0xFF
// yields 0x93. DAA differs. After an addition, 0x9A plus 0x66 wraps to 0x00 with ZF, HF, PV and CF
// (0x55). After a subtraction, 0x0F less 6 is 0x09, and F 0x0E does include bit 3 of the result.
TEST(Z80Instructions, EightBitArithmeticAndLogic) {
    // 0x7F + 1 is 0x80 with SF, HF and overflow (0x94), and 0xFF + 1 is 0x00 with ZF, HF and CF
    // (0x51). OR giving 0x81 has two set bits, so parity is even and PV is set (0x84). XOR A drops
    // all of F 0xFF except ZF and PV. INC and DEC keep the old carry: INC A to 0x80 with CF gives
    // 0x95. CCF on 0xEE sets the carry, clears NF and leaves the rest, giving 0xED.
    RunCases({
        {"ADD A,B overflows into the sign", {0x80}, {{A, 0x7F}, {B, 0x01}}, {{A, 0x80}, {F, 0x94}}, 4},
        {"ADD A,B carries out to zero", {0x80}, {{A, 0xFF}, {B, 0x01}}, {{A, 0x00}, {F, 0x51}}, 4},
        {"ADC A,n adds the carry", {0xCE, 0x00}, {{A, 0x0F}, {F, 0x01}}, {{A, 0x10}, {F, 0x10}}, 7},
        {"ADD A,(HL)", {0x86}, {{A, 0x01}, {HL, 0x4000}}, {{A, 0x03}, {F, 0x00}}, 7, 0, {{0x4000, 0x02}}},
        {"SUB B half-borrows", {0x90}, {{A, 0x80}, {B, 0x01}}, {{A, 0x7F}, {F, 0x16}}, 4},
        {"SBC A,B borrows through zero",
         {0x98},
         {{A, 0x00}, {B, 0x00}, {F, 0x01}},
         {{A, 0xFF}, {F, 0x93}},
         4},
        {"SUB A clears bits 5 and 3", {0x97}, {{A, 0x5A}, {F, 0x28}}, {{A, 0x00}, {F, 0x42}}, 4},
        {"CP n equal keeps A", {0xFE, 0x3C}, {{A, 0x3C}, {F, 0x28}}, {{F, 0x42}}, 7},
        {"CP B below sets carry", {0xB8}, {{A, 0x10}, {B, 0x20}}, {{F, 0x83}}, 4},
        {"AND n to zero sets HF", {0xE6, 0x0F}, {{A, 0xF0}}, {{A, 0x00}, {F, 0x54}}, 7},
        {"XOR A", {0xAF}, {{A, 0x5A}, {F, 0xFF}}, {{A, 0x00}, {F, 0x44}}, 4},
        {"OR B with even parity", {0xB0}, {{A, 0x80}, {B, 0x01}}, {{A, 0x81}, {F, 0x84}}, 4},
        {"OR (HL)", {0xB6}, {{A, 0x00}, {HL, 0x4000}}, {{A, 0x01}, {F, 0x00}}, 7, 0, {{0x4000, 0x01}}},
        {"INC A to 80 keeps CF", {0x3C}, {{A, 0x7F}, {F, 0x01}}, {{A, 0x80}, {F, 0x95}}, 4},
        {"DEC A to 7F", {0x3D}, {{A, 0x80}, {F, 0x00}}, {{A, 0x7F}, {F, 0x16}}, 4},
        {"INC L wraps to zero", {0x2C}, {{L, 0xFF}, {F, 0x00}}, {{L, 0x00}, {F, 0x50}}, 4},
        {"INC (HL) reads and writes once",
         {0x34},
         {{HL, 0x4000}, {F, 0x00}},
         {{F, 0x10}},
         11,
         0,
         {{0x4000, 0x0F}},
         {{0x4000, 0x10}}},
        {"DEC (HL) to zero",
         {0x35},
         {{HL, 0x4000}, {F, 0x01}},
         {{F, 0x43}},
         11,
         0,
         {{0x4000, 0x01}},
         {{0x4000, 0}}},
        {"DAA after an addition", {0x27}, {{A, 0x9A}, {F, 0x00}}, {{A, 0x00}, {F, 0x55}}, 4},
        {"DAA after a subtraction", {0x27}, {{A, 0x0F}, {F, 0x02}}, {{A, 0x09}, {F, 0x0E}}, 4},
        {"CPL", {0x2F}, {{A, 0x5A}, {F, 0x00}}, {{A, 0xA5}, {F, 0x12}}, 4},
        {"SCF clears HF and NF", {0x37}, {{F, 0x12}}, {{F, 0x01}}, 4},
        {"CCF moves the old carry to HF", {0x3F}, {{F, 0x01}}, {{F, 0x10}}, 4},
        {"CCF sets a clear carry", {0x3F}, {{F, 0xEE}}, {{F, 0xED}}, 4},
    });
}

// RLCA from F 0xFF clears only HF and NF and sets CF from bit 7: 0xFF less 0x12 is 0xED. ADD HL
// keeps SF, ZF, PV and bits 5 and 3 of the old F. 0x0FFF + 1 adds HF to 0x28, giving 0x38, and
// 0x8000 doubled adds only CF to 0xC4. INC and DEC of a pair wrap at 16 bits, change no flag and
// take 6 T-states.
TEST(Z80Instructions, RotatesAndSixteenBitAdds) {
    RunCases({
        {"RLCA keeps SF, ZF, PF and bits 5, 3", {0x07}, {{A, 0x80}, {F, 0xFF}}, {{A, 0x01}, {F, 0xED}}, 4},
        {"RRCA", {0x0F}, {{A, 0x01}, {F, 0x00}}, {{A, 0x80}, {F, 0x01}}, 4},
        {"RLA through the carry", {0x17}, {{A, 0x80}, {F, 0x00}}, {{A, 0x00}, {F, 0x01}}, 4},
        {"RRA through the carry", {0x1F}, {{A, 0x01}, {F, 0x01}}, {{A, 0x80}, {F, 0x01}}, 4},
        {"ADD HL,DE half carry, bits 5 and 3 kept",
         {0x19},
         {{HL, 0x0FFF}, {DE, 0x0001}, {F, 0x28}},
         {{HL, 0x1000}, {F, 0x38}},
         11},
        {"ADD HL,HL carries out", {0x29}, {{HL, 0x8000}, {F, 0xC4}}, {{HL, 0x0000}, {F, 0xC5}}, 11},
        {"ADD HL,SP", {0x39}, {{HL, 0x0001}, {SP, 0x0002}}, {{HL, 0x0003}, {F, 0x00}}, 11},
        {"INC BC wraps, no flags", {0x03}, {{BC, 0xFFFF}, {F, 0x00}}, {{BC, 0x0000}}, 6},
        {"DEC SP", {0x3B}, {{SP, 0x0000}}, {{SP, 0xFFFF}}, 6},
    });
}

// CB register forms take 8 T-states, BIT on (HL) takes 12, and the other (HL) forms take 15. RRC
// on 0x01 gives 0x80 with SF and CF (0x81); one set bit means odd parity. SRA keeps bit 7, so 0x81
// becomes 0xC0 with even parity (0x85). SLL shifts a 1 into bit 0 and 0x80 into CF. BIT keeps CF
// and sets HF: bit 7 of 0x80 with F 0x01 gives 0x91. SET and RES leave F as it was, even 0xFF.
TEST(Z80Instructions, CbRotatesShiftsAndBits) {
    RunCases({
        {"RLC (HL)",
         {0xCB, 0x06},
         {{HL, 0x4000}, {F, 0x00}},
         {{F, 0x05}},
         15,
         0,
         {{0x4000, 0x81}},
         {{0x4000, 0x03}}},
        {"RRC B", {0xCB, 0x08}, {{B, 0x01}}, {{B, 0x80}, {F, 0x81}}, 8},
        {"RL C with carry clear", {0xCB, 0x11}, {{C, 0x80}, {F, 0x00}}, {{C, 0x00}, {F, 0x45}}, 8},
        {"RR C with carry set", {0xCB, 0x19}, {{C, 0x01}, {F, 0x01}}, {{C, 0x80}, {F, 0x81}}, 8},
        {"SLA D", {0xCB, 0x22}, {{D, 0x40}}, {{D, 0x80}, {F, 0x80}}, 8},
        {"SRA E keeps bit 7", {0xCB, 0x2B}, {{E, 0x81}}, {{E, 0xC0}, {F, 0x85}}, 8},
        {"SLL B shifts a 1 in", {0xCB, 0x30}, {{B, 0x80}}, {{B, 0x01}, {F, 0x01}}, 8},
        {"SRL A", {0xCB, 0x3F}, {{A, 0x01}, {F, 0x28}}, {{A, 0x00}, {F, 0x45}}, 8},
        {"BIT 7,A set", {0xCB, 0x7F}, {{A, 0x80}, {F, 0x01}}, {{F, 0x91}}, 8},
        {"BIT 0,A clear", {0xCB, 0x47}, {{A, 0xFE}, {F, 0x00}}, {{F, 0x54}}, 8},
        {"BIT 0,(HL) clears bits 5 and 3",
         {0xCB, 0x46},
         {{HL, 0x4000}, {F, 0x28}},
         {{F, 0x10}},
         12,
         0,
         {{0x4000, 1}}},
        {"RES 7,(HL)",
         {0xCB, 0xBE},
         {{HL, 0x4000}, {F, 0xFF}},
         {},
         15,
         0,
         {{0x4000, 0xFF}},
         {{0x4000, 0x7F}}},
        {"SET 0,A leaves F", {0xCB, 0xC7}, {{A, 0x00}, {F, 0x00}}, {{A, 0x01}}, 8},
        {"SET 4,H", {0xCB, 0xE4}, {{H, 0x00}}, {{H, 0x10}}, 8},
        {"RES 3,L", {0xCB, 0x9D}, {{L, 0xFF}}, {{L, 0xF7}}, 8},
    });
}

// LD HL,(nn) at 0xFFFF takes its high byte from 0x0000. POP AF loads all of F, bits 5 and 3
// included. Word loads and stores through (nn) take 16 T-states, A with (nn) takes 13, and EX
// (SP),HL takes 19. PUSH puts the high byte at SP-1 and the low byte at SP-2. EX AF,AF' and EXX
// expect the zeros held in the alternate set.
TEST(Z80Instructions, LoadsExchangesAndStack) {
    RunCases({
        {"LD B,C", {0x41}, {{C, 0x99}}, {{B, 0x99}}, 4},
        {"LD H,(HL)", {0x66}, {{HL, 0x4000}}, {{H, 0xAB}}, 7, 0, {{0x4000, 0xAB}}},
        {"LD (HL),n", {0x36, 0x5C}, {{HL, 0x4000}}, {}, 10, 0, {}, {{0x4000, 0x5C}}},
        {"LD BC,nn", {0x01, 0x34, 0x12}, {}, {{BC, 0x1234}}, 10},
        {"LD (nn),HL", {0x22, 0x00, 0x40}, {{HL, 0xBEEF}}, {}, 16, 0, {}, {{0x4000, 0xEF}, {0x4001, 0xBE}}},
        {"LD HL,(nn)", {0x2A, 0xFF, 0xFF}, {}, {{HL, 0x3412}}, 16, 0, {{0xFFFF, 0x12}, {0x0000, 0x34}}},
        {"LD (nn),A", {0x32, 0x00, 0x40}, {{A, 0x77}}, {}, 13, 0, {}, {{0x4000, 0x77}}},
        {"LD A,(nn)", {0x3A, 0x00, 0x40}, {}, {{A, 0x66}}, 13, 0, {{0x4000, 0x66}}},
        {"LD A,(DE)", {0x1A}, {{DE, 0x4000}}, {{A, 0x12}}, 7, 0, {{0x4000, 0x12}}},
        {"LD (BC),A", {0x02}, {{BC, 0x4000}, {A, 0x21}}, {}, 7, 0, {}, {{0x4000, 0x21}}},
        {"PUSH BC",
         {0xC5},
         {{SP, 0x9000}, {BC, 0x0110}},
         {{SP, 0x8FFE}},
         11,
         0,
         {},
         {{0x8FFF, 0x01}, {0x8FFE, 0x10}}},
        {"POP AF loads all of F",
         {0xF1},
         {{SP, 0x9000}},
         {{AF, 0x12FF}, {SP, 0x9002}},
         10,
         0,
         {{0x9000, 0xFF}, {0x9001, 0x12}}},
        {"EX AF,AF'", {0x08}, {{AF, 0x1234}}, {{AF, 0x0000}}, 4},
        {"EX DE,HL", {0xEB}, {{DE, 0x1111}, {HL, 0x2222}}, {{DE, 0x2222}, {HL, 0x1111}}, 4},
        {"EXX", {0xD9}, {{BC, 1}, {DE, 2}, {HL, 3}}, {{BC, 0}, {DE, 0}, {HL, 0}}, 4},
        {"EX (SP),HL",
         {0xE3},
         {{SP, 0x9000}, {HL, 0xABCD}},
         {{HL, 0x3412}},
         19,
         0,
         {{0x9000, 0x12}, {0x9001, 0x34}},
         {{0x9000, 0xCD}, {0x9001, 0xAB}}},
        {"LD SP,HL", {0xF9}, {{HL, 0x1234}}, {{SP, 0x1234}}, 6},
    });
}

// JP cc takes 10 whether taken or not. JR cc takes 12 taken and 7 not. DJNZ takes 13 when it
// branches and 8 when it falls through. CALL cc takes 17 against 10, and RET cc takes 11 against
// 5, while plain RET takes 10. Relative targets count from the byte after the offset: JR FE at
// 0x8000 gives 0x8002 - 2 = 0x8000, and JR C 80 gives 0x8002 - 128 = 0x7F82. CALL at 0x8000 pushes
// 0x8003, and RST 38h pushes 0x8001.
TEST(Z80Instructions, JumpsCallsAndReturnsCountTheTakenBranch) {
    RunCases({
        {"JP nn", {0xC3, 0x00, 0x12}, {}, {}, 10, 0x1200},
        {"JP NZ taken costs no extra", {0xC2, 0x00, 0x12}, {{F, 0x00}}, {}, 10, 0x1200},
        {"JP NZ not taken", {0xC2, 0x00, 0x12}, {{F, ZF}}, {}, 10},
        {"JR e backwards", {0x18, 0xFE}, {}, {}, 12, 0x8000},
        {"JR Z not taken", {0x28, 0x10}, {{F, 0x00}}, {}, 7},
        {"JR Z taken", {0x28, 0x10}, {{F, ZF}}, {}, 12, 0x8012},
        {"JR C taken", {0x38, 0x80}, {{F, CF}}, {}, 12, 0x7F82},
        {"DJNZ falls through at B = 1", {0x10, 0xFE}, {{B, 1}}, {{B, 0}}, 8},
        {"DJNZ branches at B = 2", {0x10, 0xFE}, {{B, 2}}, {{B, 1}}, 13, 0x8000},
        {"DJNZ leaves F", {0x10, 0x00}, {{B, 1}, {F, 0xFF}}, {{B, 0}}, 8},
        {"CALL nn",
         {0xCD, 0x00, 0x12},
         {{SP, 0x9000}},
         {{SP, 0x8FFE}},
         17,
         0x1200,
         {},
         {{0x8FFF, 0x80}, {0x8FFE, 0x03}}},
        {"CALL NZ taken", {0xC4, 0x00, 0x12}, {{F, 0x00}, {SP, 0x9000}}, {{SP, 0x8FFE}}, 17, 0x1200},
        {"CALL NZ not taken", {0xC4, 0x00, 0x12}, {{F, ZF}, {SP, 0x9000}}, {}, 10},
        {"CALL PE taken", {0xEC, 0x00, 0x12}, {{F, PF}, {SP, 0x9000}}, {{SP, 0x8FFE}}, 17, 0x1200},
        {"CALL M not taken", {0xFC, 0x00, 0x12}, {{F, 0x00}}, {}, 10},
        {"RET", {0xC9}, {{SP, 0x9000}}, {{SP, 0x9002}}, 10, 0x1234, {{0x9000, 0x34}, {0x9001, 0x12}}},
        {"RET Z taken",
         {0xC8},
         {{F, ZF}, {SP, 0x9000}},
         {{SP, 0x9002}},
         11,
         0x1234,
         {{0x9000, 0x34}, {0x9001, 0x12}}},
        {"RET NC not taken", {0xD0}, {{F, CF}}, {}, 5},
        {"RET PO taken",
         {0xE0},
         {{F, 0}, {SP, 0x9000}},
         {{SP, 0x9002}},
         11,
         0x1234,
         {{0x9000, 0x34}, {0x9001, 0x12}}},
        {"RET P not taken", {0xF0}, {{F, SF}}, {}, 5},
        {"RST 38h", {0xFF}, {{SP, 0x9000}}, {{SP, 0x8FFE}}, 11, 0x0038, {}, {{0x8FFF, 0x80}, {0x8FFE, 0x01}}},
        {"RST 08h", {0xCF}, {{SP, 0x9000}}, {{SP, 0x8FFE}}, 11, 0x0008},
        {"JP (HL)", {0xE9}, {{HL, 0x4321}}, {}, 4, 0x4321},
    });
}

// DI clears bits 0 and 3 of IFF (0x0F becomes 0x06), and EI sets them (0x04 becomes 0x0D); the
// other bits stay. IN A,(n) returns 0xFF in this case, with no port input given.
TEST(Z80Instructions, PortsAndInterruptFlipFlops) {
    RunCases({
        {"IN A,(n) reads port A:n", {0xDB, 0x58}, {{A, 0x12}}, {{A, 0xFF}}, 11},
        {"OUT (n),A", {0xD3, 0x10}, {{A, 0xA7}}, {}, 11},
        {"DI", {0xF3}, {{IFF, 0x0F}}, {{IFF, 0x06}}, 4},
        {"EI", {0xFB}, {{IFF, 0x04}}, {{IFF, 0x0D}}, 4},
        {"NOP", {0x00}, {}, {}, 4},
    });
}

// Only gives these tests their own suite name; the fixture is CpuTest.
class Z80AccessOrder : public CpuTest {};

// The high byte, B = 0x01, goes to SP-1 before the low byte, C = 0x10, goes to SP-2.
TEST_F(Z80AccessOrder, PushWritesHighByteFirst) {
    LoadAtPc(0x8000, {0xC5});
    cpu.SP = 0x9000;
    cpu.BC = 0x0110;
    Step();
    EXPECT_EQ(bus.WritesAndPorts(),
              (std::vector<Access>{{Access::Write, 0x8FFF, 0x01}, {Access::Write, 0x8FFE, 0x10}}));
}

// bus.log keeps every access, opcode fetch included. EX (SP),HL reads each stack byte and
// overwrites it before touching the next, low byte first, so the log alternates read and write.
TEST_F(Z80AccessOrder, ExchangeWithStackReplacesEachByteAfterReadingIt) {
    LoadAtPc(0x8000, {0xE3});
    cpu.SP = 0xFFFF; // the second byte wraps to 0x0000
    cpu.HL = 0xABCD;
    bus.memory[0xFFFF] = 0x12;
    bus.memory[0x0000] = 0x34;
    Step();
    const std::vector<Access> expected = {{Access::Read, 0x8000, 0xE3},
                                          {Access::Read, 0xFFFF, 0x12},
                                          {Access::Write, 0xFFFF, 0xCD},
                                          {Access::Read, 0x0000, 0x34},
                                          {Access::Write, 0x0000, 0xAB}};
    EXPECT_EQ(bus.log, expected);
    EXPECT_EQ(cpu.HL, 0x3412);
}

// The three fetches of opcode and operand come first, then L is written at nn and H at nn+1.
TEST_F(Z80AccessOrder, WordStoreWritesLowByteFirst) {
    LoadAtPc(0x8000, {0x22, 0x00, 0x40});
    cpu.HL = 0xBEEF;
    Step();
    const std::vector<Access> expected = {{Access::Read, 0x8000, 0x22},
                                          {Access::Read, 0x8001, 0x00},
                                          {Access::Read, 0x8002, 0x40},
                                          {Access::Write, 0x4000, 0xEF},
                                          {Access::Write, 0x4001, 0xBE}};
    EXPECT_EQ(bus.log, expected);
}

// After the two opcode fetches come exactly one read of 0x00 at HL and one write of 0x01.
TEST_F(Z80AccessOrder, ReadModifyWriteTouchesMemoryOnce) {
    LoadAtPc(0x8000, {0xCB, 0xC6}); // SET 0,(HL)
    cpu.HL = 0x4000;
    Step();
    const std::vector<Access> expected = {{Access::Read, 0x8000, 0xCB},
                                          {Access::Read, 0x8001, 0xC6},
                                          {Access::Read, 0x4000, 0x00},
                                          {Access::Write, 0x4000, 0x01}};
    EXPECT_EQ(bus.log, expected);
}

// OUT (n),A and IN A,(n) both put A on bits 15 to 8 of the port number. With A 0xA7, n 0x10 gives
// port 0xA710 and n 0xFE gives port 0xA7FE. IN loads the value from bus.portInput into A.
TEST_F(Z80AccessOrder, PortAddressCarriesTheAccumulator) {
    LoadAtPc(0x8000, {0xD3, 0x10, 0xDB, 0xFE});
    cpu.AF = 0xA700;
    Step();
    EXPECT_EQ(bus.WritesAndPorts(), (std::vector<Access>{{Access::Out, 0xA710, 0xA7}}));
    bus.portInput = 0x5A;
    Step();
    EXPECT_EQ(bus.WritesAndPorts(), (std::vector<Access>{{Access::In, 0xA7FE, 0x5A}}));
    // The high byte of AF is A.
    EXPECT_EQ(cpu.AF >> 8, 0x5A);
}

// The operand bytes sit at 0xFFFF and 0x0000, so the target is 0x1200. The address after the
// operand wraps from 0x10001 to 0x0001, and its high byte 0x00 is pushed first.
TEST_F(Z80AccessOrder, CallPushesTheAddressAfterTheOperand) {
    LoadAtPc(0xFFFE, {0xCD, 0x00}); // the operand's high byte wraps to 0x0000
    bus.memory[0x0000] = 0x12;
    cpu.SP = 0x9000;
    Step();
    EXPECT_EQ(cpu.PC, 0x1200);
    EXPECT_EQ(bus.WritesAndPorts(),
              (std::vector<Access>{{Access::Write, 0x8FFF, 0x00}, {Access::Write, 0x8FFE, 0x01}}));
}

} // namespace
} // namespace vokrel::test
