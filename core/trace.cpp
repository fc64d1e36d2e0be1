/*
 * Formats trace and register lines in fixed stack buffers with hand-written hex and decimal
 * output. TraceInstruction disassembles at PC, pads the bytes and the text into columns, and adds
 * the main registers and the T-state count. It writes the line to the trace's file, records a
 * failed write and the line count in the debugger's atomics, and ends the trace when its count
 * runs out. RegisterLine builds the longer breakpoint line the same way and returns it as a
 * string.
 */
#include "core/trace.h"

#include "core/debugger_hook.h"
#include "core/disassembly.h"
#include "core/machine.h"

#include <cstring>

namespace vokrel {

namespace {

using disassembler::PutHex;

// Writes the name, '=' and four hex digits with no terminator; the leading spaces in the callers'
// name tables separate the pairs.
char* PutRegister(char* out, const char* name, uint16_t value) {
    const size_t length = std::strlen(name);
    std::memcpy(out, name, length);
    out += length;
    *out++ = '=';
    return PutHex(out, value, 4);
}

// Digits come out lowest first into a scratch array and are copied back reversed; 24 places hold
// the 20 digits of the largest uint64_t. The do-while prints 0 as "0".
char* PutDecimal(char* out, uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *out++ = digits[--n];
    return out;
}

} // namespace

void TraceInstruction(Machine& m) {
    DebuggerState& d = m.debugger;
    const Z80State& cpu = m.cpu;
    const Instruction in = DisassemblePeeked(m, cpu.PC);
    // The longest line is 115 characters: address and gap 6, bytes 13, text 17, registers 55, "
    // T=" and up to 20 digits, and the newline.
    char line[160];
    char* out = PutHex(line, cpu.PC, 4);
    *out++ = ' ';
    *out++ = ' ';
    char* column = out;
    for (int i = 0; i < in.length; ++i) {
        out = PutHex(out, in.bytes[size_t(i)], 2);
        *out++ = ' ';
    }
    while (out < column + 13) *out++ = ' ';
    column = out;
    const size_t textLength = std::strlen(in.text);
    std::memcpy(out, in.text, textLength);
    out += textLength;
    while (out < column + 17) *out++ = ' ';
    static constexpr const char* Names[] = {"AF", " BC", " DE", " HL", " IX", " IY", " SP"};
    const uint16_t values[] = {cpu.AF, cpu.BC, cpu.DE, cpu.HL, cpu.IX, cpu.IY, cpu.SP};
    for (size_t i = 0; i < 7; ++i) out = PutRegister(out, Names[i], values[i]);
    std::memcpy(out, " T=", 3);
    out = PutDecimal(out + 3, m.TotalTStates);
    *out++ = '\n';

    TraceRequest& t = d.trace;
    // A short write only sets traceFailed; the line still counts as written and the trace goes on.
    if (std::fwrite(line, 1, size_t(out - line), t.file) != size_t(out - line))
        d.traceFailed.store(true, std::memory_order_relaxed);
    d.traceWritten.fetch_add(1, std::memory_order_relaxed);
    // count is the number of lines still to write; the trace ends right after the last one.
    if (--t.count == 0) DebuggerEndTrace(m);
}

std::string RegisterLine(const Z80State& cpu) {
    // The line needs 116 characters at most: PC 7, six more main registers at 8 each, four primed
    // ones at 9, then I, R and IFF.
    char line[200];
    char* out = line;
    static constexpr const char* Names[] = {"PC",  " AF", " BC",  " DE",  " HL",  " IX",
                                            " IY", " SP", " AF'", " BC'", " DE'", " HL'"};
    const uint16_t values[] = {cpu.PC, cpu.AF, cpu.BC,    cpu.DE,    cpu.HL,    cpu.IX,
                               cpu.IY, cpu.SP, cpu.AltAF, cpu.AltBC, cpu.AltDE, cpu.AltHL};
    for (size_t i = 0; i < 12; ++i) out = PutRegister(out, Names[i], values[i]);
    std::memcpy(out, " I=", 3);
    out = PutHex(out + 3, cpu.I, 2);
    std::memcpy(out, " R=", 3);
    out = PutHex(out + 3, cpu.R, 2);
    std::memcpy(out, " IFF=", 5);
    out = PutHex(out + 5, cpu.IFF, 2);
    // No NUL is written; the string is built from the range the pointers mark.
    return std::string(line, out);
}

} // namespace vokrel
