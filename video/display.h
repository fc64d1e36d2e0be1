// Placeholder until the display model lands.
#pragma once

namespace vokrel {

struct Machine;

struct DisplayState {};

inline void PresentFrame(Machine&) {}

} // namespace vokrel
