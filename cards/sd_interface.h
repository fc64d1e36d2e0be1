// Placeholder until the SD interface board lands: the board answers nothing.
#pragma once

#include <cstdint>

namespace vokrel {

struct Machine;

struct SdInterface {};

inline void SdInterfaceCreate(Machine&) {}
inline void SdInterfaceDestroy(Machine&) {}
inline uint8_t SdIomemRead(Machine&, uint16_t) { return 0; }
inline void SdIomemWrite(Machine&, uint16_t, uint8_t) {}
inline uint8_t SdCartRead(Machine&, uint16_t) { return 0; }
inline void SdCartWrite(Machine&, uint16_t, uint8_t) {}
inline uint8_t SdRegisterRead(Machine&, uint16_t) { return 0; }
inline void SdRegisterWrite(Machine&, uint16_t, uint8_t) {}
inline void SdCartRomLoad(Machine&) {}
inline void SdIomemRomLoad(Machine&, int32_t) {}
// The ROM page of the I/O-memory window, bits 4..6 of the ROM bank latch (the debugger's
// breakpoint filter reads it).
inline int32_t SdRomPage(const Machine&) { return 0; }

} // namespace vokrel
