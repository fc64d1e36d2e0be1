// A flat 64 KB bus for CPU tests that records every memory and port access in order, and a
// fixture that loads code, sets registers and steps the core.
#pragma once

#include "cpu/z80.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vokrel::test {

struct Access {
    enum Kind : char { Read = 'r', Write = 'w', In = 'i', Out = 'o' } kind;
    uint16_t address;
    uint8_t value;
    bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Access& a) {
    return os << char(a.kind) << std::hex << " " << a.address << "=" << unsigned(a.value) << std::dec;
}

struct RecordingBus {
    std::array<uint8_t, 65536> memory{};
    uint8_t portInput = 0xFF; // what every port read returns
    std::vector<Access> log;
    int trapCalls = 0;

    uint8_t ReadMemory(uint16_t address) {
        log.push_back({Access::Read, address, memory[address]});
        return memory[address];
    }
    void WriteMemory(uint16_t address, uint8_t value) {
        log.push_back({Access::Write, address, value});
        memory[address] = value;
    }
    uint8_t ReadPort(uint16_t port) {
        log.push_back({Access::In, port, portInput});
        return portInput;
    }
    void WritePort(uint16_t port, uint8_t value) { log.push_back({Access::Out, port, value}); }
    void CpuTrapHook(Z80State&) { ++trapCalls; }

    // The accesses other than the reads of memory, e.g. to check writes and port traffic alone.
    std::vector<Access> WritesAndPorts() const {
        std::vector<Access> out;
        for (const Access& a : log)
            if (a.kind != Access::Read) out.push_back(a);
        return out;
    }
};

class CpuTest : public ::testing::Test {
protected:
    Z80State cpu{};
    RecordingBus bus;

    void SetUp() override { CpuReset(cpu); }

    // Places code at address and points PC at it.
    void Load(uint16_t address, std::initializer_list<uint8_t> code) {
        for (uint8_t byte : code) bus.memory[address++] = byte;
    }
    void LoadAtPc(uint16_t address, std::initializer_list<uint8_t> code) {
        Load(address, code);
        cpu.PC = address;
    }
    int32_t Step() {
        bus.log.clear();
        return CpuStep(cpu, bus);
    }
};

} // namespace vokrel::test

