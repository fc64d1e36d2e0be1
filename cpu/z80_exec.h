// Placeholder until the instruction set lands: every step is a 4 T-state no-operation.
#pragma once

namespace vokrel {

inline void CpuReset(Z80State& cpu) {
    const uint8_t report = cpu.ReportUnrecognized;
    const uint32_t tag = cpu.Tag;
    cpu = Z80State{};
    cpu.SP = 0xF000;
    cpu.ReportUnrecognized = report;
    cpu.Tag = tag;
}

template <class Bus> int32_t CpuStep(Z80State& cpu, Bus& bus) {
    bus.ReadMemory(cpu.PC++);
    cpu.R = uint8_t((cpu.R + 1) & 0x7F);
    return 4;
}

template <class Bus> void CpuInterrupt(Z80State& cpu, Bus&, uint16_t) {
    cpu.R = uint8_t((cpu.R + 1) & 0x7F);
}

} // namespace vokrel
