// The CB prefix level of the Z80 core: rotates, shifts and bit operations on a register or (HL),
// and the four-byte DD CB d op / FD CB d op forms on (index + d), of which only the memory forms
// and BIT are executed.
#pragma once

#include "cpu/z80_access.h"

namespace vokrel {

template <class Bus> int32_t ExecCB(Z80State& cpu, Bus& bus) {
    const uint8_t op = z80_exec::FetchOpcode(cpu, bus);
    const unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (z == 6) {
        const uint8_t m = bus.ReadMemory(cpu.HL);
        switch (x) {
        case 0: bus.WriteMemory(cpu.HL, RotateShift(cpu, y, m)); break;
        case 1: TestBit(cpu, y, m); break;
        case 2: bus.WriteMemory(cpu.HL, uint8_t(m & ~(1u << y))); break;
        default: bus.WriteMemory(cpu.HL, uint8_t(m | 1u << y)); break;
        }
        return CbCycles[op];
    }
    uint8_t& r = z80_exec::Register(cpu, z);
    switch (x) {
    case 0: r = RotateShift(cpu, y, r); break;
    case 1: TestBit(cpu, y, r); break;
    case 2: r &= uint8_t(~(1u << y)); break;
    default: r |= uint8_t(1u << y); break;
    }
    return CbCycles[op];
}

template <class Bus> int32_t ExecIndexCB(Z80State& cpu, Bus& bus, const uint16_t& index) {
    const uint8_t d = z80_exec::FetchByte(cpu, bus);
    const uint8_t op = z80_exec::FetchOpcode(cpu, bus);
    const uint16_t address = uint16_t(index + int8_t(d));
    const unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (x == 1) { // BIT y,(index + d), whatever the register field says
        TestBit(cpu, y, bus.ReadMemory(address));
        return IndexCbCycles[op];
    }
    if (z != 6) { // the forms that would also copy the result into a register
        ReportIndexCb(cpu, bus, &index == &cpu.IY, uint16_t(cpu.PC - 4));
        return 0;
    }
    const uint8_t m = bus.ReadMemory(address);
    switch (x) {
    case 0: bus.WriteMemory(address, RotateShift(cpu, y, m)); break;
    case 2: bus.WriteMemory(address, uint8_t(m & ~(1u << y))); break;
    default: bus.WriteMemory(address, uint8_t(m | 1u << y)); break;
    }
    return IndexCbCycles[op];
}

} // namespace vokrel
