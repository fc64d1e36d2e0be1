// The ED prefix level of the Z80 core: port I/O through (C), 16-bit arithmetic with carry, loads
// through an address, NEG, interrupt modes and returns, the I and R transfers, RRD/RLD, the
// block instructions, and the core's own ED ED (restart decoding) and ED FE (host trap). Every
// other ED opcode is consumed as a two-byte no-operation of no duration.
#pragma once

#include "cpu/z80_access.h"

namespace vokrel {

namespace z80_exec {

// IN r,(C) and IN F,(C): the port byte sets SF, ZF and PF; CF is kept.
template <class Bus> [[gnu::always_inline]] inline uint8_t InputFlags(Z80State& cpu, Bus& bus) {
    const uint8_t v = bus.ReadPort(cpu.BC);
    uint8_t& f = LowByte(cpu.AF);
    f = uint8_t((f & CF) | SzpTable[v]);
    return v;
}

// RLD and RRD leave A with F rebuilt from it, CF kept.
inline void DigitFlags(Z80State& cpu) {
    uint8_t& f = LowByte(cpu.AF);
    f = uint8_t((f & CF) | SzpTable[HighByte(cpu.AF)]);
}

// LD A,I and LD A,R: PF shows IFF2.
inline void LoadInterruptFlags(Z80State& cpu) {
    uint8_t& f = LowByte(cpu.AF);
    f = uint8_t(SzTable[HighByte(cpu.AF)] | (f & CF) | ((cpu.IFF & IFF2) ? PF : 0));
}

// The block instructions run one iteration per step; an unfinished repeat moves PC back onto its
// own ED byte, so interrupts are taken between iterations. step is +1 or -1.
template <class Bus>
[[gnu::always_inline]] inline void BlockLoad(Z80State& cpu, Bus& bus, int step, bool repeat) {
    const uint8_t v = bus.ReadMemory(cpu.HL);
    cpu.HL = uint16_t(cpu.HL + step);
    bus.WriteMemory(cpu.DE, v);
    cpu.DE = uint16_t(cpu.DE + step);
    --cpu.BC;
    uint8_t& f = LowByte(cpu.AF);
    f = uint8_t((f & (SF | ZF | 0x28 | CF)) | (cpu.BC ? PF : 0));
    if (repeat && cpu.BC) cpu.PC = uint16_t(cpu.PC - 2);
}

template <class Bus>
[[gnu::always_inline]] inline void BlockCompare(Z80State& cpu, Bus& bus, int step, bool repeat) {
    const unsigned a = HighByte(cpu.AF);
    const uint8_t v = bus.ReadMemory(cpu.HL);
    cpu.HL = uint16_t(cpu.HL + step);
    --cpu.BC;
    const unsigned r = a - v;
    uint8_t& f = LowByte(cpu.AF);
    f = uint8_t(SzTable[r & 0xFF] | (f & CF) | ((a ^ v ^ r) & HF) | NF | (cpu.BC ? PF : 0));
    if (repeat && cpu.BC && a != v) cpu.PC = uint16_t(cpu.PC - 2);
}

// The port is addressed with B before the count goes down.
template <class Bus>
[[gnu::always_inline]] inline void BlockInput(Z80State& cpu, Bus& bus, int step, bool repeat) {
    const uint8_t v = bus.ReadPort(cpu.BC);
    bus.WriteMemory(cpu.HL, v);
    cpu.HL = uint16_t(cpu.HL + step);
    const uint8_t b = --HighByte(cpu.BC);
    LowByte(cpu.AF) = uint8_t(NF | (b ? 0 : ZF));
    if (repeat && b) cpu.PC = uint16_t(cpu.PC - 2);
}

// The count goes down first, so the port is addressed with the new B.
template <class Bus>
[[gnu::always_inline]] inline void BlockOutput(Z80State& cpu, Bus& bus, int step, bool repeat) {
    const uint8_t b = --HighByte(cpu.BC);
    const uint8_t v = bus.ReadMemory(cpu.HL);
    cpu.HL = uint16_t(cpu.HL + step);
    bus.WritePort(cpu.BC, v);
    const bool carry = v + LowByte(cpu.HL) > 255;
    LowByte(cpu.AF) = uint8_t(NF | (b ? 0 : ZF) | (carry ? HF | CF : 0));
    if (repeat && b) cpu.PC = uint16_t(cpu.PC - 2);
}

} // namespace z80_exec

template <class Bus> int32_t ExecED(Z80State& cpu, Bus& bus) {
    using namespace z80_exec;
    const uint8_t op = FetchOpcode(cpu, bus);
    uint8_t& A = HighByte(cpu.AF);
    uint8_t& B = HighByte(cpu.BC);
    uint8_t& C = LowByte(cpu.BC);
    uint8_t& D = HighByte(cpu.DE);
    uint8_t& E = LowByte(cpu.DE);
    uint8_t& H = HighByte(cpu.HL);
    uint8_t& L = LowByte(cpu.HL);

    switch (op) {
    case 0x40: B = InputFlags(cpu, bus); break;
    case 0x48: C = InputFlags(cpu, bus); break;
    case 0x50: D = InputFlags(cpu, bus); break;
    case 0x58: E = InputFlags(cpu, bus); break;
    case 0x60: H = InputFlags(cpu, bus); break;
    case 0x68: L = InputFlags(cpu, bus); break;
    case 0x70: InputFlags(cpu, bus); break; // IN F,(C): flags only
    case 0x78: A = InputFlags(cpu, bus); break;

    case 0x41: bus.WritePort(cpu.BC, B); break;
    case 0x49: bus.WritePort(cpu.BC, C); break;
    case 0x51: bus.WritePort(cpu.BC, D); break;
    case 0x59: bus.WritePort(cpu.BC, E); break;
    case 0x61: bus.WritePort(cpu.BC, H); break;
    case 0x69: bus.WritePort(cpu.BC, L); break;
    case 0x79: bus.WritePort(cpu.BC, A); break;

    case 0x42: Sbc16(cpu, cpu.BC); break;
    case 0x52: Sbc16(cpu, cpu.DE); break;
    case 0x62: Sbc16(cpu, cpu.HL); break;
    case 0x72: Sbc16(cpu, cpu.SP); break;
    case 0x4A: Adc16(cpu, cpu.BC); break;
    case 0x5A: Adc16(cpu, cpu.DE); break;
    case 0x6A: Adc16(cpu, cpu.HL); break;
    case 0x7A: Adc16(cpu, cpu.SP); break;

    case 0x43: WriteWord(bus, FetchWord(cpu, bus), cpu.BC); break;
    case 0x53: WriteWord(bus, FetchWord(cpu, bus), cpu.DE); break;
    case 0x63: WriteWord(bus, FetchWord(cpu, bus), cpu.HL); break;
    case 0x73: WriteWord(bus, FetchWord(cpu, bus), cpu.SP); break;
    case 0x4B: cpu.BC = ReadWord(bus, FetchWord(cpu, bus)); break;
    case 0x5B: cpu.DE = ReadWord(bus, FetchWord(cpu, bus)); break;
    case 0x6B: cpu.HL = ReadWord(bus, FetchWord(cpu, bus)); break;
    case 0x7B: cpu.SP = ReadWord(bus, FetchWord(cpu, bus)); break;

    case 0x44: { // NEG: 0 - A
        const uint8_t v = A;
        A = 0;
        Sub8(cpu, v);
        break;
    }
    case 0x45:   // RETN
    case 0x4D: { // RETI tells no device anything: it is RETN here
        cpu.PC = Pop(cpu, bus);
        cpu.IFF = uint8_t((cpu.IFF & ~IFF1) | ((cpu.IFF & IFF2) ? IFF1 : 0));
        break;
    }
    case 0x46: cpu.IFF &= uint8_t(~(IM1Bit | IM2Bit)); break;          // IM 0
    case 0x56: cpu.IFF = uint8_t((cpu.IFF & ~IM2Bit) | IM1Bit); break; // IM 1
    case 0x5E: cpu.IFF = uint8_t((cpu.IFF & ~IM1Bit) | IM2Bit); break; // IM 2
    case 0x47: cpu.I = A; break;
    case 0x4F: break; // LD R,A: the refresh counter keeps counting from where it was
    case 0x57:
        A = cpu.I;
        LoadInterruptFlags(cpu);
        break;
    case 0x5F: // LD A,R: R includes this instruction's two opcode fetches
        A = cpu.R & 0x7F;
        LoadInterruptFlags(cpu);
        break;
    case 0x67: { // RRD: the low digit of A and the two digits at (HL) rotate right
        const uint8_t m = bus.ReadMemory(cpu.HL);
        bus.WriteMemory(cpu.HL, uint8_t(A << 4 | m >> 4));
        A = uint8_t((A & 0xF0) | (m & 0x0F));
        DigitFlags(cpu);
        break;
    }
    case 0x6F: { // RLD: the same, to the left
        const uint8_t m = bus.ReadMemory(cpu.HL);
        bus.WriteMemory(cpu.HL, uint8_t(m << 4 | (A & 0x0F)));
        A = uint8_t((A & 0xF0) | m >> 4);
        DigitFlags(cpu);
        break;
    }

    case 0xA0: BlockLoad(cpu, bus, +1, false); break;    // LDI
    case 0xA1: BlockCompare(cpu, bus, +1, false); break; // CPI
    case 0xA2: BlockInput(cpu, bus, +1, false); break;   // INI
    case 0xA3: BlockOutput(cpu, bus, +1, false); break;  // OUTI
    case 0xA8: BlockLoad(cpu, bus, -1, false); break;    // LDD
    case 0xA9: BlockCompare(cpu, bus, -1, false); break; // CPD
    case 0xAA: BlockInput(cpu, bus, -1, false); break;   // IND
    case 0xAB: BlockOutput(cpu, bus, -1, false); break;  // OUTD
    case 0xB0: BlockLoad(cpu, bus, +1, true); break;     // LDIR
    case 0xB1: BlockCompare(cpu, bus, +1, true); break;  // CPIR
    case 0xB2: BlockInput(cpu, bus, +1, true); break;    // INIR
    case 0xB3: BlockOutput(cpu, bus, +1, true); break;   // OTIR
    case 0xB8: BlockLoad(cpu, bus, -1, true); break;     // LDDR
    case 0xB9: BlockCompare(cpu, bus, -1, true); break;  // CPDR
    case 0xBA: BlockInput(cpu, bus, -1, true); break;    // INDR
    case 0xBB: BlockOutput(cpu, bus, -1, true); break;   // OTDR

    case 0xED: --cpu.PC; break; // the second ED starts the next instruction
    case 0xFE: bus.CpuTrapHook(cpu); break;
    default: ReportEd(cpu, bus, uint16_t(cpu.PC - 2)); break;
    }
    return EdCycles[op];
}

} // namespace vokrel
