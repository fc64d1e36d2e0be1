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

// The bus of the loop's plain passes, which run only while Spectrum mode is off: memory through the
// rows of the paging tables for the paging latch, without looking at the mode. Only a port write
// changes the latch within those passes; the rows are looked up again after each.
struct PlainPassBus : MachineBus {
    const uintptr_t* readRow = ReadRow(m);
    const uintptr_t* writeRow = WriteRow(m);

    // With the Spectrum card set up, its screen mirror takes writes whatever the mode: every write
    // goes the long way.
    static const uintptr_t* WriteRow(const Machine& m) {
        static constexpr uintptr_t LongWay[4] = {};
        return m.settings.SpectrumEmu ? LongWay : m.WriteTable[m.PortLatches[2]].data();
    }
    static const uintptr_t* ReadRow(const Machine& m) { return m.ReadTable[m.PortLatches[2]].data(); }

    uint8_t ReadMemory(uint16_t address) {
        const uintptr_t base = readRow[paging::PageIndex(address)];
        if (base) [[likely]]
            return *reinterpret_cast<const uint8_t*>(base + address);
        return ReadMemorySlow(m, address);
    }
    void WriteMemory(uint16_t address, uint8_t value) {
        const uintptr_t base = writeRow[paging::PageIndex(address)];
        if (base) [[likely]] {
            *reinterpret_cast<uint8_t*>(base + address) = value;
            return;
        }
        WriteMemoryBeyondTable(m, address, value);
    }
    void WritePort(uint16_t port, uint8_t value) {
        vokrel::WritePort(m, port, value);
        readRow = ReadRow(m);
        writeRow = WriteRow(m);
    }
    // A HALT ends the pass at the mouse's event path, where the loop looks whether the halted
    // passes that follow can be skipped.
    void Halted() { m.DeviceEventAt = 0; }
};

} // namespace vokrel
