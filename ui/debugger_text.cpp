/*
 * Turns typed field text into numbers and formats the machine's state as the text shown when it
 * stops. Address and ROM page fields go through one reader, similar to the C library's number
 * parsing, that stops at the first character that is not a digit and saturates at the 32-bit
 * limits. DebuggerStateText disassembles the instruction at PC and lays out the registers, flags,
 * the map of the four 16 KiB quarters and the clock count as eight CR LF–separated lines.
 */
#include "ui/debugger_text.h"

#include "core/machine.h"
#include "core/machine_bus.h"
#include "core/memory.h"
#include "cpu/disassembler.h"
#include "ui/list_entry.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace vokrel {

namespace {

// Returns -1 for a non-digit. With base 10 the caller also rejects a..f, because their values are
// 10 or more.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A C-library style number: leading blanks, a sign, an optional 0x in base 16, digits until the
// first other character; saturating at the limits of a 32-bit number.
int32_t ReadNumber(std::string_view text, int base) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // "0x" with no digit after it reads as 0 either way.
    if (base == 16 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || digit >= base) break;
        // The running value is capped at 2^32 so that a long digit string cannot overflow; the
        // clamp below then fits it into 32 bits. "FFFFFFFF" reads as 2147483647, and "-FFFFFFFFF"
        // reads as INT32_MIN.
        value = std::min<int64_t>(value * base + digit, int64_t(1) << 32);
    }
    if (negative) value = -value;
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

char Bit(uint8_t f, uint8_t flag) {
    return (f & flag) ? '1' : '0';
}

} // namespace

int32_t ReadAddressField(std::string_view text) {
    // An empty field gives -1 rather than the 0 the reader would give, so it can be told apart.
    // Only the first 45 characters are read: "1234" gives 0x1234, and "xyz" gives 0.
    if (text.empty()) return -1;
    return ReadNumber(text.substr(0, 45), 16);
}

int32_t ReadRomPageField(std::string_view text) {
    return ReadNumber(text, 10);
}

std::string AddressFieldText(int32_t address) {
    char text[16];
    // Four upper-case hex digits, so 0x3F becomes "003F".
    std::snprintf(text, sizeof text, "%04X", unsigned(address));
    return text;
}

std::string MemoryLineText(const Machine& m, uint16_t pc) {
    std::string memory = "mem: ";
    for (unsigned quarter = 0; quarter < 4; ++quarter) {
        if (quarter > 0) memory += ", ";
        // `pc >> 14` is the quarter that holds PC, marked with '*'; PC 0xC123 marks the fourth
        // quarter.
        memory += (pc >> 14) == quarter ? '*' : ' ';
        memory += ListEntry(PageShortNames, PageOf(m, uint16_t(quarter << 14)));
    }
    if (PageOf(m, 0xE000) == EXTROM) memory += "/EXT";
    return memory;
}

std::string DebuggerStateText(Machine& m) {
    const Z80State& cpu = m.cpu;
    MachineBus bus{m};
    char instruction[16];
    Disassemble(instruction, cpu.PC, bus);

    char time[96];
    const int32_t clock = m.ClockCounter.load(std::memory_order_relaxed);
    // A negative counter shows question marks. Otherwise the time is clock × 320 / 1e9 seconds, so
    // 1000 clocks give 0.000320000 s.
    if (clock >= 0) {
        std::snprintf(time, sizeof time, "Óraütemek: %d   Futási idő: %5.9f s", clock,
                      double(clock) * 320 / 1e9);
    } else {
        std::snprintf(time, sizeof time, "Óraütemek: ???   Futási idő: ??? s");
    }

    const std::string memory = MemoryLineText(m, cpu.PC);

    // The flags are the low byte of AF.
    const uint8_t f = uint8_t(cpu.AF);
    char flags[48];
    std::snprintf(flags, sizeof flags, "SF:%c  ZF:%c  HF:%c  PF:%c  NF:%c  CF:%c", Bit(f, SF), Bit(f, ZF),
                  Bit(f, HF), Bit(f, PF), Bit(f, NF), Bit(f, CF));

    // The format gives the instruction, a blank line, two register lines with the flags on the PC
    // line, a blank line, the memory line, a blank line and the clock line: eight lines in all.
    char text[512];
    std::snprintf(
        text, sizeof text,
        "%04X: %s\r\n\r\nPC= %04X  AF= %04X  %s  I= %02X  IFF= %02X\r\nBC= %04X  DE= %04X  HL= %04X  "
        "IX= %04X  IY= %04X  SP= %04X\r\n\r\n%s\r\n\r\n%s",
        cpu.PC, instruction, cpu.PC, cpu.AF, flags, cpu.I, cpu.IFF, cpu.BC, cpu.DE, cpu.HL, cpu.IX, cpu.IY,
        cpu.SP, memory.c_str(), time);
    return text;
}

} // namespace vokrel
