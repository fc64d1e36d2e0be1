// One-line Z80 disassembler: the text of the instruction at a guest address and its length in
// bytes, built from the mnemonic templates. It reads guest memory through the bus and changes
// nothing else.
#pragma once

#include "cpu/mnemonics.h"

#include <cstdint>

namespace vokrel {

namespace disassembler {

// Length of a template once its operands are filled in: "^" grows by one character, and only
// the first of "*", "@", "#" (in that order of preference) is filled.
constexpr int ExpandedLength(const char* t) {
    int length = 0;
    bool caret = false, star = false, at = false, hash = false;
    for (; t[length]; ++length) {
        caret |= t[length] == '^';
        star |= t[length] == '*';
        at |= t[length] == '@';
        hash |= t[length] == '#';
    }
    return length + (caret ? 1 : 0) + (star ? 1 : at ? 2 : hash ? 3 : 0);
}

constexpr int LongestExpansion(const char* const (&table)[256]) {
    int longest = 0;
    for (const char* t : table) longest = ExpandedLength(t) > longest ? ExpandedLength(t) : longest;
    return longest;
}

static_assert(LongestExpansion(MainMnemonics) <= 15 && LongestExpansion(CbMnemonics) <= 15 &&
                  LongestExpansion(EdMnemonics) <= 15 && LongestExpansion(IndexMnemonics) <= 15 &&
                  LongestExpansion(IndexCbMnemonics) <= 15,
              "every line must fit the 16-byte text buffer");

inline char* PutHex(char* out, unsigned value, int digits) {
    constexpr char Digits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out++ = Digits[(value >> shift) & 0xF];
    return out;
}

} // namespace disassembler

// Writes the NUL-terminated text (at most 15 characters) of the instruction at address and
// returns its length in bytes, 1..4.
template <class Bus> int Disassemble(char text[16], uint16_t address, Bus& bus) {
    const uint8_t b = bus.ReadMemory(address);
    const char* t;
    char letter = 0;
    int displacement = -1; // the DD CB / FD CB displacement, read before the opcode
    uint16_t p;
    if (b == 0xDD || b == 0xFD) {
        letter = b == 0xDD ? 'X' : 'Y';
        if (bus.ReadMemory(uint16_t(address + 1)) == 0xCB) {
            displacement = bus.ReadMemory(uint16_t(address + 2));
            t = IndexCbMnemonics[bus.ReadMemory(uint16_t(address + 3))];
            p = uint16_t(address + 4);
        } else {
            t = IndexMnemonics[bus.ReadMemory(uint16_t(address + 1))];
            p = uint16_t(address + 2);
        }
    } else if (b == 0xED || b == 0xCB) {
        t = (b == 0xED ? EdMnemonics : CbMnemonics)[bus.ReadMemory(uint16_t(address + 1))];
        p = uint16_t(address + 2);
    } else {
        t = MainMnemonics[b];
        p = uint16_t(address + 1);
    }

    // Operands are read in the order the placeholders are filled: the index displacement first,
    // then the one immediate operand.
    bool hasCaret = false, star = false, at = false, hash = false;
    for (const char* c = t; *c; ++c) {
        hasCaret |= *c == '^';
        star |= *c == '*';
        at |= *c == '@';
        hash |= *c == '#';
    }
    char operand = star ? '*' : at ? '@' : hash ? '#' : 0; // only the first of these is filled
    unsigned caretValue = 0, operandValue = 0;
    if (hasCaret) caretValue = bus.ReadMemory(p++);
    if (operand == '*') {
        operandValue = bus.ReadMemory(p++);
    } else if (operand == '@') {
        operandValue = displacement >= 0 ? unsigned(displacement) : bus.ReadMemory(p++);
    } else if (operand == '#') {
        const uint8_t low = bus.ReadMemory(p++);
        operandValue = unsigned(bus.ReadMemory(p++)) << 8 | low;
    }

    char* out = text;
    int letters = 0;
    for (const char* c = t; *c; ++c) {
        if (*c == '^' && hasCaret) {
            out = disassembler::PutHex(out, caretValue, 2);
            hasCaret = false;
        } else if (*c == '%' && letter && letters < 2) {
            *out++ = letter;
            ++letters;
        } else if (*c == operand) {
            if (operand == '@') {
                const bool negative = operandValue >= 0x80;
                *out++ = negative ? '-' : '+';
                out = disassembler::PutHex(out, negative ? 256 - operandValue : operandValue, 2);
            } else {
                out = disassembler::PutHex(out, operandValue, operand == '#' ? 4 : 2);
            }
            operand = 0;
        } else {
            *out++ = *c;
        }
    }
    *out = '\0';
    return uint16_t(p - address);
}

} // namespace vokrel
