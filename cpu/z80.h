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
// and may have
//
//   void    NoTStates();                         // the instruction being executed counts 0
//   void    Halted();                            // the instruction being executed is a HALT
//
// CpuStep and CpuInterrupt are templates over the bus so that each caller (the machine, the CP/M
// runner, tests) gets its accesses inlined with no cost per access.
//
// Where the rest lives: z80_state.h (the record), z80_tables.h (durations, flag and DAA tables),
// z80_alu.h (flag-building operations), z80_exec.h (step, interrupts, unprefixed and DD/FD
// opcodes), z80_cb.h and z80_ed.h (the CB and ED levels), disassembler.h with mnemonics.h.
#pragma once

#include "cpu/z80_state.h"

namespace vokrel {

void CpuReset(Z80State& cpu);

// Executes exactly one instruction (one iteration of a repeating block instruction) and returns
// its duration in T-states, never negative. Inlined into every caller.
template <class Bus> [[gnu::always_inline]] inline int32_t CpuStep(Z80State& cpu, Bus& bus);

// Offers an interrupt: code is the byte on the data bus (0x00..0xFF) or NonMaskableCode.
// Costs no T-states.
template <class Bus> void CpuInterrupt(Z80State& cpu, Bus& bus, uint16_t code);

} // namespace vokrel

#include "cpu/z80_exec.h"
