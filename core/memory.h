// The guest's memory map: four 16 KB pages whose blocks are chosen afresh on every access from
// the paging latches (port 2 for the blocks, port 3 for the slot of the I/O-memory window), plus
// the two memory rules of the Spectrum card (ROM overlay, screen mirror). Every guest access,
// instruction fetches included, goes through ReadMemory/WriteMemory.
#pragma once

#include "cards/slot_dispatch.h"
#include "core/machine.h"

namespace vokrel {

void MemoryCreate(Machine& m);
void MemoryDestroy(Machine& m);

// Block of each page for selector values 0..3 (page 1 and 2 have one-bit selectors).
namespace paging {
constexpr PageId Page0[4] = {SYSROM, CARTROM, RAM_U0, RAM_U3};
constexpr PageId Page1[2] = {RAM_U1, RAM_VID};
constexpr PageId Page2[2] = {RAM_VID, RAM_U2};
constexpr PageId Page3[4] = {CARTROM, SYSROM, RAM_U3, EXTROM};
} // namespace paging

inline PageId PageOf(const Machine& m, uint16_t address) {
    const uint8_t p2 = m.PortLatches[2];
    switch (address >> 14) {
    case 0: return paging::Page0[(p2 >> 3) & 3];
    case 1: return paging::Page1[(p2 >> 2) & 1];
    case 2: return paging::Page2[(p2 >> 5) & 1];
    default: {
        const PageId id = paging::Page3[p2 >> 6];
        // The lower half of an EXTROM page 3 is the I/O-memory window of the slot in P3 bits 7..6.
        if (id == EXTROM && !(address & 0x2000)) return PageId(IOMEM0 + (m.PortLatches[3] >> 6));
        return id;
    }
    }
}

inline uint8_t ReadMemory(Machine& m, uint16_t address) {
    if (m.SpectrumActive && address < 0x4000) return m.SpectrumRom[address];
    const PageId id = PageOf(m, address);
    switch (id) {
    case EXTROM: return m.ExtRom[address & 0x1FFF];
    case CARTROM:
        if (m.settings.SDcartridge) return SdCartRead(m, address);
        break;
    case IOMEM0:
    case IOMEM1:
    case IOMEM2:
    case IOMEM3: return SlotIomemRead(m, id - IOMEM0, address & 0x1FFF);
    default: break;
    }
    const uint8_t* block = m.PageTable[id];
    return block ? block[address & 0x3FFF] : 0; // an unloaded cartridge reads 0
}

inline void WriteMemory(Machine& m, uint16_t address, uint8_t value) {
    if (m.SpectrumActive && address < 0x4000) return; // the overlay is read-only, and so is what it covers
    // The Spectrum screen mirror follows the card setting alone, whatever the mode or paging.
    if (m.settings.SpectrumEmu && (address & 0xE000) == 0x4000) m.SpectrumScreen[address & 0x1FFF] = value;
    const PageId id = PageOf(m, address);
    switch (id) {
    case CARTROM:
        if (m.settings.SDcartridge) SdCartWrite(m, address, value);
        return;
    case IOMEM0:
    case IOMEM1:
    case IOMEM2:
    case IOMEM3: SlotIomemWrite(m, id - IOMEM0, address & 0x1FFF, value); return;
    case SYSROM:
    case EXTROM: return;
    default: m.PageTable[id][address & 0x3FFF] = value; return;
    }
}

} // namespace vokrel
