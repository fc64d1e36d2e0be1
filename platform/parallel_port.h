// The host's parallel port as the SD interface bridge drives it: the data port and the control
// port of a standard (bidirectional) port, written and read one byte at a time. Linux reaches it
// through ppdev (platform/linux/ppdev.h); tests put a simulated adapter behind the same interface.
#pragma once

#include <cstdint>

namespace vokrel {

class ParallelPort {
public:
    virtual ~ParallelPort() = default;
    virtual void WriteData(uint8_t value) = 0;
    // The control register as a standard port has it; bit 5 set turns the data lines to input.
    virtual void WriteControl(uint8_t value) = 0;
    virtual uint8_t ReadData() = 0;
};

} // namespace vokrel
