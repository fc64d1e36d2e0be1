/*
 * Reads a symbol file's text into address/name pairs and indexes them for lookups in both
 * directions. Parse splits the text into lines and picks the format once, from the first line that
 * fits a known pattern. It then takes pairs line by line by that format's rules, and Add drops
 * names that are too long or not printable ASCII. Index sorts the pairs by address, keeping the
 * file's order among equal addresses, and builds the exact and case-folded maps that Find uses,
 * while NameAt and Nearest binary-search the sorted vector. Load wraps Parse in a size-limited
 * file read and, when it fails, re-indexes the cleared vector so that the name maps are emptied
 * too.
 */
#include "core/symbols.h"

#include "platform/linux/regular_file.h"

#include <algorithm>

namespace vokrel {

namespace {

constexpr size_t FileLimit = size_t(16) << 20;
constexpr size_t SymbolLimit = 200'000;
constexpr size_t NameLimit = 128;

enum class Format { Plain, Pasmo, Noi, SdccMap, Z88dkMap };

// Splits on spaces, tabs and carriage returns, so a CRLF line end leaves no stray '\r'; runs of
// separators give no empty words.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hexadecimal address as symbol files write them: 8000, 0x8000, $8000 or 08000H; values up to
// 32 bits (a bank above the CPU's 16) give their low 16 bits.
bool ParseAddress(std::string_view word, uint16_t& address) {
    // A prefix is tried first and a trailing 'h' only if there is none: "08000H" becomes "08000",
    // read as 0x8000. A bare "0x" is too short to strip and fails on the 'x'.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
    } else if (word.size() > 1 && word[0] == '$') {
        word.remove_prefix(1);
    } else if (word.size() > 1 && (word.back() == 'h' || word.back() == 'H')) {
        word.remove_suffix(1);
    }
    // At most 8 digits keeps the value within 32 bits; the cast keeps the low 16, so 12345678
    // gives 0x5678.
    if (word.empty() || word.size() > 8) return false;
    uint32_t value = 0;
    for (const char c : word) {
        const int digit = HexValue(c);
        if (digit < 0) return false;
        value = value << 4 | uint32_t(digit);
    }
    address = uint16_t(value);
    return true;
}

bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > NameLimit) return false;
    // Control characters, space and every byte from 0x7F up are refused, whether char is signed or
    // not, so non-ASCII names are dropped.
    return std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// sdcc's area starts and lengths and the absolute area's name: not addresses of the program.
bool SdccAreaName(std::string_view name) {
    return name.starts_with("l__") || name.starts_with("s__") || name.starts_with(".__.");
}

// The first line that fits any pattern decides the whole file, with the patterns tried in this
// order within a line. A file where no line fits is read as the plain list.
Format Detect(const std::vector<std::string_view>& lines) {
    for (const std::string_view line : lines) {
        const auto w = Words(line);
        if (w.size() >= 3 && w[0] == "DEF") return Format::Noi;
        if (w.size() >= 3 && FoldCase(w[1]) == "EQU") return Format::Pasmo;
        if (w.size() >= 3 && w[1] == "=") return Format::Z88dkMap;
        if (w.size() >= 2 && w[0] == "Value" && w[1] == "Global") return Format::SdccMap;
    }
    return Format::Plain;
}

} // namespace

std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return folded;
}

void SymbolTable::Add(uint16_t address, std::string_view name) {
    if (ValidName(name)) byAddress_.push_back({address, std::string(name)});
}

