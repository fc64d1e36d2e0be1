// The flag and DAA tables against their defining rules, checked independently of how they are
// built, and the T-state tables against the durations the Zilog manual gives by instruction group.
#include "cpu/z80_tables.h"

#include <gtest/gtest.h>

#include <bitset>

namespace vokrel {
namespace {

// Checks the sign, zero and parity flag tables against rules computed here, the DAA table against
// a dozen worked input and result pairs, and the T-state tables against one duration per group of
// opcodes. None of these checks uses the code that builds the tables. The flag checks cover all
// 256 byte values. The DAA and cycle checks cover only the listed entries.
TEST(Z80Tables, SignZeroAndParity) {
    for (unsigned v = 0; v < 256; ++v) {
        // Bit 7 copies the value's top bit and bit 6 marks zero: 0x80 gives 0x80, 0x00 gives 0x40,
        // and 0x05 gives 0.
        const uint8_t sz = (v >= 0x80 ? 0x80 : 0) | (v == 0 ? 0x40 : 0);
        EXPECT_EQ(SzTable[v], sz) << v;
        // 0x04 is added when the count of set bits is even. 0x03 has two set bits and so gets it,
        // 0x07 has three and does not, and 0x00 counts as even.
        EXPECT_EQ(SzpTable[v], sz | (std::bitset<8>(v).count() % 2 == 0 ? 0x04 : 0)) << v;
    }
}

// af packs the expected result, with A in the high byte and the flags in the low byte, as in
// {0x15, 0x00, 0x1500}.
struct DaaCase {
    uint8_t a, f;
    uint16_t af;
};

TEST(Z80Tables, DecimalAdjust) {
    const DaaCase cases[] = {
        {0x00, 0x00, 0x0044}, {0x9A, 0x00, 0x0055}, {0x0F, 0x02, 0x090E}, {0x15, 0x00, 0x1500},
        {0x0A, 0x00, 0x1010}, {0x99, 0x01, 0xF9AD}, {0x66, 0x12, 0x6026}, {0xA0, 0x00, 0x0045},
        {0x3C, 0x00, 0x4214}, {0x9A, 0x03, 0x3423}, {0x00, 0x13, 0x9A9F}, {0x50, 0x03, 0xF0A7},
    };
    for (const DaaCase& k : cases) {
        // The table index holds A in bits 0-7, carry (F bit 0) in bit 8, half-carry (F bit 4) in
        // bit 9 and subtract (F bit 1) in bit 10. For example, a=0x66 and f=0x12 give 0x066 |
        // 0x200 | 0x400 = 0x666.
        const unsigned index = k.a | (k.f & 0x01) << 8 | (k.f & 0x10) << 5 | (k.f & 0x02) << 9;
        EXPECT_EQ(DaaTable[index], k.af) << std::hex << unsigned(k.a) << " " << unsigned(k.f);
    }
}

// Names one of the four T-state tables, the opcodes to look up in it and the single count they
// must all share. A count of 0 pins entries the table leaves at zero, such as prefixes and forms
// the group excludes.
struct CycleGroup {
    const char* what;
    const uint8_t* table;
    std::vector<uint8_t> opcodes;
    uint8_t tstates;
};

TEST(Z80Tables, DurationsByInstructionGroup) {
    const CycleGroup groups[] = {
        {"prefixes", MainCycles, {0xCB, 0xDD, 0xED, 0xFD}, 0},
        {"16-bit loads", MainCycles, {0x01, 0x11, 0x21, 0x31}, 10},
        {"ADD HL,rr", MainCycles, {0x09, 0x19, 0x29, 0x39}, 11},
        {"JR cc not taken", MainCycles, {0x20, 0x28, 0x30, 0x38}, 7},
        {"RET cc not taken", MainCycles, {0xC0, 0xC8, 0xD0, 0xD8, 0xE0, 0xE8, 0xF0, 0xF8}, 5},
        {"CALL cc not taken, JP cc",
         MainCycles,
         {0xC4, 0xCC, 0xD4, 0xDC, 0xE4, 0xEC, 0xF4, 0xFC, 0xC2, 0xFA},
         10},
        {"RST", MainCycles, {0xC7, 0xCF, 0xD7, 0xDF, 0xE7, 0xEF, 0xF7, 0xFF}, 11},
        {"PUSH", MainCycles, {0xC5, 0xD5, 0xE5, 0xF5}, 11},
        {"ALU immediate", MainCycles, {0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE}, 7},
        {"LD r,(HL) and LD (HL),r", MainCycles, {0x46, 0x4E, 0x7E, 0x70, 0x77}, 7},
        {"CB on (HL)", CbCycles, {0x06, 0x3E, 0x86, 0xFE}, 15},
        {"BIT on (HL)", CbCycles, {0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E, 0x76, 0x7E}, 12},
        {"IN r,(C), OUT (C),r", EdCycles, {0x40, 0x48, 0x70, 0x78, 0x41, 0x79}, 12},
        {"no OUT (C),0", EdCycles, {0x71}, 0},
        {"block single", EdCycles, {0xA0, 0xA1, 0xA2, 0xA3, 0xA8, 0xA9, 0xAA, 0xAB}, 16},
        {"block repeat", EdCycles, {0xB0, 0xB1, 0xB2, 0xB3, 0xB8, 0xB9, 0xBA, 0xBB}, 21},
        {"IXh and IXl forms", IndexCycles, {0x24, 0x26, 0x2E, 0x44, 0x60, 0x67, 0x6F, 0x7C, 0x84, 0xBD}, 9},
        {"(IX+d) loads and ALU", IndexCycles, {0x46, 0x70, 0x77, 0x7E, 0x86, 0xBE, 0x36}, 19},
        {"index prefix on plain opcodes", IndexCycles, {0x00, 0x01, 0x10, 0xCB, 0xDD, 0xED, 0xFD, 0x7F}, 0},
        {"DD CB BIT", IndexCbCycles, {0x40, 0x46, 0x7F}, 20},
        {"DD CB read-modify-write", IndexCbCycles, {0x06, 0x3E, 0x86, 0xFE}, 23},
        {"DD CB register forms", IndexCbCycles, {0x00, 0x07, 0x80, 0xFF}, 0},
    };
    // Each opcode indexes the table directly. A failure prints the group name and the opcode in
    // hex.
    for (const CycleGroup& g : groups) {
        for (uint8_t op : g.opcodes)
            EXPECT_EQ(g.table[op], g.tstates) << g.what << " " << std::hex << unsigned(op);
    }
}

} // namespace
} // namespace vokrel
