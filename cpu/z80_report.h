// Reports of the opcodes the Z80 core consumes without executing, written to standard output.
// The DD/FD CB and ED forms are reported only when the record asks for it; an ED behind FD is
// reported always, without the tag. The bytes are read again from guest memory for the text.
#pragma once

#include "cpu/z80_state.h"

#include <cstdint>
#include <cstdio>

namespace vokrel {

// ED xx not executed; at is the address of the ED byte.
template <class Bus> [[gnu::cold]] void ReportEd(const Z80State& cpu, Bus& bus, uint16_t at) {
    if (!cpu.ReportUnrecognized) return;
    std::printf("[Z80 %lX] Unrecognized instruction: ED %02X at PC=%04X\n",
                static_cast<unsigned long>(cpu.Tag), bus.ReadMemory(uint16_t(at + 1)), at);
}

// DD ED or FD ED; at is the address of the index prefix.
template <class Bus> [[gnu::cold]] void ReportIndexEd(const Z80State& cpu, Bus& bus, bool iy, uint16_t at) {
    const unsigned op = bus.ReadMemory(uint16_t(at + 1));
    if (iy) {
        std::printf("Unrecognized instruction: FD %02X at PC=%04X\n", op, at);
    } else if (cpu.ReportUnrecognized) {
        std::printf("[Z80 %lX] Unrecognized instruction: DD %02X at PC=%04X\n",
                    static_cast<unsigned long>(cpu.Tag), op, at);
    }
}

// DD CB d op or FD CB d op not executed; at is the address of the index prefix.
template <class Bus> [[gnu::cold]] void ReportIndexCb(const Z80State& cpu, Bus& bus, bool iy, uint16_t at) {
    if (!cpu.ReportUnrecognized) return;
    const unsigned d = bus.ReadMemory(uint16_t(at + 2));
    const unsigned op = bus.ReadMemory(uint16_t(at + 3));
    std::printf(iy ? "[Z80 %lX] Unrecognized instruction: FD CB %02X %02X at PC=%04X\n"
                   : "[Z80 %lX] Unrecognized instruction: DD CB %02X %02X at PC=%04X\n",
                static_cast<unsigned long>(cpu.Tag), d, op, at);
}

} // namespace vokrel
