// Instruction execution of the Z80 core: the step, interrupt acceptance, and the unprefixed and
// DD/FD-prefixed opcodes. Taken conditional branches subtract their extra cost from TStateAdjust,
// which the step adds back at the end.
//
// The unprefixed opcodes and the opcodes behind DD/FD share one body (Execute), instantiated once
// for HL and once for an index register: behind a prefix, HL becomes the index register, H and L
// become its halves, and (HL) becomes (index + d).
#pragma once

#include "cpu/z80_access.h"
#include "cpu/z80_cb.h"
#include "cpu/z80_ed.h"

#include <cstdint>

namespace vokrel {

namespace z80_exec {

// Taken-branch extras over the table's not-taken time.
constexpr int32_t RelativeJumpExtra = 5; // JR cc, DJNZ
constexpr int32_t ReturnExtra = 6;       // RET cc
constexpr int32_t CallExtra = 7;         // CALL cc

template <class Bus> [[gnu::always_inline]] inline void JumpRelativeIf(Z80State& cpu, Bus& bus, bool taken) {
    const int8_t e = int8_t(FetchByte(cpu, bus));
    if (taken) {
        cpu.PC = uint16_t(cpu.PC + e);
        cpu.TStateAdjust -= RelativeJumpExtra;
    }
}

template <class Bus> [[gnu::always_inline]] inline void JumpIf(Z80State& cpu, Bus& bus, bool taken) {
    const uint16_t target = FetchWord(cpu, bus);
    if (taken) cpu.PC = target;
}

template <class Bus> [[gnu::always_inline]] inline void CallIf(Z80State& cpu, Bus& bus, bool taken) {
    const uint16_t target = FetchWord(cpu, bus);
    if (taken) {
        Push(cpu, bus, cpu.PC);
        cpu.PC = target;
        cpu.TStateAdjust -= CallExtra;
    }
}

template <class Bus> [[gnu::always_inline]] inline void ReturnIf(Z80State& cpu, Bus& bus, bool taken) {
    if (taken) {
        cpu.PC = Pop(cpu, bus);
        cpu.TStateAdjust -= ReturnExtra;
    }
}

template <class Bus> [[gnu::always_inline]] inline void Restart(Z80State& cpu, Bus& bus, uint16_t target) {
    Push(cpu, bus, cpu.PC);
    cpu.PC = target;
}

inline void Exchange(uint16_t& a, uint16_t& b) {
    const uint16_t t = a;
    a = b;
    b = t;
}

// What a prefix handler returns for the instruction it ends. The prefixed forms are the only ones
// that may take no T-states at all (an opcode not executed, a prefix that the next one overrides,
// an index prefix before an opcode without an index form); a bus that has NoTStates is told of
// each, so that its owner need not test every instruction's count.
template <class Bus> [[gnu::always_inline]] inline int32_t Prefixed(Z80State& cpu, Bus& bus, int32_t cycles) {
    if constexpr (requires { bus.NoTStates(); }) {
        if (cycles == cpu.TStateAdjust) bus.NoTStates(); // the step returns cycles - TStateAdjust
    }
    return cycles;
}

// The memory operand (HL), or behind a prefix (index + d) with d fetched here: once per instruction.
template <bool Indexed, class Bus>
[[gnu::always_inline]] inline uint16_t OperandAddress(Z80State& cpu, Bus& bus, uint16_t hl) {
    if constexpr (Indexed) {
        return uint16_t(hl + int8_t(FetchByte(cpu, bus)));
    } else {
        return hl;
    }
}

// Executes an unprefixed opcode, or (Indexed) the opcode after DD/FD with hl the index register.
// Returns what the nested prefix handlers add to the duration.
template <bool Indexed, class Bus>
[[gnu::always_inline]] inline int32_t Execute(Z80State& cpu, Bus& bus, uint8_t op, uint16_t& hl) {
    uint8_t& A = HighByte(cpu.AF);
    uint8_t& F = LowByte(cpu.AF);
    uint8_t& B = HighByte(cpu.BC);
    uint8_t& C = LowByte(cpu.BC);
    uint8_t& D = HighByte(cpu.DE);
    uint8_t& E = LowByte(cpu.DE);
    uint8_t& H = HighByte(hl); // IXh/IYh behind a prefix
    uint8_t& L = LowByte(hl);  // IXl/IYl behind a prefix

    switch (op) {
    case 0x00: break; // NOP
    case 0x01: cpu.BC = FetchWord(cpu, bus); break;
    case 0x02: bus.WriteMemory(cpu.BC, A); break;
    case 0x03: ++cpu.BC; break;
    case 0x04: B = Inc8(cpu, B); break;
    case 0x05: B = Dec8(cpu, B); break;
    case 0x06: B = FetchByte(cpu, bus); break;
    case 0x07: RotateAccumulator(cpu, uint8_t(A << 1 | A >> 7), A >> 7); break; // RLCA
    case 0x08: Exchange(cpu.AF, cpu.AltAF); break;
    case 0x09: hl = Add16(cpu, hl, cpu.BC); break;
    case 0x0A: A = bus.ReadMemory(cpu.BC); break;
    case 0x0B: --cpu.BC; break;
    case 0x0C: C = Inc8(cpu, C); break;
    case 0x0D: C = Dec8(cpu, C); break;
    case 0x0E: C = FetchByte(cpu, bus); break;
    case 0x0F: RotateAccumulator(cpu, uint8_t(A >> 1 | A << 7), A & 1); break; // RRCA

    case 0x10: // DJNZ: B counts down without touching F
        --B;
        JumpRelativeIf(cpu, bus, B != 0);
        break;
    case 0x11: cpu.DE = FetchWord(cpu, bus); break;
    case 0x12: bus.WriteMemory(cpu.DE, A); break;
    case 0x13: ++cpu.DE; break;
    case 0x14: D = Inc8(cpu, D); break;
    case 0x15: D = Dec8(cpu, D); break;
    case 0x16: D = FetchByte(cpu, bus); break;
    case 0x17: RotateAccumulator(cpu, uint8_t(A << 1 | (F & CF)), A >> 7); break; // RLA
    case 0x18: { // JR e: relative to the next instruction, so the displacement is fetched first
        const int8_t e = int8_t(FetchByte(cpu, bus));
        cpu.PC = uint16_t(cpu.PC + e);
        break;
    }
    case 0x19: hl = Add16(cpu, hl, cpu.DE); break;
    case 0x1A: A = bus.ReadMemory(cpu.DE); break;
    case 0x1B: --cpu.DE; break;
    case 0x1C: E = Inc8(cpu, E); break;
    case 0x1D: E = Dec8(cpu, E); break;
    case 0x1E: E = FetchByte(cpu, bus); break;
    case 0x1F: RotateAccumulator(cpu, uint8_t(A >> 1 | (F & CF) << 7), A & 1); break; // RRA

    case 0x20: JumpRelativeIf(cpu, bus, !(F & ZF)); break;
    case 0x21: hl = FetchWord(cpu, bus); break;
    case 0x22: WriteWord(bus, FetchWord(cpu, bus), hl); break;
    case 0x23: ++hl; break;
    case 0x24: H = Inc8(cpu, H); break;
    case 0x25: H = Dec8(cpu, H); break;
    case 0x26: H = FetchByte(cpu, bus); break;
    case 0x27: DecimalAdjust(cpu); break;
    case 0x28: JumpRelativeIf(cpu, bus, F & ZF); break;
    case 0x29: hl = Add16(cpu, hl, hl); break;
    case 0x2A: hl = ReadWord(bus, FetchWord(cpu, bus)); break;
    case 0x2B: --hl; break;
    case 0x2C: L = Inc8(cpu, L); break;
    case 0x2D: L = Dec8(cpu, L); break;
    case 0x2E: L = FetchByte(cpu, bus); break;
    case 0x2F: // CPL
        A = uint8_t(~A);
        F |= HF | NF;
        break;

    case 0x30: JumpRelativeIf(cpu, bus, !(F & CF)); break;
    case 0x31: cpu.SP = FetchWord(cpu, bus); break;
    case 0x32: bus.WriteMemory(FetchWord(cpu, bus), A); break;
    case 0x33: ++cpu.SP; break;
    case 0x34: {
        const uint16_t address = OperandAddress<Indexed>(cpu, bus, hl);
        bus.WriteMemory(address, Inc8(cpu, bus.ReadMemory(address)));
        break;
    }
    case 0x35: {
        const uint16_t address = OperandAddress<Indexed>(cpu, bus, hl);
        bus.WriteMemory(address, Dec8(cpu, bus.ReadMemory(address)));
        break;
    }
    case 0x36: { // the displacement comes before the immediate byte
        const uint16_t address = OperandAddress<Indexed>(cpu, bus, hl);
        bus.WriteMemory(address, FetchByte(cpu, bus));
        break;
    }
    case 0x37: F = uint8_t((F & ~(HF | NF)) | CF); break; // SCF
    case 0x38: JumpRelativeIf(cpu, bus, F & CF); break;
    case 0x39: hl = Add16(cpu, hl, cpu.SP); break;
    case 0x3A: A = bus.ReadMemory(FetchWord(cpu, bus)); break;
    case 0x3B: --cpu.SP; break;
    case 0x3C: A = Inc8(cpu, A); break;
    case 0x3D: A = Dec8(cpu, A); break;
    case 0x3E: A = FetchByte(cpu, bus); break;
    case 0x3F:
        F = uint8_t(((F & ~(HF | NF)) | (F & CF) << 4) ^ CF);
        break; // CCF: HF takes the old CF

    // LD r,r'. Behind a prefix H and L are the index halves, except beside (index + d), where
    // LD H,(IX+d) loads the true H.
    case 0x40: break; // LD B,B
    case 0x41: B = C; break;
    case 0x42: B = D; break;
    case 0x43: B = E; break;
    case 0x44: B = H; break;
    case 0x45: B = L; break;
    case 0x46: B = bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl)); break;
    case 0x47: B = A; break;
    case 0x48: C = B; break;
    case 0x49: break; // LD C,C
    case 0x4A: C = D; break;
    case 0x4B: C = E; break;
    case 0x4C: C = H; break;
    case 0x4D: C = L; break;
    case 0x4E: C = bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl)); break;
    case 0x4F: C = A; break;
    case 0x50: D = B; break;
    case 0x51: D = C; break;
    case 0x52: break; // LD D,D
    case 0x53: D = E; break;
    case 0x54: D = H; break;
    case 0x55: D = L; break;
    case 0x56: D = bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl)); break;
    case 0x57: D = A; break;
    case 0x58: E = B; break;
    case 0x59: E = C; break;
    case 0x5A: E = D; break;
    case 0x5B: break; // LD E,E
    case 0x5C: E = H; break;
    case 0x5D: E = L; break;
    case 0x5E: E = bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl)); break;
    case 0x5F: E = A; break;
    case 0x60: H = B; break;
    case 0x61: H = C; break;
    case 0x62: H = D; break;
    case 0x63: H = E; break;
    case 0x64: break; // LD H,H
    case 0x65: H = L; break;
    case 0x66: HighByte(cpu.HL) = bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl)); break;
    case 0x67: H = A; break;
    case 0x68: L = B; break;
    case 0x69: L = C; break;
    case 0x6A: L = D; break;
    case 0x6B: L = E; break;
    case 0x6C: L = H; break;
    case 0x6D: break; // LD L,L
    case 0x6E: LowByte(cpu.HL) = bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl)); break;
    case 0x6F: L = A; break;
    case 0x70: bus.WriteMemory(OperandAddress<Indexed>(cpu, bus, hl), B); break;
    case 0x71: bus.WriteMemory(OperandAddress<Indexed>(cpu, bus, hl), C); break;
    case 0x72: bus.WriteMemory(OperandAddress<Indexed>(cpu, bus, hl), D); break;
    case 0x73: bus.WriteMemory(OperandAddress<Indexed>(cpu, bus, hl), E); break;
    case 0x74: bus.WriteMemory(OperandAddress<Indexed>(cpu, bus, hl), HighByte(cpu.HL)); break;
    case 0x75: bus.WriteMemory(OperandAddress<Indexed>(cpu, bus, hl), LowByte(cpu.HL)); break;
    case 0x76: // HALT waits on itself until an interrupt moves PC past it
        --cpu.PC;
        cpu.IFF |= HaltBit;
        if constexpr (requires { bus.Halted(); }) bus.Halted();
        break;
    case 0x77: bus.WriteMemory(OperandAddress<Indexed>(cpu, bus, hl), A); break;
    case 0x78: A = B; break;
    case 0x79: A = C; break;
    case 0x7A: A = D; break;
    case 0x7B: A = E; break;
    case 0x7C: A = H; break;

    // The eight ALU operations on a register, (HL) or (index + d).
    case 0x7D: A = L; break;
    case 0x7E: A = bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl)); break;
    case 0x7F: break; // LD A,A
    case 0x80: Add8(cpu, B); break;
    case 0x81: Add8(cpu, C); break;
    case 0x82: Add8(cpu, D); break;
    case 0x83: Add8(cpu, E); break;
    case 0x84: Add8(cpu, H); break;
    case 0x85: Add8(cpu, L); break;
    case 0x86: Add8(cpu, bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl))); break;
    case 0x87: Add8(cpu, A); break;
    case 0x88: Add8(cpu, B, F & CF); break;
    case 0x89: Add8(cpu, C, F & CF); break;
    case 0x8A: Add8(cpu, D, F & CF); break;
    case 0x8B: Add8(cpu, E, F & CF); break;
    case 0x8C: Add8(cpu, H, F & CF); break;
    case 0x8D: Add8(cpu, L, F & CF); break;
    case 0x8E: Add8(cpu, bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl)), F & CF); break;
    case 0x8F: Add8(cpu, A, F & CF); break;
    case 0x90: Sub8(cpu, B); break;
    case 0x91: Sub8(cpu, C); break;
    case 0x92: Sub8(cpu, D); break;
    case 0x93: Sub8(cpu, E); break;
    case 0x94: Sub8(cpu, H); break;
    case 0x95: Sub8(cpu, L); break;
    case 0x96: Sub8(cpu, bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl))); break;
    case 0x97: Sub8(cpu, A); break;
    case 0x98: Sub8(cpu, B, F & CF); break;
    case 0x99: Sub8(cpu, C, F & CF); break;
    case 0x9A: Sub8(cpu, D, F & CF); break;
    case 0x9B: Sub8(cpu, E, F & CF); break;
    case 0x9C: Sub8(cpu, H, F & CF); break;
    case 0x9D: Sub8(cpu, L, F & CF); break;
    case 0x9E: Sub8(cpu, bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl)), F & CF); break;
    case 0x9F: Sub8(cpu, A, F & CF); break;
    case 0xA0: And8(cpu, B); break;
    case 0xA1: And8(cpu, C); break;
    case 0xA2: And8(cpu, D); break;
    case 0xA3: And8(cpu, E); break;
    case 0xA4: And8(cpu, H); break;
    case 0xA5: And8(cpu, L); break;
    case 0xA6: And8(cpu, bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl))); break;
    case 0xA7: And8(cpu, A); break;
    case 0xA8: Xor8(cpu, B); break;
    case 0xA9: Xor8(cpu, C); break;
    case 0xAA: Xor8(cpu, D); break;
    case 0xAB: Xor8(cpu, E); break;
    case 0xAC: Xor8(cpu, H); break;
    case 0xAD: Xor8(cpu, L); break;
    case 0xAE: Xor8(cpu, bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl))); break;
    case 0xAF: Xor8(cpu, A); break;
    case 0xB0: Or8(cpu, B); break;
    case 0xB1: Or8(cpu, C); break;
    case 0xB2: Or8(cpu, D); break;
    case 0xB3: Or8(cpu, E); break;
    case 0xB4: Or8(cpu, H); break;
    case 0xB5: Or8(cpu, L); break;
    case 0xB6: Or8(cpu, bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl))); break;
    case 0xB7: Or8(cpu, A); break;
    case 0xB8: Compare8(cpu, B); break;
    case 0xB9: Compare8(cpu, C); break;
    case 0xBA: Compare8(cpu, D); break;
    case 0xBB: Compare8(cpu, E); break;
    case 0xBC: Compare8(cpu, H); break;
    case 0xBD: Compare8(cpu, L); break;
    case 0xBE: Compare8(cpu, bus.ReadMemory(OperandAddress<Indexed>(cpu, bus, hl))); break;
    case 0xBF: Compare8(cpu, A); break;

    case 0xC0: ReturnIf(cpu, bus, !(F & ZF)); break;
    case 0xC1: cpu.BC = Pop(cpu, bus); break;
    case 0xC2: JumpIf(cpu, bus, !(F & ZF)); break;
    case 0xC3: cpu.PC = FetchWord(cpu, bus); break;
    case 0xC4: CallIf(cpu, bus, !(F & ZF)); break;
    case 0xC5: Push(cpu, bus, cpu.BC); break;
    case 0xC6: Add8(cpu, FetchByte(cpu, bus)); break;
    case 0xC7: Restart(cpu, bus, 0x00); break;
    case 0xC8: ReturnIf(cpu, bus, F & ZF); break;
    case 0xC9: cpu.PC = Pop(cpu, bus); break;
    case 0xCA: JumpIf(cpu, bus, F & ZF); break;
    case 0xCB:
        if constexpr (Indexed) {
            return ExecIndexCB(cpu, bus, hl);
        } else {
            return ExecCB(cpu, bus);
        }
    case 0xCC: CallIf(cpu, bus, F & ZF); break;
    case 0xCD: {
        const uint16_t target = FetchWord(cpu, bus);
        Push(cpu, bus, cpu.PC);
        cpu.PC = target;
        break;
    }
    case 0xCE: Add8(cpu, FetchByte(cpu, bus), F & CF); break;
    case 0xCF: Restart(cpu, bus, 0x08); break;

    case 0xD0: ReturnIf(cpu, bus, !(F & CF)); break;
    case 0xD1: cpu.DE = Pop(cpu, bus); break;
    case 0xD2: JumpIf(cpu, bus, !(F & CF)); break;
    case 0xD3: { // OUT (n),A: A drives the upper half of the port address
        const uint8_t n = FetchByte(cpu, bus);
        bus.WritePort(uint16_t(A << 8 | n), A);
        break;
    }
    case 0xD4: CallIf(cpu, bus, !(F & CF)); break;
    case 0xD5: Push(cpu, bus, cpu.DE); break;
    case 0xD6: Sub8(cpu, FetchByte(cpu, bus)); break;
    case 0xD7: Restart(cpu, bus, 0x10); break;
    case 0xD8: ReturnIf(cpu, bus, F & CF); break;
    case 0xD9: // EXX swaps the true HL, also behind a prefix
        Exchange(cpu.BC, cpu.AltBC);
        Exchange(cpu.DE, cpu.AltDE);
        Exchange(cpu.HL, cpu.AltHL);
        break;
    case 0xDA: JumpIf(cpu, bus, F & CF); break;
    case 0xDB: { // IN A,(n)
        const uint8_t n = FetchByte(cpu, bus);
        A = bus.ReadPort(uint16_t(A << 8 | n));
        break;
    }
    case 0xDC: CallIf(cpu, bus, F & CF); break;
    case 0xDD:
        if constexpr (Indexed) {
            --cpu.PC; // a later prefix overrides this one and starts the next instruction
            return 0;
        } else {
            return Prefixed(cpu, bus, ExecIndex(cpu, bus, cpu.IX));
        }
    case 0xDE: Sub8(cpu, FetchByte(cpu, bus), F & CF); break;
    case 0xDF: Restart(cpu, bus, 0x18); break;

    case 0xE0: ReturnIf(cpu, bus, !(F & PF)); break;
    case 0xE1: hl = Pop(cpu, bus); break;
    case 0xE2: JumpIf(cpu, bus, !(F & PF)); break;
    case 0xE3: { // EX (SP),HL: each byte is read, then replaced
        const uint8_t low = bus.ReadMemory(cpu.SP);
        bus.WriteMemory(cpu.SP, L);
        const uint16_t above = uint16_t(cpu.SP + 1);
        const uint8_t high = bus.ReadMemory(above);
        bus.WriteMemory(above, H);
        hl = uint16_t(high << 8 | low);
        break;
    }
    case 0xE4: CallIf(cpu, bus, !(F & PF)); break;
    case 0xE5: Push(cpu, bus, hl); break;
    case 0xE6: And8(cpu, FetchByte(cpu, bus)); break;
    case 0xE7: Restart(cpu, bus, 0x20); break;
    case 0xE8: ReturnIf(cpu, bus, F & PF); break;
    case 0xE9: cpu.PC = hl; break;
    case 0xEA: JumpIf(cpu, bus, F & PF); break;
    case 0xEB: Exchange(cpu.DE, cpu.HL); break; // the true HL, also behind a prefix
    case 0xEC: CallIf(cpu, bus, F & PF); break;
    case 0xED:
        if constexpr (Indexed) {
            // DD ED and FD ED: both bytes are consumed, the byte after them starts afresh.
            ReportIndexEd(cpu, bus, &hl == &cpu.IY, uint16_t(cpu.PC - 2));
            return 0;
        } else {
            return Prefixed(cpu, bus, ExecED(cpu, bus));
        }
    case 0xEE: Xor8(cpu, FetchByte(cpu, bus)); break;
    case 0xEF: Restart(cpu, bus, 0x28); break;

    case 0xF0: ReturnIf(cpu, bus, !(F & SF)); break;
    case 0xF1: cpu.AF = Pop(cpu, bus); break;
    case 0xF2: JumpIf(cpu, bus, !(F & SF)); break;
    case 0xF3: cpu.IFF &= uint8_t(~(IFF1 | IFF2)); break; // DI
    case 0xF4: CallIf(cpu, bus, !(F & SF)); break;
    case 0xF5: Push(cpu, bus, cpu.AF); break;
    case 0xF6: Or8(cpu, FetchByte(cpu, bus)); break;
    case 0xF7: Restart(cpu, bus, 0x30); break;
    case 0xF8: ReturnIf(cpu, bus, F & SF); break;
    case 0xF9: cpu.SP = hl; break;
    case 0xFA: JumpIf(cpu, bus, F & SF); break;
    case 0xFB: cpu.IFF |= IFF1 | IFF2; break; // EI, effective at once
    case 0xFC: CallIf(cpu, bus, F & SF); break;
    case 0xFD:
        if constexpr (Indexed) {
            --cpu.PC;
            return 0;
        } else {
            return Prefixed(cpu, bus, ExecIndex(cpu, bus, cpu.IY));
        }
    case 0xFE: Compare8(cpu, FetchByte(cpu, bus)); break;
    case 0xFF: Restart(cpu, bus, 0x38); break;
    }
    return 0;
}

} // namespace z80_exec

