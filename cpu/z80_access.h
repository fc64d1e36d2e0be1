// What every instruction handler of the Z80 core shares: the handlers of the prefix levels (each
// fetches its own opcode byte, counts the refresh register once for it and returns its duration
// from the table of its level), instruction-stream and stack access through the bus, and the
// register field of an opcode.
#pragma once

#include "cpu/z80_alu.h"
#include "cpu/z80_report.h"
#include "cpu/z80_tables.h"

#include <cstdint>

namespace vokrel {

template <class Bus> int32_t ExecCB(Z80State& cpu, Bus& bus);
template <class Bus> int32_t ExecED(Z80State& cpu, Bus& bus);
template <class Bus> int32_t ExecIndex(Z80State& cpu, Bus& bus, uint16_t& index);
template <class Bus> int32_t ExecIndexCB(Z80State& cpu, Bus& bus, const uint16_t& index);

namespace z80_exec {

template <class Bus> [[gnu::always_inline]] inline uint8_t FetchByte(Z80State& cpu, Bus& bus) {
    return bus.ReadMemory(cpu.PC++);
}

// An opcode fetch also counts the refresh register, whose 7 bits wrap.
template <class Bus> [[gnu::always_inline]] inline uint8_t FetchOpcode(Z80State& cpu, Bus& bus) {
    cpu.R = uint8_t((cpu.R + 1) & 0x7F);
    return bus.ReadMemory(cpu.PC++);
}

template <class Bus> [[gnu::always_inline]] inline uint16_t FetchWord(Z80State& cpu, Bus& bus) {
    const uint8_t low = FetchByte(cpu, bus);
    return uint16_t(FetchByte(cpu, bus) << 8 | low);
}

template <class Bus> [[gnu::always_inline]] inline uint16_t ReadWord(Bus& bus, uint16_t address) {
    const uint8_t low = bus.ReadMemory(address);
    return uint16_t(bus.ReadMemory(uint16_t(address + 1)) << 8 | low);
}

template <class Bus>
[[gnu::always_inline]] inline void WriteWord(Bus& bus, uint16_t address, uint16_t value) {
    bus.WriteMemory(address, uint8_t(value));
    bus.WriteMemory(uint16_t(address + 1), uint8_t(value >> 8));
}

// High byte first, at the higher address.
template <class Bus> [[gnu::always_inline]] inline void Push(Z80State& cpu, Bus& bus, uint16_t value) {
    bus.WriteMemory(--cpu.SP, uint8_t(value >> 8));
    bus.WriteMemory(--cpu.SP, uint8_t(value));
}

template <class Bus> [[gnu::always_inline]] inline uint16_t Pop(Z80State& cpu, Bus& bus) {
    const uint8_t low = bus.ReadMemory(cpu.SP++);
    return uint16_t(bus.ReadMemory(cpu.SP++) << 8 | low);
}

// Register field of an opcode: B C D E H L - A (6 is the memory operand, handled by the caller).
inline uint8_t& Register(Z80State& cpu, unsigned field) {
    switch (field) {
    case 0: return HighByte(cpu.BC);
    case 1: return LowByte(cpu.BC);
    case 2: return HighByte(cpu.DE);
    case 3: return LowByte(cpu.DE);
    case 4: return HighByte(cpu.HL);
    case 5: return LowByte(cpu.HL);
    default: return HighByte(cpu.AF);
    }
}

} // namespace z80_exec

} // namespace vokrel