namespace vokrel::test {

// A register of the record, byte or pair, by name, for the case tables.
enum class Reg { A, F, B, C, D, E, H, L, AF, BC, DE, HL, IX, IY, SP, I, R, IFF };

inline uint16_t Get(const Z80State& c, Reg r) {
    switch (r) {
    case Reg::A: return c.AF >> 8;
    case Reg::F: return c.AF & 0xFF;
    case Reg::B: return c.BC >> 8;
    case Reg::C: return c.BC & 0xFF;
    case Reg::D: return c.DE >> 8;
    case Reg::E: return c.DE & 0xFF;
    case Reg::H: return c.HL >> 8;
    case Reg::L: return c.HL & 0xFF;
    case Reg::AF: return c.AF;
    case Reg::BC: return c.BC;
    case Reg::DE: return c.DE;
    case Reg::HL: return c.HL;
    case Reg::IX: return c.IX;
    case Reg::IY: return c.IY;
    case Reg::SP: return c.SP;
    case Reg::I: return c.I;
    case Reg::R: return c.R;
    case Reg::IFF: return c.IFF;
    }
    return 0;
}

inline void Set(Z80State& c, Reg r, uint16_t v) {
    const auto high = [](uint16_t& p, uint16_t b) { p = uint16_t((p & 0x00FF) | b << 8); };
    const auto low = [](uint16_t& p, uint16_t b) { p = uint16_t((p & 0xFF00) | (b & 0xFF)); };
    switch (r) {
    case Reg::A: high(c.AF, v); break;
    case Reg::F: low(c.AF, v); break;
    case Reg::B: high(c.BC, v); break;
    case Reg::C: low(c.BC, v); break;
    case Reg::D: high(c.DE, v); break;
    case Reg::E: low(c.DE, v); break;
    case Reg::H: high(c.HL, v); break;
    case Reg::L: low(c.HL, v); break;
    case Reg::AF: c.AF = v; break;
    case Reg::BC: c.BC = v; break;
    case Reg::DE: c.DE = v; break;
    case Reg::HL: c.HL = v; break;
    case Reg::IX: c.IX = v; break;
    case Reg::IY: c.IY = v; break;
    case Reg::SP: c.SP = v; break;
    case Reg::I: c.I = uint8_t(v); break;
    case Reg::R: c.R = uint8_t(v); break;
    case Reg::IFF: c.IFF = uint8_t(v); break;
    }
}

inline const char* Name(Reg r) {
    static const char* const names[] = {"A",  "F",  "B",  "C",  "D",  "E",  "H", "L", "AF",
                                        "BC", "DE", "HL", "IX", "IY", "SP", "I", "R", "IFF"};
    return names[int(r)];
}

struct RegValue {
    Reg reg;
    uint16_t value;
};
struct MemValue {
    uint16_t address;
    uint8_t value;
};

// One instruction run from a known state: code at 0x8000, registers and memory set before, the
// registers and memory expected after (registers not named must keep their values), the
// T-states and the PC afterwards (0: just past the code).
struct InstructionCase {
    const char* what;
    std::vector<uint8_t> code;
    std::vector<RegValue> before;
    std::vector<RegValue> after;
    int32_t tstates;
    uint16_t pc = 0;
    std::vector<MemValue> memoryBefore = {};
    std::vector<MemValue> memoryAfter = {};
};

inline void ExpectSameState(const Z80State& a, const Z80State& b) {
    EXPECT_EQ(a.AF, b.AF);
    EXPECT_EQ(a.BC, b.BC);
    EXPECT_EQ(a.DE, b.DE);
    EXPECT_EQ(a.HL, b.HL);
    EXPECT_EQ(a.IX, b.IX);
    EXPECT_EQ(a.IY, b.IY);
    EXPECT_EQ(a.PC, b.PC);
    EXPECT_EQ(a.SP, b.SP);
    EXPECT_EQ(a.AltAF, b.AltAF);
    EXPECT_EQ(a.AltBC, b.AltBC);
    EXPECT_EQ(a.AltDE, b.AltDE);
    EXPECT_EQ(a.AltHL, b.AltHL);
    EXPECT_EQ(a.IFF, b.IFF);
    EXPECT_EQ(a.I, b.I);
    EXPECT_EQ(a.R, b.R);
}

constexpr uint16_t CaseOrigin = 0x8000;

// Runs every case on a fresh core and reports each mismatch with the case's name.
inline void RunCases(const std::vector<InstructionCase>& cases) {
    constexpr Reg Checked[] = {Reg::AF, Reg::BC, Reg::DE, Reg::HL, Reg::IX,
                               Reg::IY, Reg::SP, Reg::I,  Reg::IFF};
    for (const InstructionCase& k : cases) {
        SCOPED_TRACE(k.what);
        Z80State cpu{};
        CpuReset(cpu);
        // Distinct values, so that a register the instruction must not touch shows if it does.
        cpu.BC = 0x0102;
        cpu.DE = 0x0304;
        cpu.HL = 0x0506;
        cpu.IX = 0x0708;
        cpu.IY = 0x090A;
        RecordingBus bus;
        for (size_t i = 0; i < k.code.size(); ++i) bus.memory[CaseOrigin + i] = k.code[i];
        for (const MemValue& m : k.memoryBefore) bus.memory[m.address] = m.value;
        for (const RegValue& r : k.before) Set(cpu, r.reg, r.value);
        cpu.PC = CaseOrigin;

        Z80State expected = cpu;
        for (const RegValue& r : k.after) Set(expected, r.reg, r.value);
        const int32_t tstates = CpuStep(cpu, bus);

        EXPECT_EQ(tstates, k.tstates);
        EXPECT_EQ(cpu.PC, k.pc ? k.pc : uint16_t(CaseOrigin + k.code.size()));
        for (Reg r : Checked) EXPECT_EQ(Get(cpu, r), Get(expected, r)) << Name(r);
        for (const MemValue& m : k.memoryAfter)
            EXPECT_EQ(bus.memory[m.address], m.value) << std::hex << m.address;
    }
}

} // namespace vokrel::test
