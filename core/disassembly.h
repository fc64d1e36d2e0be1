// What the debugger's listings make of an instruction: its bytes and text (the one-line
// disassembler's), the target of a relative jump, symbol names in place of the addresses they
// name, and the classes of instruction that stepping treats apart (calls and their kin that a
// step over runs through, and returns).
#pragma once

#include "cpu/disassembler.h"

#include <array>
#include <cstdint>
#include <string>

namespace vokrel {

class SymbolTable;
struct Machine;

struct Instruction {
    uint16_t address = 0;
    int length = 1;
    std::array<uint8_t, 4> bytes{};
    char text[16] = {};
};

// The instruction at `address`, its bytes read with `read(address)`.
template <class Read> Instruction DisassembleWith(uint16_t address, Read read) {
    struct Bus {
        Read& read;
        uint8_t ReadMemory(uint16_t a) { return read(a); }
    } bus{read};
    Instruction in;
    in.address = address;
    in.length = Disassemble(in.text, address, bus);
    for (int i = 0; i < in.length; ++i) in.bytes[size_t(i)] = read(uint16_t(address + i));
    return in;
}

// The instruction at `address` as the debugger reads memory: without side effects on the cards.
Instruction DisassemblePeeked(const Machine& m, uint16_t address);

// The bytes as hex pairs ("21 00 40").
std::string InstructionBytes(const Instruction& in);

// The text with the loaded symbols: a 16-bit operand that is a symbol's address is written as its
// name ("CALL print"), and a relative jump gets its target ("JR NZ,+05h  ; 8007h loop"). The
// disassembler's own text without symbols.
std::string InstructionText(const Instruction& in, const SymbolTable* symbols);

// A relative jump's target (JR, JR cc, DJNZ), or -1.
int32_t RelativeTarget(const Instruction& in);

// True for the instructions a step over runs through to the next one: CALL, CALL cc, RST, DJNZ,
// HALT and the repeating block instructions (LDIR, CPIR, INIR, OTIR and their decrementing kin).
bool StepsOver(const Instruction& in);

// True for RET, RET cc, RETI and RETN.
bool Returns(const Instruction& in);

} // namespace vokrel
