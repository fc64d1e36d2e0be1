#include "core/settings_file.h"

#include "core/image_loader.h"
#include "core/machine.h"
#include "platform/linux/regular_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>

namespace vokrel {

namespace {

// A line is read whole up to this many characters; the rest of a longer line is skipped. Every
// value the table holds is far shorter, so only comments and junk ever come near it.
constexpr size_t LineLimit = 64 * 1024;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Decimal with an optional sign, stopping at the first non-digit; no digits gives 0. Values past
// the 32-bit range saturate.
int32_t ParseDecimal(std::string_view v) {
    constexpr int64_t Limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    size_t i = 0;
    while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    int64_t value = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
        value = std::min(value * 10 + (v[i] - '0'), Limit);
    return int32_t(negative ? -value : std::min(value, Limit - 1));
}

// Base 16 with an optional 0x or 0X prefix, stopping at the first non-hex digit.
int32_t ParseHex(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && IsBlank(v[i])) ++i;
    if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) i += 2;
    uint32_t value = 0;
    for (; i < v.size(); ++i) {
        const char c = v[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        value = value > 0x0FFFFFFF ? 0xFFFFFFFF : (value << 4) | uint32_t(digit);
    }
    return int32_t(value);
}

void ParseList(std::string_view v, std::span<int32_t> out) {
    for (size_t k = 0; k < out.size(); ++k) {
        out[k] = ParseDecimal(v);
        const size_t comma = v.find(',');
        if (comma == std::string_view::npos) return;
        v.remove_prefix(comma + 1);
        while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
        if (v.empty()) return;
    }
}

std::string Resolve(const std::string& directory, std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    return directory + "/" + std::string(path);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A settings file is read only when it is a regular file: a FIFO, a device or a directory counts
// as a file that cannot be read, instead of holding the start-up.
File OpenSettingsFile(const std::string& path) {
    struct stat info {};
    const int fd = OpenRegularFile(path, info);
    if (fd < 0) return nullptr;
    File file(::fdopen(fd, "rb"));
    if (!file) ::close(fd);
    return file;
}

// Reads the next line, up to and including its line end. A line longer than LineLimit is read as
// if it ended after its first LineLimit characters; the rest of it is skipped. The text ends at a
// NUL byte, as a C string would. Returns false at the end of the file.
bool ReadLine(std::FILE* f, std::string& line) {
    line.clear();
    bool any = false;
    bool cut = false;
    int c;
    while ((c = getc_unlocked(f)) != EOF) {
        any = true;
        if (line.size() < LineLimit) {
            line.push_back(char(c));
        } else {
            cut = true;
        }
        if (c == '\n') break;
    }
    if (!any) return false;
    if (cut) line.push_back('\n');
    line.resize(std::strlen(line.c_str()));
    return true;
}

void Store(const SettingEntry& e, std::string_view value, std::span<const SettingEntry> table,
           const std::string& directory, int depth, bool& failed) {
    switch (e.type) {
    case SettingType::Integer: *std::get<int32_t*>(e.variable) = ParseDecimal(value); break;
    case SettingType::Hex: *std::get<int32_t*>(e.variable) = ParseHex(value); break;
    case SettingType::Boolean: *std::get<bool*>(e.variable) = value == "TRUE"; break;
    case SettingType::Text: {
        const TextSetting& t = std::get<TextSetting>(e.variable);
        t.text->assign(value.substr(0, t.limit));
        break;
    }
    case SettingType::IntegerList: ParseList(value, std::get<std::span<int32_t>>(e.variable)); break;
    case SettingType::Include:
        if (depth == 0 && !ReadSettingsFile(table, directory, value, 1)) failed = true;
        break;
    }
}

} // namespace

SettingsTableType SettingsTable(Settings& s) {
    using T = SettingType;
    const auto text = [](std::string& v) { return TextSetting{&v, SettingTextLimit}; };
    const auto path = [](std::string& v) { return TextSetting{&v, SettingImagePathLimit}; };
    return {{
        {"SysLowROMfile", T::Text, text(s.SysLowROMfile), true},
        {"SysHighROMfile", T::Text, text(s.SysHighROMfile), true},
        {"ExtROMfile", T::Text, text(s.ExtROMfile), true},
        {"CartROMfile", T::Text, text(s.CartROMfile), true},
        {"SDiomemROM", T::Text, text(s.SDiomemROM), false},
        {"SDslotnum", T::Integer, &s.SDslotnum, false},
        {"SDcartridge", T::Boolean, &s.SDcartridge, true},
        {"SDinterfaceV21", T::Boolean, &s.SDinterfaceV21, true},
        {"SDinterfaceLT", T::Boolean, &s.SDinterfaceLT, true},
        {"GamerMode", T::Boolean, &s.GamerMode, false},
        {"SDLPT", T::Boolean, &s.SDLPT, false},
        {"LPT_BaseAddr", T::Hex, &s.LPT_BaseAddr, false},
        {"UseCartMem", T::Boolean, &s.UseCartMem, false},
        {"SpectrumEmu", T::Boolean, &s.SpectrumEmu, false},
        {"SpecyROMfile", T::Text, text(s.SpecyROMfile), false},
        {"SDState0", T::Integer, &s.SDState0, true},
        {"SDState1", T::Integer, &s.SDState1, true},
        {"SDImage0", T::Text, path(s.SDImage0), true},
        {"SDImage1", T::Text, path(s.SDImage1), true},
        {"GameCardSlot", T::Integer, &s.GameCardSlot, false},
        {"GameCardROM", T::Text, text(s.GameCardROM), false},
        {"GameCardMode", T::Boolean, &s.GameCardMode, false},
        {"KeyboardMode", T::Integer, &s.KeyboardMode, false},
        {"IncludeConfig", T::Include, std::monostate{}, false},
        {"WindowScale", T::Integer, &s.WindowScale, false},
        {"FullScreenIntegerScale", T::Boolean, &s.FullScreenIntegerScale, false},
    }};
}

bool ReadSettingsFile(std::span<const SettingEntry> table, const std::string& directory,
                      std::string_view path, int depth) {
    File file = OpenSettingsFile(Resolve(directory, path));
    if (!file) return false;
    std::string line;
    while (ReadLine(file.get(), line)) {
        // The key ends at the first blank, tab or '='; whatever lies between it and '=' is ignored.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        size_t keyEnd = 0;
        while (keyEnd < equals && !IsBlank(line[keyEnd])) ++keyEnd;
        const std::string_view key(line.data(), keyEnd);

        size_t start = equals + 1;
        while (start < line.size() && IsBlank(line[start])) ++start;
        if (start == line.size()) return true; // nothing at all after '=': reading stops here
        const size_t end = line.find_first_of("\r\n", start);
        const std::string_view value =
            std::string_view(line).substr(start, end == std::string::npos ? std::string::npos : end - start);

        for (const SettingEntry& e : table) {
            if (e.key != key) continue;
            bool failed = false;
            Store(e, value, table, directory, depth, failed);
            if (failed) return false;
            break;
        }
    }
    return !std::ferror(file.get()); // a read error is a failure too
}

bool WriteSettingsFile(std::span<const SettingEntry> table, const std::string& path) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    std::string out;
    char number[16];
    for (const SettingEntry& e : table) {
        if (!e.saved) continue;
        const std::string key(e.key);
        switch (e.type) {
        case SettingType::Integer:
            out += key + " = " + std::to_string(*std::get<int32_t*>(e.variable)) + "\r\n";
            break;
        case SettingType::Hex:
            std::snprintf(number, sizeof number, "0x%04X", unsigned(*std::get<int32_t*>(e.variable)));
            out += key + " = " + number + "\r\n";
            break;
        case SettingType::Boolean:
            out += key + " = " + (*std::get<bool*>(e.variable) ? "TRUE" : "FALSE") + "\r\n";
            break;
        case SettingType::Text: {
            const std::string& text = *std::get<TextSetting>(e.variable).text;
            if (!text.empty()) out += key + " = " + text + "\r\n";
            break;
        }
        case SettingType::IntegerList: {
            out += key + " ";
            char separator = '=';
            for (int32_t v : std::get<std::span<int32_t>>(e.variable)) {
                out += separator;
                out += ' ' + std::to_string(v);
                separator = ',';
            }
            out += "\r\n";
            break;
        }
        case SettingType::Include: break;
        }
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
    return std::fclose(file.release()) == 0 && written;
}

bool StoreSetting(const std::string& directory, std::string_view key, std::string_view value) {
    constexpr size_t FileLimit = 4 << 20;
    const std::string path = Resolve(directory, "emu.ini");
    std::string old;
    errno = 0;
    if (File file = OpenSettingsFile(path)) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
            old.append(buffer, n);
            if (old.size() > FileLimit) return false;
        }
        if (std::ferror(file.get())) return false;
    } else if (errno != ENOENT) { // there, but no regular file or unreadable
        return false;
    }
    const std::string line = std::string(key) + " = " + std::string(value) + "\r\n";
    std::string out;
    bool placed = false;
    for (size_t start = 0; start < old.size();) {
        const size_t end = std::min(old.find('\n', start), old.size() - 1) + 1;
        const std::string_view text = std::string_view(old).substr(start, end - start);
        start = end;
        size_t keyEnd = 0;
        while (keyEnd < text.size() && !IsBlank(text[keyEnd]) && text[keyEnd] != '=') ++keyEnd;
        if (text.substr(0, keyEnd) != key || text.find('=') == std::string_view::npos) {
            out += text;
        } else if (!placed) {
            out += line;
            placed = true;
        }
    }
    if (!placed) out.insert(0, line);
    return WriteWholeFile(path, std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size())) == 0;
}

void ClearSocketSettings(Settings& s) {
    s.SDState0 = 0;
    s.SDState1 = 0;
    s.SDImage0.clear();
    s.SDImage1.clear();
}

bool LoadConfig(Machine& m) {
    Settings defaults;
    defaults.SDState0 = m.settings.SDState0;
    defaults.SDState1 = m.settings.SDState1;
    defaults.SDImage0 = m.settings.SDImage0;
    defaults.SDImage1 = m.settings.SDImage1;
    m.settings = defaults;
    const SettingsTableType table = SettingsTable(m.settings);
    return ReadSettingsFile(table, m.StartDirectory, "emu.ini", 0);
}

bool WriteSettingsFile(Machine& m) {
    const SettingsTableType table = SettingsTable(m.settings);
    return WriteSettingsFile(table, StartPath(m, "emu.ini"));
}

} // namespace vokrel
