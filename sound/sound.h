// Placeholder until the tone generator lands.
#pragma once

#include <cstdint>

namespace vokrel {

struct Machine;

struct SoundState {};

inline void Sound_Create(Machine&) {}
inline void SoundClose(Machine&) {}
// Advances the tone generator; returns soundIrq.
inline bool SoundRun(Machine&, int32_t) { return false; }

} // namespace vokrel
