// The guest program's symbols for the debugger: names of addresses read from an assembler's or a
// linker's symbol file, shown in the disassembly and accepted wherever an address is typed. One
// table is loaded at a time; it belongs to the thread that drives the debugger's windows (the
// desktop's GUI thread, the page, the runner), never to the emulation thread.
//
// The formats, told apart by their contents:
//   pasmo's symbol output     start           EQU 08000H
//   sdcc's .noi (NoICE)       DEF _main 0x800F
//   sdcc's .map (sdld)        the "Value  Global" tables:   00008000  _helper   m
//   z88dk's .map              _main    = $800F ; addr, public, , main_c, code_compiler, main.c:3
//   a plain list              8000 start        (ADDRESS NAME, hexadecimal, 0x, $ or h allowed)
// sdcc's area lengths and starts (l__*, s__*, .__.*) and z88dk's constants are not addresses and
// are left out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vokrel {

struct Symbol {
    uint16_t address;
    std::string name;
};

class SymbolTable {
public:
    // Reads a symbol file: a regular file of at most 16 MiB with at most 200,000 names of at most
    // 128 characters. False with `error` saying why (nothing is kept then).
    bool Load(const std::string& path, std::string& error);
    // The same from the file's text.
    bool Parse(std::string_view text, std::string& error);

    bool Empty() const { return byAddress_.empty(); }
    size_t Size() const { return byAddress_.size(); }
    const std::string& Source() const { return source_; }

    // The address of a name: exactly as written first, then in any case. False when unknown.
    bool Find(std::string_view name, uint16_t& address) const;
    // The first name of an address (in the file's order), or nullptr.
    const std::string* NameAt(uint16_t address) const;
    // The nearest name at or below `address` and the distance from it ("print+3"); nullptr when no
    // name lies within `reach` bytes below.
    const Symbol* Nearest(uint16_t address, uint16_t reach, uint16_t& offset) const;

    const std::vector<Symbol>& ByAddress() const { return byAddress_; }

private:
    void Add(uint16_t address, std::string_view name);
    void Index();

    std::vector<Symbol> byAddress_; // sorted by address, the file's order kept among equals
    std::unordered_map<std::string, uint16_t> byName_;
    std::unordered_map<std::string, uint16_t> byFoldedName_;
    std::string source_;
};

// Folds ASCII letters to upper case, for names looked up in any case.
std::string FoldCase(std::string_view text);

} // namespace vokrel
