// The settings table and the emu.ini reader and writer.
//
// emu.ini is a text file of "key = value" lines, each read whole (up to 64 KiB; the rest of a
// longer line is skipped). The key ends at the first blank, tab or '='; keys are case-sensitive; a
// line without '=' is ignored; one IncludeConfig line pulls in a further file (includes do not
// nest). Only regular files are read. The writer rewrites the file from nothing with the saveable
// settings, in table order, lines ending in CR LF.
#pragma once

#include "core/settings.h"

#include <array>
#include <cstdint>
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

// The 26 settings in their fixed order, bound to the variables of `s`: the machine's 23, the host
// keyboard's mode, and the desktop window's size and full-screen scaling after the include.
SettingsTableType SettingsTable(Settings& s);

// Reads a settings file into the variables the table binds. A relative path (emu.ini, or the
// name an IncludeConfig line gives) is taken relative to `directory`. Returns false when the
// file, or a file it includes, cannot be read or is no regular file (a FIFO, a device, a
// directory); values read before the failure stay.
bool ReadSettingsFile(std::span<const SettingEntry> table, const std::string& directory,
                      std::string_view path, int depth);

// Writes the saveable settings to `path`; false when the file cannot be written.
bool WriteSettingsFile(std::span<const SettingEntry> table, const std::string& path);

// Sets every default (the four socket settings keep their values), then reads emu.ini in the
// start directory.
bool LoadConfig(Machine& m);

// Writes emu.ini in the start directory.
bool WriteSettingsFile(Machine& m);

// Sets one key in emu.ini in `directory` to `value`, leaving every other line as it is: the key's
// first line is replaced and any later ones dropped, or the line goes at the top. The file is
// written whole (a temporary file renamed over it). False when it cannot be read or written.
bool StoreSetting(const std::string& directory, std::string_view key, std::string_view value);

// Resets the four socket settings as the program entry does before LoadConfig.
void ClearSocketSettings(Settings& s);

} // namespace vokrel
