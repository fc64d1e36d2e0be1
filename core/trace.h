// The trace: one line per instruction, written by the emulation thread before the instruction
// runs, through a large stdio buffer (a write to the file every 1 MiB or so, not per line):
//
//   0100  21 00 40     LD HL,4000h      AF=0044 BC=0000 DE=0000 HL=0000 IX=0000 IY=0000 SP=FFFE T=12345
//
// the address, the instruction's bytes, its text, the registers as they are before it runs and
// the guest time in T-states since the emulation started. Memory is read without side effects.
#pragma once

#include <cstdint>
#include <string>

namespace vokrel {

struct Machine;
struct Z80State;

// Writes the line of the instruction at PC to the open trace; ends the trace after its last line.
void TraceInstruction(Machine& m);

// The registers on one line, as the runner prints them at a breakpoint:
// "PC=0100 AF=0044 BC=0000 DE=0000 HL=0000 IX=0000 IY=0000 SP=FFFE AF'=0000 BC'=0000 DE'=0000
// HL'=0000 I=00 R=12 IFF=07".
std::string RegisterLine(const Z80State& cpu);

} // namespace vokrel
