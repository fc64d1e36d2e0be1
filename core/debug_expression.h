// The debugger's small expression language: breakpoint conditions ("A==3 && (HL)!=0",
// "BC>0x100") and addresses typed into its fields ("main+3", "C000", "HL").
//
//   numbers     42, 0x2A, $2A, 2Ah, 0b101010; in address fields a bare number is hexadecimal
//   registers   A F B C D E H L I R, AF BC DE HL IX IY SP PC, IXH IXL IYH IYL, AF' BC' DE' HL'
//   flags       SF ZF HF PF NF CF (0 or 1)
//   accesses    ADDR and VAL: the address (or port) and the byte of the access a watchpoint saw;
//               at an execution breakpoint PC and the opcode byte
//   memory      (x) the byte at x, as in Z80 assembly: (HL), (IX+5), (0x4000); W(x) the word at x
//   grouping    [x]
//   operators   unary - ! ~; * / %; + -; << >>; < <= > >=; == != (= too); &; ^; |; &&; ||
//   names       the loaded symbols
// Names are read in any case. Values are 32-bit signed; a comparison or a logical operator gives 0
// or 1, a division by zero 0. Memory is read as the debugger reads it, without side effects on the
// cards. A condition holds when its value is not 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vokrel {

struct Machine;
class SymbolTable;

// How a bare number without 0x, $, h or 0b is read: conditions count in decimal, address fields in
// hexadecimal (where a word such as "BC" or "C000" is a number before it is a register).
enum class NumberBase { Decimal, Hexadecimal };

class Expression {
public:
    // Compiles `text`; false with `error` saying what is wrong (in Hungarian, for the user). An
    // empty text compiles to an empty expression, which holds always.
    bool Compile(std::string_view text, NumberBase base, const SymbolTable* symbols, std::string& error);

    bool Empty() const { return ops_.empty(); }
    const std::string& Text() const { return text_; }

    // The value with the machine's registers and memory as they stand; `address` and `value` are
    // ADDR and VAL. Allocates nothing.
    int32_t Evaluate(const Machine& m, uint16_t address = 0, uint8_t value = 0) const;
    bool Holds(const Machine& m, uint16_t address = 0, uint8_t value = 0) const {
        return Empty() || Evaluate(m, address, value) != 0;
    }
    // True when the value does not depend on the machine (a number or a symbol, say), and that value.
    bool Constant() const;
    int32_t EvaluateConstant() const;

    enum class Op : uint8_t;
    struct Step {
        Op op;
        int32_t value; // a constant, a register number or a flag mask
    };
    static constexpr size_t MaxSteps = 256;
    static constexpr size_t MaxDepth = 32;

private:
    int32_t Run(const Machine* m, uint16_t address, uint8_t value) const;

    std::vector<Step> ops_; // postfix order
    std::string text_;
};

// An address field: an expression in hexadecimal, evaluated now, taken modulo 65,536. False with
// `error` set when it does not compile. `m` gives the registers ("HL", "(SP)"); without a machine
// an expression that needs one is refused.
bool ParseAddressText(std::string_view text, const SymbolTable* symbols, const Machine* m, uint16_t& address,
                      std::string& error);

} // namespace vokrel
