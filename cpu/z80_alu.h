// The arithmetic and logic of the Z80 core: byte views of the register pairs, and every operation
// that builds F, shared by the unprefixed, CB, ED and index instructions.
//
// F is rebuilt from SzTable/SzpTable and a few logical operations; bits 5 and 3 are never copied
// from results (DAA aside, which takes them from its table). The operations that only mask F
// keep those two bits as they were.
#pragma once

#include "cpu/z80_state.h"
#include "cpu/z80_tables.h"

#include <bit>
#include <cstdint>

namespace vokrel {

static_assert(std::endian::native == std::endian::little, "the byte views below assume a little-endian host");

// The high and low byte of a register pair (A and F of AF, IXh and IXl of IX), read and written
// in place without touching the other half.
inline uint8_t& HighByte(uint16_t& pair) {
    return reinterpret_cast<uint8_t*>(&pair)[1];
}
inline uint8_t& LowByte(uint16_t& pair) {
    return reinterpret_cast<uint8_t*>(&pair)[0];
}

// F bits that only-masking operations keep: SF, ZF, PF and the two undocumented bits.
constexpr uint8_t KeepSzp53 = SF | ZF | PF | 0x28;

inline void Add8(Z80State& cpu, uint8_t v, unsigned carry = 0) {
    const unsigned a = HighByte(cpu.AF);
    const unsigned r = a + v + carry;
    const unsigned overflow = (~(a ^ v) & (v ^ r) & 0x80) >> 5;
    cpu.AF = uint16_t((r & 0xFF) << 8 | SzTable[r & 0xFF] | (r >> 8) | ((a ^ v ^ r) & HF) | overflow);
}

// SUB, SBC and CP: F of A − v − carry. CP leaves A alone.
inline uint8_t SubtractFlags(unsigned a, unsigned v, unsigned r) {
    const unsigned overflow = ((a ^ v) & (a ^ r) & 0x80) >> 5;
    return uint8_t(SzTable[r & 0xFF] | NF | ((r >> 8) & CF) | ((a ^ v ^ r) & HF) | overflow);
}
inline void Sub8(Z80State& cpu, uint8_t v, unsigned carry = 0) {
    const unsigned a = HighByte(cpu.AF);
    const unsigned r = a - v - carry;
    cpu.AF = uint16_t((r & 0xFF) << 8 | SubtractFlags(a, v, r));
}
inline void Compare8(Z80State& cpu, uint8_t v) {
    const unsigned a = HighByte(cpu.AF);
    LowByte(cpu.AF) = SubtractFlags(a, v, a - v);
}

inline void And8(Z80State& cpu, uint8_t v) {
    const uint8_t r = HighByte(cpu.AF) & v;
    cpu.AF = uint16_t(r << 8 | SzpTable[r] | HF);
}
inline void Xor8(Z80State& cpu, uint8_t v) {
    const uint8_t r = HighByte(cpu.AF) ^ v;
    cpu.AF = uint16_t(r << 8 | SzpTable[r]);
}
inline void Or8(Z80State& cpu, uint8_t v) {
    const uint8_t r = HighByte(cpu.AF) | v;
    cpu.AF = uint16_t(r << 8 | SzpTable[r]);
}

inline uint8_t Inc8(Z80State& cpu, uint8_t v) {
    const uint8_t r = uint8_t(v + 1);
    uint8_t& f = LowByte(cpu.AF);
    f = uint8_t(SzTable[r] | (f & CF) | (r == 0x80 ? PF : 0) | ((r & 0x0F) == 0 ? HF : 0));
    return r;
}
inline uint8_t Dec8(Z80State& cpu, uint8_t v) {
    const uint8_t r = uint8_t(v - 1);
    uint8_t& f = LowByte(cpu.AF);
    f = uint8_t(SzTable[r] | (f & CF) | NF | (r == 0x7F ? PF : 0) | ((r & 0x0F) == 0x0F ? HF : 0));
    return r;
}

// ADD HL,rr (and ADD IX,rr): HF is the carry out of bit 11.
inline uint16_t Add16(Z80State& cpu, uint16_t hl, uint16_t v) {
    const unsigned r = unsigned(hl) + v;
    uint8_t& f = LowByte(cpu.AF);
    f = uint8_t((f & KeepSzp53) | (r >> 16) | (((hl ^ v ^ r) >> 8) & HF));
    return uint16_t(r);
}
inline void Adc16(Z80State& cpu, uint16_t v) {
    const unsigned hl = cpu.HL;
    const unsigned r = hl + v + (cpu.AF & CF);
    const unsigned overflow = (~(hl ^ v) & (v ^ r) & 0x8000) >> 13;
    LowByte(cpu.AF) = uint8_t(((r >> 8) & SF) | ((r & 0xFFFF) ? 0 : ZF) | (((hl ^ v ^ r) >> 8) & HF) |
                              overflow | ((r >> 16) & CF));
    cpu.HL = uint16_t(r);
}
inline void Sbc16(Z80State& cpu, uint16_t v) {
    const unsigned hl = cpu.HL;
    const unsigned r = hl - v - (cpu.AF & CF);
    const unsigned overflow = ((hl ^ v) & (hl ^ r) & 0x8000) >> 13;
    LowByte(cpu.AF) = uint8_t(((r >> 8) & SF) | ((r & 0xFFFF) ? 0 : ZF) | (((hl ^ v ^ r) >> 8) & HF) |
                              overflow | NF | ((r >> 16) & CF));
    cpu.HL = uint16_t(r);
}

// The accumulator rotates RLCA, RRCA, RLA, RRA: only CF changes among the documented flags.
inline void RotateAccumulator(Z80State& cpu, uint8_t result, unsigned carry) {
    const uint8_t f = LowByte(cpu.AF);
    cpu.AF = uint16_t(result << 8 | (f & KeepSzp53) | carry);
}

// The eight CB rotates and shifts, selected by bits 5..3 of the opcode: RLC RRC RL RR SLA SRA
// SLL SRL. F becomes SzpTable of the result plus the bit shifted out.
inline uint8_t RotateShift(Z80State& cpu, unsigned kind, uint8_t v) {
    const unsigned carryIn = cpu.AF & CF;
    unsigned r, carry;
    switch (kind & 7) {
    case 0: r = (v << 1) | (v >> 7), carry = v >> 7; break;      // RLC
    case 1: r = (v >> 1) | (v << 7), carry = v & 1; break;       // RRC
    case 2: r = (v << 1) | carryIn, carry = v >> 7; break;       // RL
    case 3: r = (v >> 1) | (carryIn << 7), carry = v & 1; break; // RR
    case 4: r = v << 1, carry = v >> 7; break;                   // SLA
    case 5: r = (v >> 1) | (v & 0x80), carry = v & 1; break;     // SRA keeps bit 7
    case 6: r = (v << 1) | 1, carry = v >> 7; break;             // SLL shifts a 1 in
    default: r = v >> 1, carry = v & 1; break;                   // SRL
    }
    const uint8_t result = uint8_t(r);
    LowByte(cpu.AF) = uint8_t(SzpTable[result] | carry);
    return result;
}

// BIT n: ZF and PF when the bit is clear, SF only for bit 7 set; CF kept, HF set.
inline void TestBit(Z80State& cpu, unsigned bit, uint8_t v) {
    uint8_t& f = LowByte(cpu.AF);
    f = uint8_t((f & CF) | HF | SzpTable[v & (1u << bit)]);
}

inline void DecimalAdjust(Z80State& cpu) {
    const unsigned f = cpu.AF & 0xFF;
    cpu.AF = DaaTable[(cpu.AF >> 8) | (f & CF) << 8 | (f & HF) << 5 | (f & NF) << 9];
}

} // namespace vokrel
