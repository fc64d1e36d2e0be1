// The settings table and the emu.ini reader and writer.
//
// emu.ini is a text file of "key = value" lines, each read whole (up to 64 KiB; the rest of a
// longer line is skipped). The key ends at the first blank, tab or '='; keys are case-sensitive; a
// line without '=' is ignored; one IncludeConfig line pulls in a further file (includes do not
// nest). Only regular files are read.
//
// The writer owns only the lines of the keys it is asked to write: it replaces them in place and
// keeps every other line of the file byte for byte (comments, unknown keys, includes, settings it
// was not asked to write). The file is written whole: to a new file beside it, renamed over it.
#pragma once

#include "core/settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vokrel {

struct Machine;

enum class SettingType : uint8_t {
    Integer = 1,     // decimal, leading sign allowed
    Text = 2,        // the value unchanged
    Boolean = 3,     // TRUE only when the value is exactly "TRUE"
    IntegerList = 4, // decimal integers separated by commas
    Hex = 5,         // base 16, optional 0x prefix
    Include = 6,     // read the named settings file as well
};

struct TextSetting {
    std::string* text;
    size_t limit; // longer values are cut to this many characters
};

using SettingBinding = std::variant<std::monostate, int32_t*, TextSetting, bool*, std::span<int32_t>>;

struct SettingEntry {
    std::string_view key;
    SettingType type;
    SettingBinding variable;
    bool saved;
};

constexpr size_t SettingsCount = 26;
using SettingsTableType = std::array<SettingEntry, SettingsCount>;

// Names of settings keys.
using SettingKeys = std::set<std::string, std::less<>>;

// The 26 settings in their fixed order, bound to the variables of `s`: the machine's 23, the host
// keyboard's mode, and the desktop window's size and full-screen scaling after the include.
SettingsTableType SettingsTable(Settings& s);

// Reads a settings file into the variables the table binds. A relative path (emu.ini, or the
// name an IncludeConfig line gives) is taken relative to `directory`. Returns false when the
// file, or a file it includes, cannot be read or is no regular file (a FIFO, a device, a
// directory); values read before the failure stay.
bool ReadSettingsFile(std::span<const SettingEntry> table, const std::string& directory,
                      std::string_view path, int depth);

// The entry of `key`; null when the table has none.
const SettingEntry* FindSetting(std::span<const SettingEntry> table, std::string_view key);

// Stores `value`, as a settings line gives it, into the entry's variable (an include is not
// followed).
void StoreSetting(const SettingEntry& entry, std::string_view value);

// An entry's value as the writer writes it ("0x0378", "TRUE", "1, 2, 3", a text as it is).
std::string SettingValueText(const SettingEntry& entry);

// The keys whose saved flag is set.
SettingKeys SavedKeys(std::span<const SettingEntry> table);

// The keys of the table that a settings file sets (none when it cannot be read).
SettingKeys SettingsFileKeys(std::span<const SettingEntry> table, const std::string& directory,
                             std::string_view path);

// Writes the settings named in `keys` into the settings file `path` (relative to `directory`,
// as are the files its IncludeConfig lines name). The new file is the old one (if any) with the
// first line of each key replaced by the setting's line and its later lines dropped; keys the
// file lacks are appended in table order. A key that an included file sets goes after the last
// include line that sets it, so that it wins on reading. Lines end in CR LF. An empty text is
// left out, unless reading would then give another value (a default or an included file's): it
// is then written as "Key = ". False when the old file cannot be read or the new one cannot be
// written; the old file is then as it was.
bool WriteSettingsFile(std::span<const SettingEntry> table, const std::string& directory,
                       const std::string& path, const SettingKeys& keys);

// Sets every default (the four socket settings keep their values), then reads emu.ini in the
// start directory.
bool LoadConfig(Machine& m);

// Writes emu.ini in the start directory from `s`: the saved keys and those in `changed` (the
// settings the user changed since the program started).
bool WriteSettingsFile(Settings s, const std::string& startDirectory, const SettingKeys& changed);
// The same with the machine's settings in force.
bool WriteSettingsFile(Machine& m, const SettingKeys& changed = {});

// Resets the four socket settings as the program entry does before LoadConfig.
void ClearSocketSettings(Settings& s);

} // namespace vokrel
