#include "core/memory.h"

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
}

void MemoryDestroy(Machine& m) {
    m.PageTable.fill(nullptr);
}

} // namespace vokrel
