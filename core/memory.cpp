#include "core/memory.h"

#include "cards/slot_dispatch.h"

#include <type_traits>

namespace vokrel {

void MemoryCreate(Machine& m) {
    m.MainRam.fill(0);
    m.VideoRam.fill(0);
    // ROM areas hold nothing defined until an image is loaded; zeros are as good as anything.
    m.SysRom.fill(0);
    m.ExtRom.fill(0);
    m.CartRom.fill(0);
    m.SpectrumRom.fill(0);
    m.SpectrumScreen.fill(0);
    m.PortInputs.fill(0);
    m.PortLatches.fill(0);

    m.PageTable.fill(nullptr);
    m.PageTable[RAM_U0] = m.MainRam.data() + 0x0000;
    m.PageTable[RAM_U1] = m.MainRam.data() + 0x4000;
    m.PageTable[RAM_U2] = m.MainRam.data() + 0x8000;
    m.PageTable[RAM_U3] = m.MainRam.data() + 0xC000;
    m.PageTable[RAM_VID] = m.VideoRam.data();
    m.PageTable[SYSROM] = m.SysRom.data();
    m.PageTable[EXTROM] = m.ExtRom.data();
    // CARTROM is set by every reset; the I/O-memory windows are served by the cards.

    for (unsigned latch = 0; latch < m.ReadTable.size(); ++latch) {
        for (unsigned page = 0; page < 4; ++page) {
            const PageId id = paging::Blocks[page][(latch >> paging::SelectorShift[page]) & 3];
            // Offset by the page's guest address (unsigned arithmetic: it wraps below the block).
            const uintptr_t base = reinterpret_cast<uintptr_t>(m.PageTable[id]) - page * 0x4000u;
            m.ReadTable[latch][page] = id <= SYSROM ? base : 0;
            m.WriteTable[latch][page] = id <= RAM_U3 ? base : 0;
        }
    }
}

void MemoryDestroy(Machine& m) {
    m.PageTable.fill(nullptr);
    m.ReadTable = {};
    m.WriteTable = {};
}

namespace {

// A read through the memory map as the CPU makes it, or (Look) a look without side effects: the
// two differ only in the SD cartridge's register window, whose reads clock the SPI port.
template <bool Look>
uint8_t ReadThroughMap(std::conditional_t<Look, const Machine&, Machine&> m, uint16_t address) {
    if (m.SpectrumActive && address < 0x4000) return m.SpectrumRom[address];
    const PageId id = PageOf(m, address);
    switch (id) {
    case EXTROM: return m.ExtRom[address & 0x1FFF];
    case CARTROM:
        if (!m.settings.SDcartridge) break;
        if constexpr (Look) {
            return SdCartPeek(m, address);
        } else {
            return SdCartRead(m, address);
        }
    case IOMEM0:
    case IOMEM1:
    case IOMEM2:
    case IOMEM3: return SlotIomemRead(m, id - IOMEM0, address & 0x1FFF);
    default: break;
    }
    const uint8_t* block = m.PageTable[id];
    return block ? block[address & 0x3FFF] : 0; // an unloaded cartridge reads 0
}

} // namespace

uint8_t ReadMemorySlow(Machine& m, uint16_t address) {
    return ReadThroughMap<false>(m, address);
}

uint8_t PeekMemory(const Machine& m, uint16_t address) {
    return ReadThroughMap<true>(m, address);
}

void PokeMemory(Machine& m, uint16_t address, uint8_t value) {
    if (m.SpectrumActive && address < 0x4000) {
        m.SpectrumRom[address] = value;
        return;
    }
    switch (PageOf(m, address)) {
    case SYSROM: m.SysRom[address & 0x3FFF] = value; return;
    case EXTROM: m.ExtRom[address & 0x1FFF] = value; return;
    case CARTROM:
        if (!m.settings.SDcartridge) {
            if (m.PageTable[CARTROM]) m.CartRom[address & 0x3FFF] = value;
            return;
        }
        break;
    default: break;
    }
    WriteMemory(m, address, value);
}

void WriteMemoryBeyondTable(Machine& m, uint16_t address, uint8_t value) {
    if (paging::BlockOf(m, address) == RAM_VID && !m.settings.SpectrumEmu) {
        VideoRamAboutToChange(m, address & 0x3FFF); // the raster generator reads video RAM
        m.VideoRam[address & 0x3FFF] = value;
        return;
    }
    WriteMemorySlow(m, address, value);
}

void WriteMemorySlow(Machine& m, uint16_t address, uint8_t value) {
    if (m.SpectrumActive && address < 0x4000) return; // the overlay is read-only, and so is what it covers
    const PageId id = PageOf(m, address);
    // The raster generator reads video RAM and the Spectrum screen.
    const bool mirrored = m.settings.SpectrumEmu && (address & 0xE000) == 0x4000;
    if (mirrored || id == RAM_VID) PictureAboutToChange(m);
    // The Spectrum screen mirror follows the card setting alone, whatever the mode or paging.
    if (mirrored) m.SpectrumScreen[address & 0x1FFF] = value;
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
