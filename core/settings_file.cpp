#include "core/settings_file.h"

#include "core/machine.h"
#include "core/settings_change.h"
#include "platform/linux/regular_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The first LineLimit characters of a line, as the reader takes them: a line cut there ends as if
// its line end came next, and the text ends at a NUL byte, as a C string would.
void EndAsRead(std::string& line, bool cut) {
    if (cut) line.push_back('\n');
    line.resize(std::strlen(line.c_str()));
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
    EndAsRead(line, cut);
    return true;
}

enum class LineKind {
    Other,   // no '=': a comment, a section header, junk
    Setting, // key and value
    End,     // nothing at all after '=' (a last line without line end): reading stops here
};

// Cuts a line (its text as ReadLine gives it) into its key and value. The key ends at the first
// blank, tab or '='; whatever lies between it and '=' is ignored. The value runs from the first
// character after '=' that is no blank or tab to the line end.
LineKind ParseLine(std::string_view line, std::string_view& key, std::string_view& value) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return LineKind::Other;
    size_t keyEnd = 0;
    while (keyEnd < equals && !IsBlank(line[keyEnd])) ++keyEnd;
    key = line.substr(0, keyEnd);
    size_t start = equals + 1;
    while (start < line.size() && IsBlank(line[start])) ++start;
    if (start == line.size()) return LineKind::End;
    const size_t end = line.find_first_of("\r\n", start);
    value = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return LineKind::Setting;
}

// Calls `onSetting`(key, value) for every setting line of a file, in order, as the reader takes
// them. False when the file cannot be read, or `onSetting` returns false.
bool ScanSettingsFile(const std::string& path,
                      const std::function<bool(std::string_view key, std::string_view value)>& onSetting) {
    File file = OpenSettingsFile(path);
    if (!file) return false;
    std::string line;
    while (ReadLine(file.get(), line)) {
        std::string_view key, value;
        const LineKind kind = ParseLine(line, key, value);
        if (kind == LineKind::End) return true;
        if (kind == LineKind::Setting && !onSetting(key, value)) return false;
    }
    return !std::ferror(file.get()); // a read error is a failure too
}

// Adds the keys of the table that a settings file sets to `keys`; false when it cannot be read.
bool CollectKeys(std::span<const SettingEntry> table, const std::string& path, SettingKeys& keys) {
    return ScanSettingsFile(path, [&](std::string_view key, std::string_view) {
        if (FindSetting(table, key) != nullptr) keys.emplace(key);
        return true;
    });
}

// The old file, whole; a missing file is an empty one. False when it is there but cannot be read
// (nor is it then replaced).
constexpr size_t SettingsFileLimit = 16 << 20;

bool ReadOldFile(const std::string& path, std::string& contents) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        contents.clear();
        return true;
    }
    std::string error;
    return ReadRegularFile(path, SettingsFileLimit, contents, error);
}

// A line of the old file: its bytes as they stand and what the reader makes of them.
struct OldLine {
    std::string_view bytes; // with its line end, if it has one
    LineKind kind = LineKind::Other;
    std::string key;
    std::string value;
};

std::vector<OldLine> SplitLines(std::string_view contents) {
    std::vector<OldLine> lines;
    std::string text;
    while (!contents.empty()) {
        const size_t end = contents.find('\n');
        OldLine& line = lines.emplace_back();
        line.bytes = contents.substr(0, end == std::string_view::npos ? end : end + 1);
        contents.remove_prefix(line.bytes.size());
        text = line.bytes.substr(0, LineLimit);
        EndAsRead(text, line.bytes.size() > LineLimit);
        std::string_view key, value;
        line.kind = ParseLine(text, key, value);
        line.key = key;
        line.value = value;
    }
    return lines;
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
    bool includeFailed = false;
    const bool read =
        ScanSettingsFile(Resolve(directory, path), [&](std::string_view key, std::string_view value) {
            const SettingEntry* e = FindSetting(table, key);
            if (e == nullptr) return true; // a key that is not in the table is ignored
            if (e->type != SettingType::Include) {
                StoreSetting(*e, value);
            } else if (depth == 0 && !ReadSettingsFile(table, directory, value, 1)) {
                includeFailed = true;
            }
            return !includeFailed;
        });
    return read && !includeFailed;
}

const SettingEntry* FindSetting(std::span<const SettingEntry> table, std::string_view key) {
    for (const SettingEntry& e : table) {
        if (e.key == key) return &e;
    }
    return nullptr;
}

void StoreSetting(const SettingEntry& e, std::string_view value) {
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
    case SettingType::Include: break;
    }
}

