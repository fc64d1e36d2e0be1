// Settings changed while the machine runs. The settings dialogs (the desktop's and the page's)
// hand over what the user chose as changes, each a key and its value as emu.ini holds it; the
// emulation thread takes them between two instructions and resets the machine once where a change
// shows only after a reset.
//
// The emulation thread changes the settings only under Machine::settingsMutex (a reset moving the
// GameCard, changes applied here); other threads copy them under it (SettingsInForce). The four
// socket settings are the GUI thread's alone: the emulation thread never touches them.
#pragma once

#include "core/settings.h"
#include "core/settings_file.h"

#include <string>
#include <vector>

namespace vokrel {

struct Machine;

struct SettingChange {
    std::string key;
    std::string value; // as an emu.ini line gives it: "TRUE", "2", "0x0378", a file name
};
using SettingChanges = std::vector<SettingChange>;

// A copy of the machine's settings as they stand, for any thread but the emulation thread.
Settings SettingsInForce(Machine& m);

// Stores the changes into `s` as the reader stores values; unknown keys are ignored.
void StoreSettings(Settings& s, const SettingChanges& changes);

// The keys whose values the changes make differ from those of `s`.
SettingKeys ChangedKeys(const Settings& s, const SettingChanges& changes);

// Why the changes cannot be made, as the message that says so (and the key it is about, in
// `key`); empty when they can. Refused: a file name longer than its setting holds, a port address
// that is no hexadecimal number of one to four digits, the SD interface and the GameCard in one
// slot.
std::string SettingsProblem(const Settings& s, const SettingChanges& changes, std::string& key);

// The emulation thread, between two instructions (or a machine driven without one): stores the
// changes (not those of the socket settings). A new parallel-port setting takes the bridge down
// and up again; GamerMode sets the SD interface's status bit. Where a change shows only after a
// reset (ROM images, slots, the cards themselves: everything but the two cards' mode bits) the
// machine is reset, once. The window title says what was done. Returns whether it was reset.
bool ApplySettings(Machine& m, const SettingChanges& changes);

// The title notes.
constexpr const char* SettingsAppliedNote = "Beállítások alkalmazva";
constexpr const char* SettingsAppliedResetNote = "Beállítások alkalmazva, újraindítva";

} // namespace vokrel
