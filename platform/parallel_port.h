// The host's parallel port as the SD interface bridge drives it: the data port and the control
// port of a standard (bidirectional) port, written and read one byte at a time. On Linux the port
// is reached through ppdev (/dev/parportN), which needs no root rights (membership of the group
// that owns the device is enough) and no extra driver. Tests put a simulated adapter behind the
// same interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vokrel {

class ParallelPort {
public:
    virtual ~ParallelPort() = default;
    virtual void WriteData(uint8_t value) = 0;
    // The control register as a standard port has it; bit 5 set turns the data lines to input.
    virtual void WriteControl(uint8_t value) = 0;
    virtual uint8_t ReadData() = 0;
};

// Number N of the /proc/sys/dev/parport/parportN whose base-addr starts with `baseAddress`,
// or -1 when no port has that base.
int32_t FindParallelPortByBase(int32_t baseAddress, std::string_view procRoot = "/proc/sys/dev/parport");

// Opens and claims the ppdev port with the given I/O base address; null when there is none or
// it cannot be opened or claimed.
std::unique_ptr<ParallelPort> OpenParallelPort(int32_t baseAddress,
                                               std::string_view procRoot = "/proc/sys/dev/parport",
                                               std::string_view deviceDirectory = "/dev");

} // namespace vokrel
