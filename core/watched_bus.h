// The bus the CPU sees while a watchpoint is armed: the machine's own (machine_bus.h), with each
// access looked up in the watchpoints' bitmaps. It is a separate instantiation of the CPU, used
// only by DebuggerPass while something is watched, so the machine's memory and port paths carry
// nothing for watchpoints otherwise.
#pragma once

#include "core/machine_bus.h"

namespace vokrel {

// A watched access: counts the hits of the watchpoints it matches and stops the machine after
// the instruction when one of them says so.
void WatchedAccess(Machine& m, uint8_t access, bool port, uint16_t address, uint8_t value);

struct WatchedBus {
    Machine& m;

    uint8_t ReadMemory(uint16_t address) {
        const uint8_t value = vokrel::ReadMemory(m, address);
        // An instruction's own bytes are fetched from PC, which has moved past them: not a data read.
        if (m.debugger.armed.readMap.Has(address) && address != uint16_t(m.cpu.PC - 1))
            WatchedAccess(m, AccessRead, false, address, value);
        return value;
    }
    void WriteMemory(uint16_t address, uint8_t value) {
        if (m.debugger.armed.writeMap.Has(address)) WatchedAccess(m, AccessWrite, false, address, value);
        vokrel::WriteMemory(m, address, value);
    }
    uint8_t ReadPort(uint16_t port) {
        const uint8_t value = vokrel::ReadPort(m, port);
        if (m.debugger.armed.portReadMap.Has(port & 0xFF)) WatchedAccess(m, AccessRead, true, port, value);
        return value;
    }
    void WritePort(uint16_t port, uint8_t value) {
        if (m.debugger.armed.portWriteMap.Has(port & 0xFF)) WatchedAccess(m, AccessWrite, true, port, value);
        vokrel::WritePort(m, port, value);
    }
    void CpuTrapHook(Z80State&) {}
    void NoTStates() { MachineBus{m}.NoTStates(); }
};

} // namespace vokrel
