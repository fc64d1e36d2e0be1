// Placeholder until the PS/2 mouse lands.
#pragma once

#include <cstdint>

namespace vokrel {

struct Machine;

struct MouseState {};

inline void MouseReset(Machine&) {}
inline void MouseRun(Machine&, int32_t) {}

} // namespace vokrel
