// Constant tables of the Z80 core: the duration of every instruction in T-states, one table per
// prefix level, and the flag tables that the ALU builds F from.
//
// A duration entry covers the whole instruction, prefixes included, with conditional branches at
// their not-taken time; a prefix byte's own entry in the table that dispatches on it is 0, so the
// sum along a prefix chain counts every instruction once.
#pragma once

#include "cpu/z80_state.h"

#include <array>
#include <cstdint>

namespace vokrel {

// Unprefixed opcodes, Zilog times. Conditional forms at their not-taken time: JR cc 7, DJNZ 8,
// RET cc 5, CALL cc 10, JP cc 10.
// clang-format off
inline constexpr uint8_t MainCycles[256] = {
//   x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
      4, 10,  7,  6,  4,  4,  7,  4,  4, 11,  7,  6,  4,  4,  7,  4, // 0x
      8, 10,  7,  6,  4,  4,  7,  4, 12, 11,  7,  6,  4,  4,  7,  4, // 1x
      7, 10, 16,  6,  4,  4,  7,  4,  7, 11, 16,  6,  4,  4,  7,  4, // 2x
      7, 10, 13,  6, 11, 11, 10,  4,  7, 11, 13,  6,  4,  4,  7,  4, // 3x
      4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 4x
      4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 5x
      4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 6x
      7,  7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7,  4, // 7x
      4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 8x
      4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 9x
      4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // Ax
      4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // Bx
      5, 10, 10, 10, 10, 11,  7, 11,  5, 10, 10,  0, 10, 17,  7, 11, // Cx
      5, 10, 10, 11, 10, 11,  7, 11,  5,  4, 10, 11, 10,  0,  7, 11, // Dx
      5, 10, 10, 19, 10, 11,  7, 11,  5,  4, 10,  4, 10,  0,  7, 11, // Ex
      5, 10, 10,  4, 10, 11,  7, 11,  5,  6, 10,  4, 10,  0,  7, 11, // Fx
};

// CB xx: 8 on a register, 15 for read-modify-write on (HL), 12 for BIT n,(HL).
inline constexpr uint8_t CbCycles[256] = {
//   x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // 0x RLC RRC
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // 1x RL RR
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // 2x SLA SRA
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // 3x SLL SRL
      8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8, // 4x BIT
      8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8, // 5x
      8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8, // 6x
      8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8, // 7x
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // 8x RES
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // 9x
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // Ax
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // Bx
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // Cx SET
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // Dx
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // Ex
      8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8, // Fx
};

// ED xx. A 0 marks an opcode the core does not execute (ED ED and ED FE are its own and cost
// nothing either). Block repeats cost 21 on every iteration, the last one included.
inline constexpr uint8_t EdCycles[256] = {
//   x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // 0x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // 1x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // 2x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // 3x
     12, 12, 15, 20,  8, 14,  8,  9, 12, 12, 15, 20,  0, 14,  0,  9, // 4x
     12, 12, 15, 20,  0,  0,  8,  9, 12, 12, 15, 20,  0,  0,  8,  9, // 5x
     12, 12, 15, 20,  0,  0,  0, 18, 12, 12, 15, 20,  0,  0,  0, 18, // 6x
     12,  0, 15, 20,  0,  0,  0,  0, 12, 12, 15, 20,  0,  0,  0,  0, // 7x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // 8x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // 9x
     16, 16, 16, 16,  0,  0,  0,  0, 16, 16, 16, 16,  0,  0,  0,  0, // Ax
     21, 21, 21, 21,  0,  0,  0,  0, 21, 21, 21, 21,  0,  0,  0,  0, // Bx
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // Cx
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // Dx
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // Ex
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // Fx
};

// DD xx and FD xx. The documented index instructions at their Zilog times, the IXh/IXl forms
// at 9 (LD IXh,n included), HALT behind a prefix 19. Opcodes that do not involve HL run as their
// unprefixed form and count 0 here, so only a taken branch adds its extra.
inline constexpr uint8_t IndexCycles[256] = {
//   x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
      0,  0,  0,  0,  0,  0,  0,  0,  0, 15,  0,  0,  0,  0,  0,  0, // 0x
      0,  0,  0,  0,  0,  0,  0,  0,  0, 15,  0,  0,  0,  0,  0,  0, // 1x
      0, 14, 20, 10,  9,  9,  9,  0,  0, 15, 20, 10,  9,  9,  9,  0, // 2x
      0,  0,  0,  0, 23, 23, 19,  0,  0, 15,  0,  0,  0,  0,  0,  0, // 3x
      0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0, // 4x
      0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0, // 5x
      9,  9,  9,  9,  9,  9, 19,  9,  9,  9,  9,  9,  9,  9, 19,  9, // 6x
     19, 19, 19, 19, 19, 19, 19, 19,  0,  0,  0,  0,  9,  9, 19,  0, // 7x
      0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0, // 8x
      0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0, // 9x
      0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0, // Ax
      0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0, // Bx
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // Cx
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // Dx
      0, 14,  0, 23,  0, 15,  0,  0,  0,  8,  0,  0,  0,  0,  0,  0, // Ex
      0,  0,  0,  0,  0,  0,  0,  0,  0, 10,  0,  0,  0,  0,  0,  0, // Fx
};

// DD CB d xx and FD CB d xx, by the final opcode: BIT 20, the read-modify-write forms on
// (IX+d) 23. The register forms (low three bits other than 110, outside BIT) are not executed.
inline constexpr uint8_t IndexCbCycles[256] = {
//   x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // 0x RLC RRC
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // 1x RL RR
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // 2x SLA SRA
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // 3x SLL SRL
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, // 4x BIT
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, // 5x
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, // 6x
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, // 7x
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // 8x RES
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // 9x
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // Ax
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // Bx
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // Cx SET
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // Dx
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // Ex
      0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0, // Fx
};
// clang-format on

namespace z80_tables {

constexpr bool EvenParity(unsigned v) {
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return !(v & 1);
}

constexpr uint8_t SignZero(unsigned v) {
    return uint8_t((v & 0x80 ? SF : 0) | (v == 0 ? ZF : 0));
}

constexpr std::array<uint8_t, 256> MakeSzTable() {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = SignZero(v);
    return t;
}

constexpr std::array<uint8_t, 256> MakeSzpTable() {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = uint8_t(SignZero(v) | (EvenParity(v) ? PF : 0));
    return t;
}

// The DAA result for every A and incoming CF, HF and NF: the correction is 06 when the low digit
// is out of range (or a half carry came in) plus 60 when the whole byte is (or a carry came in),
// subtracted after a subtraction. Bits 5 and 3 follow the new A, as on the chip.
constexpr std::array<uint16_t, 2048> MakeDaaTable() {
    std::array<uint16_t, 2048> t{};
    for (unsigned index = 0; index < 2048; ++index) {
        const unsigned a = index & 0xFF;
        const bool carry = index & 0x100, half = index & 0x200, subtract = index & 0x400;
        const unsigned correction = ((half || (a & 0x0F) > 9) ? 0x06 : 0) | ((carry || a > 0x99) ? 0x60 : 0);
        const unsigned result = (subtract ? a - correction : a + correction) & 0xFF;
        const bool newHalf = subtract ? (half && (a & 0x0F) <= 5) : (a & 0x0F) > 9;
        const unsigned f = SignZero(result) | (EvenParity(result) ? PF : 0) | (result & 0x28) |
                           (newHalf ? HF : 0) | (subtract ? NF : 0) | ((carry || a > 0x99) ? CF : 0);
        t[index] = uint16_t(result << 8 | f);
    }
    return t;
}

} // namespace z80_tables

// SF and ZF of a byte.
inline constexpr std::array<uint8_t, 256> SzTable = z80_tables::MakeSzTable();
// SF, ZF and PF (even parity) of a byte.
inline constexpr std::array<uint8_t, 256> SzpTable = z80_tables::MakeSzpTable();
// New AF after DAA, indexed by A + 256 CF + 512 HF + 1024 NF.
inline constexpr std::array<uint16_t, 2048> DaaTable = z80_tables::MakeDaaTable();

} // namespace vokrel