inline void CpuReset(Z80State& cpu) {
    const uint8_t report = cpu.ReportUnrecognized;
    const uint32_t tag = cpu.Tag;
    cpu = Z80State{};
    cpu.SP = 0xF000;
    cpu.ReportUnrecognized = report;
    cpu.Tag = tag;
}

// Inlined into its caller: the emulation loop runs it once a pass, where a call's prologue and
// epilogue would cost as much as a short instruction.
template <class Bus> [[gnu::always_inline]] inline int32_t CpuStep(Z80State& cpu, Bus& bus) {
    const uint8_t op = z80_exec::FetchOpcode(cpu, bus);
    cpu.TStateAdjust = 0;
    const int32_t cycles = MainCycles[op] + z80_exec::Execute<false>(cpu, bus, op, cpu.HL);
    return cycles - cpu.TStateAdjust;
}

template <class Bus> void CpuInterrupt(Z80State& cpu, Bus& bus, uint16_t code) {
    cpu.R = uint8_t((cpu.R + 1) & 0x7F);
    // Any request ends a HALT, accepted or not: execution resumes after the HALT byte.
    if (cpu.IFF & HaltBit) {
        ++cpu.PC;
        cpu.IFF &= uint8_t(~HaltBit);
    }
    const bool nonMaskable = code == NonMaskableCode;
    if (!(cpu.IFF & IFF1) && !nonMaskable) return;
    z80_exec::Push(cpu, bus, cpu.PC);
    if (nonMaskable) {
        cpu.IFF &= uint8_t(~IFF1); // IFF2 remembers the enable state for RETN
        cpu.PC = 0x0066;
        return;
    }
    cpu.IFF &= uint8_t(~(IFF1 | IFF2));
    if (cpu.IFF & IM2Bit) {
        const uint16_t entry = uint16_t(cpu.I << 8 | (code & 0xFF));
        cpu.PC = z80_exec::ReadWord(bus, entry);
    } else if (cpu.IFF & IM1Bit) {
        cpu.PC = 0x0038;
    } else if ((code & 0xFFC7) == 0x00C7) {
        // Mode 0 understands only the eight RST opcodes on the data bus; anything else is taken
        // with PC left where it was.
        cpu.PC = code & 0x38;
    }
}

template <class Bus> int32_t ExecIndex(Z80State& cpu, Bus& bus, uint16_t& index) {
    const uint8_t op = z80_exec::FetchOpcode(cpu, bus);
    return IndexCycles[op] + z80_exec::Execute<true>(cpu, bus, op, index);
}

} // namespace vokrel
