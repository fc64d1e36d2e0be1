#include "core/settings_change.h"

#include "cards/lpt_bridge.h"
#include "cards/sd_interface.h"
#include "core/device_time.h"
#include "core/machine.h"
#include "core/reset.h"
#include "platform/host.h"

#include <algorithm>
#include <mutex>

namespace vokrel {

namespace {

// Changes that show only after a reset. The two mode bits (GamerMode, GameCardMode) the guest
// reads as they stand.
// clang-format off
constexpr std::string_view ResetKeys[] = {
    // the ROM images, loaded at a reset
    "SysLowROMfile", "SysHighROMfile", "ExtROMfile", "CartROMfile", "SpecyROMfile", "SDiomemROM", "GameCardROM",
    // the slots, where the firmware looks for its cards after a reset
    "SDslotnum", "GameCardSlot",
    // the cards themselves: another board is another machine
    "SpectrumEmu", "SDcartridge", "SDinterfaceV21", "SDinterfaceLT", "SDLPT", "LPT_BaseAddr", "UseCartMem",
};
// clang-format on
// Changes to the bridge to a real board on the parallel port, which is set up with the port.
constexpr std::string_view BridgeKeys[] = {"SDLPT", "LPT_BaseAddr"};
// The GUI thread's own: it hands socket changes over with SdSocketsApply.
constexpr std::string_view SocketKeys[] = {"SDState0", "SDState1", "SDImage0", "SDImage1"};

bool Among(std::span<const std::string_view> keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A value as the setting would hold it, in the writer's form: "0x278" and "278" are one port.
std::string Normalised(const SettingEntry& entry, std::string_view value) {
    Settings scratch;
    const SettingsTableType table = SettingsTable(scratch);
    const SettingEntry* e = FindSetting(table, entry.key);
    StoreSetting(*e, value);
    return SettingValueText(*e);
}

bool IsPortAddress(std::string_view v) {
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.remove_prefix(2);
    return !v.empty() && v.size() <= 4 && std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

} // namespace

Settings SettingsInForce(Machine& m) {
    std::lock_guard lock(m.settingsMutex);
    return m.settings;
}

void StoreSettings(Settings& s, const SettingChanges& changes) {
    const SettingsTableType table = SettingsTable(s);
    for (const SettingChange& change : changes) {
        const SettingEntry* e = FindSetting(table, change.key);
        if (e != nullptr) StoreSetting(*e, change.value);
    }
}

SettingKeys ChangedKeys(const Settings& s, const SettingChanges& changes) {
    Settings now = s;
    const SettingsTableType table = SettingsTable(now);
    SettingKeys keys;
    for (const SettingChange& change : changes) {
        const SettingEntry* e = FindSetting(table, change.key);
        if (e != nullptr && e->type != SettingType::Include &&
            Normalised(*e, change.value) != SettingValueText(*e))
            keys.insert(change.key);
    }
    return keys;
}

std::string SettingsProblem(const Settings& s, const SettingChanges& changes, std::string& key) {
    Settings next = s;
    const SettingsTableType table = SettingsTable(next);
    for (const SettingChange& change : changes) {
        const SettingEntry* e = FindSetting(table, change.key);
        if (e == nullptr) continue;
        key = change.key;
        if (e->type == SettingType::Text && change.value.size() > std::get<TextSetting>(e->variable).limit) {
            return "Túl hosszú fájlnév (legfeljebb " +
                   std::to_string(std::get<TextSetting>(e->variable).limit) + " bájt):\n" + change.value;
        }
        if (e->type == SettingType::Hex && !IsPortAddress(change.value))
            return "Hibás portcím: " + change.value + "\n(egy legfeljebb négyjegyű hexadecimális szám kell)";
        StoreSetting(*e, change.value);
    }
    if (SlotFitted(next.SDslotnum) && next.SDslotnum == next.GameCardSlot) {
        key = "GameCardSlot";
        return "Az SD illesztő és a GameCard nem lehet egy slot-ban!";
    }
    key.clear();
    return {};
}

bool ApplySettings(Machine& m, const SettingChanges& changes) {
    // Only the keys changed are touched, and never the socket settings, which the GUI thread may be
    // writing meanwhile.
    const SettingsTableType table = SettingsTable(m.settings);
    bool changed = false, reset = false, bridge = false, gamer = false;
    for (const SettingChange& change : changes) {
        const SettingEntry* e = FindSetting(table, change.key);
        if (e == nullptr || e->type == SettingType::Include || Among(SocketKeys, e->key)) continue;
        const std::string value = Normalised(*e, change.value);
        if (value == SettingValueText(*e)) continue;
        if (!changed) MachineAboutToChange(m);
        changed = true;
        {
            std::lock_guard lock(m.settingsMutex);
            StoreSetting(*e, value);
        }
        reset = reset || Among(ResetKeys, e->key);
        bridge = bridge || Among(BridgeKeys, e->key);
        gamer = gamer || e->key == "GamerMode";
    }
    if (!changed) return false;
    if (bridge) {
        LptBridgeShutdown(m);
        if (m.settings.SDLPT) SD_InitLPT(m);
    }
    if (gamer) {
        m.sd.status =
            uint8_t((m.sd.status & ~SdStatusNotGamer) | (m.settings.GamerMode ? 0 : SdStatusNotGamer));
    }
    if (reset) ResetMachine(m);
    if (m.platform.host) m.platform.host->ShowStatus(reset ? SettingsAppliedResetNote : SettingsAppliedNote);
    return reset;
}

} // namespace vokrel
