#include "core/reset.h"

#include "core/device_time.h"
#include "core/image_loader.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/ports.h"
#include "platform/host.h"

#include <mutex>

namespace vokrel {

namespace {

// The slot a GameCard moves to when it shares the SD interface's slot.
int32_t NeighbourSlot(int32_t slot) {
    return slot < 3 ? slot + 1 : slot - 1;
}

void LoadCartridge(Machine& m) {
    const Settings& s = m.settings;
    if (s.SDcartridge) {
        SdCartRomLoad(m); // the CARTROM pages are the SD cartridge's then
        return;
    }
    m.PageTable[CARTROM] = nullptr;
    if (!s.CartROMfile.empty() && LoadRomFile(m, m.CartRom.data(), s.CartROMfile, 16384) > 0) {
        m.PageTable[CARTROM] = m.CartRom.data();
    }
}

} // namespace

void ResetMachine(Machine& m) {
    MachineAboutToChange(m); // the old registers' time is run out first
    Settings& s = m.settings;
    m.ResetRequested.store(false, std::memory_order_relaxed);
    m.InterruptPending = false;
    m.SpectrumTrap = false;

    CpuReset(m.cpu);

    // The system and extension ROMs are loaded whether or not a name is set: an empty name names
    // the start directory itself, which is reported as a file that cannot be opened.
    LoadRomFile(m, m.SysRom.data(), s.SysLowROMfile, 8192);
    LoadRomFile(m, m.SysRom.data() + 8192, s.SysHighROMfile, 8192);
    LoadRomFile(m, m.ExtRom.data(), s.ExtROMfile, 8192);
    LoadCartridge(m);
    if (s.SpectrumEmu && !s.SpecyROMfile.empty()) LoadRomFile(m, m.SpectrumRom.data(), s.SpecyROMfile, 16384);

    m.PortInputs.fill(0);
    m.PortLatches.fill(0);
    CrtcReset(m);
    KeyboardReset(m);
    KeyQueueClear(m);          // nothing typed before the reset reaches the restarted guest
    m.PortInputs[0x59] = 0xFF; // no interrupt outstanding
    m.PortInputs[0x5A] = 0xFF; // no card reported

    if (SlotFitted(s.SDslotnum)) SdIomemRomLoad(m, s.SDslotnum);
    if (SlotFitted(s.GameCardSlot)) {
        if (s.GameCardSlot == s.SDslotnum) {
            {
                std::lock_guard lock(m.settingsMutex);          // other threads may be reading the settings
                s.GameCardSlot = NeighbourSlot(s.GameCardSlot); // in memory only; never saved
            }
            m.platform.host->ShowMessage("A GameCard egy slot-ban volt az SD illesztővel!", "ResetMachine",
                                         MessageIcon::Information);
        }
        GameCardReset(m);
    }
    m.SpectrumToggle = false; // every reset leaves the machine in its own mode
}

} // namespace vokrel
