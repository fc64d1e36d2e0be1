// The guest's memory map: four 16 KB pages whose blocks are chosen afresh on every access from
// the paging latches (port 2 for the blocks, port 3 for the slot of the I/O-memory window), plus
// the two memory rules of the Spectrum card (ROM overlay, screen mirror). Every guest access,
// instruction fetches included, goes through ReadMemory/WriteMemory, or, in the loop's plain pass
// (Spectrum mode off), through their ...OutsideSpectrum forms.
#pragma once

#include "core/device_time.h"
#include "core/machine.h"

namespace vokrel {

// MemoryCreate clears the memory and fills PageTable, ReadTable and WriteTable.
void MemoryCreate(Machine& m);
void MemoryDestroy(Machine& m);

// The block each page shows for each value of its selector in P2 (pages 1 and 2 have one-bit
// selectors, so their upper two entries are never chosen).
namespace paging {
constexpr PageId Blocks[4][4] = {
    // selector:  0        1        2        3
    {SYSROM, CARTROM, RAM_U0, RAM_U3},  // page 0: P2 bits 4..3
    {RAM_U1, RAM_VID, RAM_U1, RAM_VID}, // page 1: P2 bit 2
    {RAM_VID, RAM_U2, RAM_VID, RAM_U2}, // page 2: P2 bit 5
    {CARTROM, SYSROM, RAM_U3, EXTROM},  // page 3: P2 bits 7..6
};
constexpr uint8_t SelectorShift[4] = {3, 2, 5, 6};

// The page of an address. The shift is done on 32 bits: GCC otherwise shifts the 16-bit value and
// widens the result again, two instructions more on every access.
inline unsigned PageIndex(uint16_t address) {
    uint32_t wide = address;
#if defined(__GNUC__) && !defined(__clang__)
    asm("" : "+r"(wide)); // an opaque copy, already zero-extended
#endif
    return wide >> 14;
}

// The block of the page, before the I/O-memory window takes the lower half of an EXTROM page 3.
inline PageId BlockOf(const Machine& m, uint16_t address) {
    const unsigned page = address >> 14;
    return Blocks[page][(m.PortLatches[2] >> SelectorShift[page]) & 3];
}
} // namespace paging

inline PageId PageOf(const Machine& m, uint16_t address) {
    const PageId id = paging::BlockOf(m, address);
    // The lower half of an EXTROM page 3 is the I/O-memory window of the slot in P3 bits 7..6.
    if (id == EXTROM && !(address & 0x2000)) return PageId(IOMEM0 + (m.PortLatches[3] >> 6));
    return id;
}

// The accesses that are not plain RAM or system ROM: the Spectrum overlay, the extension ROM, the
// cartridge page and the slot windows.
uint8_t ReadMemorySlow(Machine& m, uint16_t address);

// What a read of `address` would give, without the side effects a read of a card register has (or
// the bus cycle a board on the parallel port would see): such registers read 0xFF. The debugger's
// copy of the address space for the hex view is made this way.
uint8_t PeekMemory(const Machine& m, uint16_t address);
void WriteMemorySlow(Machine& m, uint16_t address, uint8_t value);

// The debugger's write: as the guest's (RAM, video RAM, the cards), except that a ROM block shown
// at the address (system, extension, a loaded cartridge image, the Spectrum ROM overlay) takes the
// byte too, until the next reset loads the image again.
void PokeMemory(Machine& m, uint16_t address, uint8_t value);

// The reads and writes of the loop's plain pass, which runs only while Spectrum mode is off (its
// switch, and the mode itself, keep the attention word raised): a table load and the byte, with
// everything else the long way.
inline uint8_t ReadMemoryOutsideSpectrum(Machine& m, uint16_t address) {
    const uintptr_t base = m.ReadTable[m.PortLatches[2]][paging::PageIndex(address)];
    if (base) [[likely]]
        return *reinterpret_cast<const uint8_t*>(base + address);
    return ReadMemorySlow(m, address);
}

// A write outside Spectrum mode that the write table does not take: video RAM, or the long way.
void WriteMemoryBeyondTable(Machine& m, uint16_t address, uint8_t value);

inline void WriteMemoryOutsideSpectrum(Machine& m, uint16_t address, uint8_t value) {
    const uintptr_t base = m.WriteTable[m.PortLatches[2]][paging::PageIndex(address)];
    // With the Spectrum card set up, its screen mirror takes writes whatever the mode.
    if (base && !m.settings.SpectrumEmu) [[likely]] {
        *reinterpret_cast<uint8_t*>(base + address) = value;
        return;
    }
    WriteMemoryBeyondTable(m, address, value);
}

inline uint8_t ReadMemory(Machine& m, uint16_t address) {
    if (!m.SpectrumActive) [[likely]]
        return ReadMemoryOutsideSpectrum(m, address);
    return ReadMemorySlow(m, address);
}

inline void WriteMemory(Machine& m, uint16_t address, uint8_t value) {
    if (!m.SpectrumActive) [[likely]]
        return WriteMemoryOutsideSpectrum(m, address, value);
    WriteMemorySlow(m, address, value);
}

} // namespace vokrel
