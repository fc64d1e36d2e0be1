// Placeholder until the raster generator lands: no frame ever ends.
#pragma once

#include <cstdint>

namespace vokrel {

struct Machine;

struct CrtcState {
    int32_t TickBudget = 0;
    int32_t Stage = 0;
};

inline void CrtcReset(Machine&) {}

// Advances the raster generator; returns frameDone.
inline bool CrtcRun(Machine&, int32_t, bool& cursorIrq, bool& vsync) {
    cursorIrq = false;
    vsync = false;
    return false;
}

} // namespace vokrel
