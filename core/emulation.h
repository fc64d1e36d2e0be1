// The emulation loop: start and stop sequences around the emulation thread, the per-instruction
// pass, the machine's interrupt request line and real-time pacing at frame ends.
#pragma once

#include <cstdint>

namespace vokrel {

struct Machine;

// Busy-waits on the host counter (bus timing of the parallel-port bridge). 0 or less returns at once.
void DelayMicroseconds(Machine& m, int32_t microseconds);

} // namespace vokrel
