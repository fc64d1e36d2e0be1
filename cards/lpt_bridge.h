// The bridge to a real SD cartridge on an adapter at the host's parallel port. Each guest access
// that reaches it becomes one cycle on the cartridge's 16-bit bus, strobed through the adapter's
// registers by programmed I/O on the port's data and control lines, with the adapter's fixed
// microsecond waits (a read cycle busy-waits 42 µs, a write cycle 50 µs, on the emulation thread).
#pragma once

#include "platform/parallel_port.h"

#include <cstdint>
#include <memory>

namespace vokrel {

struct Machine;

struct LptBridge {
    // Where the cycles go: the platform's port when one is given, else the ppdev port SD_InitLPT
    // opened. Null when neither is there: writes go nowhere and the data port reads 0xFF, the
    // level of undriven lines.
    ParallelPort* port = nullptr;
    std::unique_ptr<ParallelPort> owned;
};

// Brings the port up at emulation start (only with SDLPT). When it cannot be had the user is
// told, and the cycles are still made.
void SD_InitLPT(Machine& m);
void LptBridgeShutdown(Machine& m);

// One cycle on the cartridge bus; `address` is a cartridge page offset or 0xFC00 + register.
uint8_t LptBusRead(Machine& m, uint16_t address);
void LptBusWrite(Machine& m, uint16_t address, uint8_t value);

// Selects adapter register `number` with an index strobe and writes `value` to it with a data
// strobe.
void LptAdapterWrite(Machine& m, uint8_t number, uint8_t value);

} // namespace vokrel
