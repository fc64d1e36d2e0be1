// The Z80 register record and the constants naming its bits. One record per machine; the
// debugger reads it directly.
#pragma once

#include <cstdint>

namespace vokrel {

// IFF bits, as the debugger shows them.
constexpr uint8_t IFF1 = 0x01;    // maskable interrupts accepted
constexpr uint8_t IM1Bit = 0x02;  // interrupt mode 1
constexpr uint8_t IM2Bit = 0x04;  // interrupt mode 2 (neither: mode 0)
constexpr uint8_t IFF2 = 0x08;    // keeps the enable state across the non-maskable entry
constexpr uint8_t HaltBit = 0x80; // HALT executed, waiting for an interrupt

// Flag bits of F.
constexpr uint8_t CF = 0x01;
constexpr uint8_t NF = 0x02;
constexpr uint8_t PF = 0x04;
constexpr uint8_t HF = 0x10;
constexpr uint8_t ZF = 0x40;
constexpr uint8_t SF = 0x80;

// CpuInterrupt code that asks for the non-maskable entry (a 16-bit -3).
constexpr uint16_t NonMaskableCode = 0xFFFD;

struct Z80State {
    uint16_t AF, BC, DE, HL, IX, IY, PC, SP;
    uint16_t AltAF, AltBC, AltDE, AltHL;
    uint8_t IFF;
    uint8_t I;
    uint8_t R;                  // 7 bits: the refresh counter
    int32_t TStateAdjust;       // scratch of the current step: minus the taken-branch extras
    uint8_t ReportUnrecognized; // non-zero: unrecognised opcodes are reported on stdout
    uint32_t Tag;               // printed at the head of those reports

    // Every field, in snapshot order (core/state_fields.h says how such lists are used).
    template <class V, class... S> static void Fields(V& v, S&... s) {
        v("AF", s.AF...);
        v("BC", s.BC...);
        v("DE", s.DE...);
        v("HL", s.HL...);
        v("IX", s.IX...);
        v("IY", s.IY...);
        v("PC", s.PC...);
        v("SP", s.SP...);
        v("AltAF", s.AltAF...);
        v("AltBC", s.AltBC...);
        v("AltDE", s.AltDE...);
        v("AltHL", s.AltHL...);
        v("IFF", s.IFF...);
        v("I", s.I...);
        v("R", s.R...);
        v("TStateAdjust", s.TStateAdjust...);
        v("ReportUnrecognized", s.ReportUnrecognized...);
        v("Tag", s.Tag...);
    }
    bool operator==(const Z80State&) const = default;
};

} // namespace vokrel