bool SymbolTable::Parse(std::string_view text, std::string& error) {
    byAddress_.clear();
    if (text.find('\0') != std::string_view::npos) {
        error = "A szimbólumfájl nem szöveg.";
        return false;
    }
    std::vector<std::string_view> lines;
    // The <= makes the text after the last newline a line too, so a final line without '\n' is
    // still read. npos is clamped to the size so that the loop ends: "a\nb" gives "a" and "b",
    // while "a\n" gives "a" and "".
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const Format format = Detect(lines);
    // Kept across lines, since a table's rows follow its header line.
    bool inTable = false; // sdcc's map: inside a "Value  Global" table
    for (const std::string_view line : lines) {
        const auto w = Words(line);
        uint16_t address = 0;
        switch (format) {
        case Format::Pasmo: // NAME EQU 08000H (a colon after the name is allowed)
            if (w.size() == 3 && FoldCase(w[1]) == "EQU" && ParseAddress(w[2], address)) {
                std::string_view name = w[0];
                // A name that is only ':' is kept as it is.
                if (name.size() > 1 && name.back() == ':') name.remove_suffix(1);
                Add(address, name);
            }
            break;
        case Format::Noi: // DEF NAME 0x8000
            if (w.size() == 3 && w[0] == "DEF" && !SdccAreaName(w[1]) && ParseAddress(w[2], address))
                Add(address, w[1]);
            break;
        case Format::SdccMap: // "Value Global" tables: VALUE NAME [MODULE]
            if (w.size() >= 2 && w[0] == "Value" && w[1] == "Global") {
                inTable = true;
            } else if (w.empty() || w[0] == "Area" || w[0] == "ASxxxx") {
                inTable = false;
            } else if (inTable && w.size() >= 2 && !SdccAreaName(w[1]) && ParseAddress(w[0], address)) {
                Add(address, w[1]);
            }
            break;
        case Format::Z88dkMap: // NAME = $8000 ; addr, public, ...   (constants are left out)
            // A line is skipped when "; const" appears anywhere in it.
            if (w.size() >= 3 && w[1] == "=" && line.find("; const") == std::string_view::npos) {
                std::string_view value = w[2];
                // The value can carry a ',' or ';' when no space divides it from the comment after
                // it.
                if (!value.empty() && (value.back() == ',' || value.back() == ';')) value.remove_suffix(1);
                if (ParseAddress(value, address)) Add(address, w[0]);
            }
            break;
        case Format::Plain: // ADDRESS NAME
            // Words yields no empty word, so front() always has a character; lines starting with
            // ';' or '#' are comments.
            if (w.size() >= 2 && w[0].front() != ';' && w[0].front() != '#' && ParseAddress(w[0], address))
                Add(address, w[1]);
            break;
        }
        // Checked after each line, so the table may reach one name over the limit before the whole
        // file is rejected.
        if (byAddress_.size() > SymbolLimit) {
            byAddress_.clear();
            error = "A szimbólumfájlban túl sok név van (legfeljebb " + std::to_string(SymbolLimit) + ").";
            return false;
        }
    }
    if (byAddress_.empty()) {
        error = "A fájlban nincs felismerhető szimbólum.";
        return false;
    }
    // Only a successful parse sorts and rebuilds the name maps.
    Index();
    return true;
}

bool SymbolTable::Load(const std::string& path, std::string& error) {
    std::string text;
    std::string readError;
    if (!ReadRegularFile(path, FileLimit, text, readError)) {
        byAddress_.clear();
        // Indexing the cleared vector empties both name maps, so no name from an earlier table can
        // still be found.
        Index();
        error = "A szimbólumfájl nem olvasható: " + path;
        return false;
    }
    if (!Parse(text, error)) {
        Index();
        error += " (" + path + ")";
        return false;
    }
    source_ = path;
    return true;
}

void SymbolTable::Index() {
    // stable_sort keeps the file's order among names at one address, which lets NameAt and Nearest
    // give the first-listed name.
    std::stable_sort(byAddress_.begin(), byAddress_.end(),
                     [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
    byName_.clear();
    byFoldedName_.clear();
    for (const Symbol& s : byAddress_) {
        // emplace keeps the first entry for a key, so a name listed at several addresses maps to
        // the lowest of them. In the folded map, names that differ only in case also share the
        // lowest address.
        byName_.emplace(s.name, s.address);
        byFoldedName_.emplace(FoldCase(s.name), s.address);
    }
}

bool SymbolTable::Find(std::string_view name, uint16_t& address) const {
    // The exact match comes first, so START and start can name different addresses; the folded map
    // answers only when no exact match exists.
    if (auto it = byName_.find(std::string(name)); it != byName_.end()) {
        address = it->second;
        return true;
    }
    if (auto it = byFoldedName_.find(FoldCase(name)); it != byFoldedName_.end()) {
        address = it->second;
        return true;
    }
    return false;
}

const std::string* SymbolTable::NameAt(uint16_t address) const {
    // lower_bound finds the first symbol at or above the address, which among equals is the first
    // in the file's order.
    const auto it = std::lower_bound(byAddress_.begin(), byAddress_.end(), address,
                                     [](const Symbol& s, uint16_t a) { return s.address < a; });
    return it != byAddress_.end() && it->address == address ? &it->name : nullptr;
}

const Symbol* SymbolTable::Nearest(uint16_t address, uint16_t reach, uint16_t& offset) const {
    // upper_bound lands past every symbol at or below the address, so stepping back gives the
    // highest such address. Example: with symbols at 8000h and 8010h, address 8013h and reach 4,
    // it stops at 8010h with an offset of 3.
    auto it = std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                               [](uint16_t a, const Symbol& s) { return a < s.address; });
    if (it == byAddress_.begin()) return nullptr;
    --it;
    const uint16_t at = it->address;
    while (it != byAddress_.begin() && std::prev(it)->address == at) --it; // the first of that address
    // The offset cannot wrap, since at is never above address.
    offset = uint16_t(address - at);
    return offset <= reach ? &*it : nullptr;
}

} // namespace vokrel
