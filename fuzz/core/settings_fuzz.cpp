// Random settings files, with an include that names a second random file (and, through a
// second include line, itself): reading must neither crash nor touch memory it does not own, and
// a file saved with some settings changed must read back to the settings saved.
#include "core/settings_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// In memory where there is a tmpfs: the writer flushes every file it saves to the disk.
std::string Directory() {
    static const std::string dir = [] {
        char shm[] = "/dev/shm/vokrel-fuzz-settings-XXXXXX";
        char pattern[] = "/tmp/vokrel-fuzz-settings-XXXXXX";
        if (::mkdtemp(shm)) return std::string(shm);
        if (!::mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    return dir;
}

void WriteFile(const std::string& path, std::string_view data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is the main file, then after the first 0xFF byte the included file.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\xFF');
    const std::string dir = Directory();
    WriteFile(dir + "/emu.ini", input.substr(0, split));
    WriteFile(dir + "/inc.ini",
              split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

    vokrel::Settings settings;
    const auto table = vokrel::SettingsTable(settings);
    vokrel::ReadSettingsFile(table, dir, "emu.ini", 0);
    // Every text stays within its limit, whatever the file held.
    if (settings.SysLowROMfile.size() > vokrel::SettingTextLimit ||
        settings.SDImage0.size() > vokrel::SettingImagePathLimit) {
        std::abort();
    }

    // Saved with some values changed, the file reads back to exactly the settings saved: the
    // changed keys, and every other as it was read, their lines kept.
    vokrel::Settings saved = settings;
    saved.GameCardSlot = 3;
    saved.SDcartridge = !saved.SDcartridge;
    saved.CartROMfile = "new.bin";
    saved.SysHighROMfile.clear();
    saved.LPT_BaseAddr = 0x2BC;
    const auto savedTable = vokrel::SettingsTable(saved);
    vokrel::SettingKeys keys = vokrel::SavedKeys(savedTable);
    keys.insert({"GameCardSlot", "LPT_BaseAddr"});
    if (!vokrel::WriteSettingsFile(savedTable, dir, "emu.ini", keys)) std::abort();
    vokrel::Settings again;
    const auto againTable = vokrel::SettingsTable(again);
    vokrel::ReadSettingsFile(againTable, dir, "emu.ini", 0);
    for (size_t i = 0; i < savedTable.size(); ++i) {
        if (vokrel::SettingValueText(savedTable[i]) != vokrel::SettingValueText(againTable[i])) std::abort();
    }
    return 0;
}
