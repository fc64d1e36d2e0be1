/*
 * Builds the debugger's view of one instruction from the one-line disassembler's result: its bytes
 * as hex pairs, its text with symbol names put in, a relative jump's target, and the opcode tests
 * stepping relies on. Instructions are read through PeekMemory, so listing memory leaves the cards
 * untouched.
 */
#include "core/disassembly.h"

#include "core/memory.h"
#include "core/symbols.h"

#include <cstring>

namespace vokrel {

namespace {

// Only uppercase digits count as hex here.
bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

std::string Hex4(unsigned value) {
    char text[8];
    *disassembler::PutHex(text, value, 4) = '\0';
    return text;
}

} // namespace

Instruction DisassemblePeeked(const Machine& m, uint16_t address) {
    return DisassembleWith(address, [&m](uint16_t a) { return PeekMemory(m, a); });
}

std::string InstructionBytes(const Instruction& in) {
    std::string text;
    for (int i = 0; i < in.length; ++i) {
        char pair[3];
        *disassembler::PutHex(pair, in.bytes[size_t(i)], 2) = '\0';
        if (i) text += ' ';
        text += pair;
    }
    return text;
}

// The target counts from the byte after the two-byte instruction and wraps at 16 bits: a JR at
// 8000h with offset 05h gives 8007h, and with offset FEh gives 8000h.
int32_t RelativeTarget(const Instruction& in) {
    const uint8_t op = in.bytes[0];
    // DJNZ, JR, JR NZ/Z/NC/C
    if (op == 0x10 || op == 0x18 || op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38)
        return uint16_t(in.address + 2 + int8_t(in.bytes[1]));
    return -1;
}

std::string InstructionText(const Instruction& in, const SymbolTable* symbols) {
    std::string text = in.text;
    if (!symbols || symbols->Empty()) return text;
    // A 16-bit operand is the only run of four hex digits followed by "h".
    for (size_t i = 0; i + 5 <= text.size(); ++i) {
        if (!(IsHex(text[i]) && IsHex(text[i + 1]) && IsHex(text[i + 2]) && IsHex(text[i + 3]) &&
              text[i + 4] == 'h'))
            continue;
        // A hex digit just before the run means it belongs to a longer number, not a four-digit
        // operand.
        if (i > 0 && IsHex(text[i - 1])) continue;
        const uint16_t value = uint16_t(std::stoul(text.substr(i, 4), nullptr, 16));
        if (const std::string* name = symbols->NameAt(value)) text.replace(i, 5, *name);
        // Only the first four-digit operand is looked at, whether or not a symbol names it.
        break;
    }
    if (const int32_t target = RelativeTarget(in); target >= 0) {
        text += "  ; " + Hex4(unsigned(target)) + "h";
        if (const std::string* name = symbols->NameAt(uint16_t(target))) text += " " + *name;
    }
    return text;
}

// For ED-prefixed opcodes, masking the second byte with F4 keeps B0..B3 and B8..BB and drops
// B4..B7 and BC..BF.
bool StepsOver(const Instruction& in) {
    const uint8_t op = in.bytes[0];
    // The mask C7 picks out C4, CC, D4, DC, E4, EC, F4 and FC, the eight conditional calls.
    if (op == 0xCD || (op & 0xC7) == 0xC4) return true; // CALL, CALL cc
    if ((op & 0xC7) == 0xC7) return true;               // RST
    if (op == 0x10 || op == 0x76) return true;          // DJNZ, HALT
    // ED B0..B3 and B8..BB: LDIR CPIR INIR OTIR, LDDR CPDR INDR OTDR
    return op == 0xED && (in.bytes[1] & 0xF4) == 0xB0;
}

bool Returns(const Instruction& in) {
    const uint8_t op = in.bytes[0];
    if (op == 0xC9 || (op & 0xC7) == 0xC0) return true;                // RET, RET cc
    return op == 0xED && (in.bytes[1] == 0x45 || in.bytes[1] == 0x4D); // RETN, RETI
}

} // namespace vokrel