std::string SettingValueText(const SettingEntry& e) {
    switch (e.type) {
    case SettingType::Integer: return std::to_string(*std::get<int32_t*>(e.variable));
    case SettingType::Hex: {
        char number[16];
        std::snprintf(number, sizeof number, "0x%04X", unsigned(*std::get<int32_t*>(e.variable)));
        return number;
    }
    case SettingType::Boolean: return *std::get<bool*>(e.variable) ? "TRUE" : "FALSE";
    case SettingType::Text: return *std::get<TextSetting>(e.variable).text;
    case SettingType::IntegerList: {
        std::string out;
        for (int32_t v : std::get<std::span<int32_t>>(e.variable))
            out += (out.empty() ? "" : ", ") + std::to_string(v);
        return out;
    }
    case SettingType::Include: break;
    }
    return {};
}

SettingKeys SavedKeys(std::span<const SettingEntry> table) {
    SettingKeys keys;
    for (const SettingEntry& e : table) {
        if (e.saved) keys.emplace(e.key);
    }
    return keys;
}

SettingKeys SettingsFileKeys(std::span<const SettingEntry> table, const std::string& directory,
                             std::string_view path) {
    SettingKeys keys;
    CollectKeys(table, Resolve(directory, path), keys);
    return keys;
}

bool WriteSettingsFile(std::span<const SettingEntry> table, const std::string& directory,
                       const std::string& path, const SettingKeys& keys) {
    const std::string target = Resolve(directory, path);
    std::string old;
    if (!ReadOldFile(target, old)) return false;
    const std::vector<OldLine> lines = SplitLines(old);
    // The keys each include line's file sets: a key written before such a line would lose to it.
    // Reading stops at a line with nothing after its '=' (the last one without a line end, or one
    // cut short by a NUL) and at an include that cannot be read: what is written goes before that
    // line, and from it on the file stays as it is.
    const size_t n = lines.size();
    std::vector<SettingKeys> included;
    size_t stop = 0;
    for (; stop < n && lines[stop].kind != LineKind::End; ++stop) {
        const OldLine& line = lines[stop];
        const SettingEntry* e = line.kind == LineKind::Setting ? FindSetting(table, line.key) : nullptr;
        included.emplace_back();
        if (e != nullptr && e->type == SettingType::Include &&
            !CollectKeys(table, Resolve(directory, line.value), included.back()))
            break;
    }

    // What becomes of each old line: kept, replaced by a setting's line or dropped; and the lines
    // that go after it. Keys the file lacks go at the end.
    constexpr size_t Keep = SIZE_MAX;
    std::vector<size_t> replacement(stop, Keep); // an index into `written`, or Keep
    std::vector<bool> dropped(stop, false);
    std::vector<std::vector<size_t>> after(stop + 1); // the last entry: appended
    std::vector<std::string> written;

    Settings defaults;
    const SettingsTableType defaultTable = SettingsTable(defaults);
    for (const SettingEntry& e : table) {
        if (e.type == SettingType::Include || !keys.contains(e.key)) continue;
        const std::string value = SettingValueText(e);

        size_t first = Keep, lastInclude = Keep;
        for (size_t i = 0; i < stop; ++i) {
            if (lines[i].kind == LineKind::Other || lines[i].key != e.key) continue;
            if (first == Keep) first = i;
            dropped[i] = true;
        }
        for (size_t i = 0; i < stop; ++i) {
            if (included[i].contains(e.key)) lastInclude = i;
        }
        // An empty text is left out where reading then gives an empty text too.
        if (e.type == SettingType::Text && value.empty() && lastInclude == Keep) {
            const SettingEntry* d = FindSetting(defaultTable, e.key);
            if (d == nullptr || SettingValueText(*d).empty()) continue;
        }
        written.push_back(std::string(e.key) + " = " + value + "\r\n");
        if (first != Keep && (lastInclude == Keep || first > lastInclude)) {
            dropped[first] = false;
            replacement[first] = written.size() - 1;
        } else {
            after[lastInclude == Keep ? stop : lastInclude].push_back(written.size() - 1);
        }
    }

    std::string out;
    const auto add = [&](std::string_view bytes) {
        // A last line without a line end gets one before anything follows it.
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        out += bytes;
    };
    for (size_t i = 0; i <= stop; ++i) {
        if (i < stop && !dropped[i]) add(replacement[i] == Keep ? lines[i].bytes : written[replacement[i]]);
        for (size_t w : after[i]) add(written[w]);
    }
    for (size_t i = stop; i < n; ++i) out += lines[i].bytes;
    return WriteFileWhole(target, AsBytes(out)) == 0;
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

bool WriteSettingsFile(Settings s, const std::string& startDirectory, const SettingKeys& changed) {
    const SettingsTableType table = SettingsTable(s);
    SettingKeys keys = SavedKeys(table);
    keys.insert(changed.begin(), changed.end());
    return WriteSettingsFile(table, startDirectory, "emu.ini", keys);
}

bool WriteSettingsFile(Machine& m, const SettingKeys& changed) {
    return WriteSettingsFile(SettingsInForce(m), m.StartDirectory, changed);
}

} // namespace vokrel
