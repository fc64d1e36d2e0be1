// The parallel port on Linux: ppdev (/dev/parportN), which needs no root rights (membership of the
// group that owns the device is enough) and no extra driver. Ports are found by their I/O base
// address, as the settings name them.
#pragma once

#include "platform/parallel_port.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace vokrel {

// Number N of the /proc/sys/dev/parport/parportN whose base-addr starts with `baseAddress`,
// or -1 when no port has that base.
int32_t FindParallelPortByBase(int32_t baseAddress, std::string_view procRoot = "/proc/sys/dev/parport");

// Opens and claims the ppdev port with the given I/O base address; null when there is none or
// it cannot be opened or claimed.
std::unique_ptr<ParallelPort> OpenParallelPort(int32_t baseAddress,
                                               std::string_view procRoot = "/proc/sys/dev/parport",
                                               std::string_view deviceDirectory = "/dev");

} // namespace vokrel
