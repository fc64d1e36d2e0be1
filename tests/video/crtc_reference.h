// The raster generator in its plainest form: one character clock at a time, every pixel through
// the eight decode tables and the palette registers, every register read where the hardware
// reads it. The production generator batches characters and packs pixels; the equivalence tests
// hold it to this one byte for byte.
#pragma once

#include <cstdint>

namespace vokrel {

struct Machine;

bool ReferenceCrtcRun(Machine& m, int32_t tstates, bool& cursorIrq, bool& vsync);

} // namespace vokrel
