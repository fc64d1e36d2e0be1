// The Z80 core: the register record, reset, one-instruction step and interrupt acceptance.
//
// The core is generic over its bus. A bus is any type with these members, called once per byte
// moved, in the order the instruction moves them:
//
//   uint8_t ReadMemory(uint16_t address);
//   void    WriteMemory(uint16_t address, uint8_t value);
//   uint8_t ReadPort(uint16_t port);             // the full 16-bit port address
//   void    WritePort(uint16_t port, uint8_t value);
//   void    CpuTrapHook(Z80State& cpu);          // opcode ED FE
//
// CpuStep and CpuInterrupt are templates over the bus so that each caller (the machine, the CP/M
// runner, tests) gets its accesses inlined with no cost per access.
#pragma once

#include <cstdint>

namespace vokrel {

// IFF bits, as the debugger shows them.
constexpr uint8_t IFF1 = 0x01;    // maskable interrupts accepted
constexpr uint8_t IM1Bit = 0x02;  // interrupt mode 1
constexpr uint8_t IM2Bit = 0x04;  // interrupt mode 2 (neither: mode 0)
constexpr uint8_t IFF2 = 0x08;    // keeps the enable state across the non-maskable entry
constexpr uint8_t HaltBit = 0x80; // HALT executed, waiting for an interrupt

// Flag bits of F.
constexpr uint8_t CF = 0x01;
constexpr uint8_t NF = 0x02;
constexpr uint8_t PF = 0x04;
constexpr uint8_t HF = 0x10;
constexpr uint8_t ZF = 0x40;
constexpr uint8_t SF = 0x80;

// CpuInterrupt code that asks for the non-maskable entry (a 16-bit -3).
constexpr uint16_t NonMaskableCode = 0xFFFD;

struct Z80State {
    uint16_t AF, BC, DE, HL, IX, IY, PC, SP;
    uint16_t AltAF, AltBC, AltDE, AltHL;
    uint8_t IFF;
    uint8_t I;
    uint8_t R;                  // only the low 7 bits survive a step
    int32_t TStateAdjust;       // scratch of the current step: minus the taken-branch extras
    uint8_t ReportUnrecognized; // non-zero: unrecognised opcodes are reported on stdout
    uint32_t Tag;               // printed at the head of those reports
};

void CpuReset(Z80State& cpu);

// Executes exactly one instruction (one iteration of a repeating block instruction) and returns
// its duration in T-states, never negative.
template <class Bus> int32_t CpuStep(Z80State& cpu, Bus& bus);

// Offers an interrupt: code is the byte on the data bus (0x00..0xFF) or NonMaskableCode.
// Costs no T-states.
template <class Bus> void CpuInterrupt(Z80State& cpu, Bus& bus, uint16_t code);

} // namespace vokrel

#include "cpu/z80_exec.h"
