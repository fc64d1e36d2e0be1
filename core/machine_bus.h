// The bus the CPU sees inside the machine: memory and ports through the memory and port maps.
#pragma once

#include "core/memory.h"
#include "core/ports.h"

namespace vokrel {

struct MachineBus {
    Machine& m;

    uint8_t ReadMemory(uint16_t address) { return vokrel::ReadMemory(m, address); }
    void WriteMemory(uint16_t address, uint8_t value) { vokrel::WriteMemory(m, address, value); }
    uint8_t ReadPort(uint16_t port) { return vokrel::ReadPort(m, port); }
    void WritePort(uint16_t port, uint8_t value) { vokrel::WritePort(m, port, value); }
    void CpuTrapHook(Z80State&) {} // ED FE: nothing here intercepts it
    // An instruction of no T-states is an event: the devices run for it all the same.
    void NoTStates() {
        m.DeviceEventAt = 0;
        m.PictureSoundEventAt = 0;
    }
};

// The bus of the loop's plain pass, which runs only while Spectrum mode is off: memory through the
// tables without looking at the mode.
struct PlainPassBus : MachineBus {
    uint8_t ReadMemory(uint16_t address) { return ReadMemoryOutsideSpectrum(m, address); }
    void WriteMemory(uint16_t address, uint8_t value) { WriteMemoryOutsideSpectrum(m, address, value); }
    // A HALT ends the pass at the mouse's event path, where the loop looks whether the halted
    // passes that follow can be skipped.
    void Halted() { m.DeviceEventAt = 0; }
};

} // namespace vokrel
