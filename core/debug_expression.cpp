/*
 * Turns debugger expression text into a postfix list of steps and evaluates that list against a
 * machine. Expression::Compile rejects blank or over-long text, then hands the text to Compiler.
 * Compiler is a recursive-descent parser with one token of lookahead: Next reads tokens, Binary
 * walks the precedence levels, and Unary, Primary and Word resolve the operands. Each step is
 * appended to ops_ as soon as its operands are done. After parsing, Depth rejects any list whose
 * evaluation stack would pass MaxDepth. This is what lets Run evaluate on a fixed array without
 * allocating.
 */
#include "core/debug_expression.h"

#include "core/machine.h"
#include "core/memory.h"
#include "core/symbols.h"

#include <algorithm>

namespace vokrel {

// The order of the values matters: Depth and Run compare with <= and >=. Everything up to Value
// pushes a value, ReadByte through Complement rewrite the top of the stack, and Multiply onwards
// pop two values and push one.
enum class Expression::Op : uint8_t {
    Constant,
    Register, // value: a RegisterId
    Flag,     // value: the flag's bit in F
    Address,
    Value,
    ReadByte,
    ReadWord,
    Negate,
    Not,
    Complement,
    Multiply,
    Divide,
    Remainder,
    Add,
    Subtract,
    ShiftLeft,
    ShiftRight,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Equal,
    NotEqual,
    BitAnd,
    BitXor,
    BitOr,
    LogicalAnd,
    LogicalOr,
};

namespace {

using Op = Expression::Op;

// TextLimit is checked in Compile before any parsing. NestingLimit bounds the recursion through
// unary operators and brackets.
constexpr size_t TextLimit = 1024;
constexpr int NestingLimit = 64;

// These are the numbers stored in a Register step's value; RegisterValue switches on them.
enum RegisterId : int32_t {
    RegA,
    RegF,
    RegB,
    RegC,
    RegD,
    RegE,
    RegH,
    RegL,
    RegI,
    RegR,
    RegAF,
    RegBC,
    RegDE,
    RegHL,
    RegIX,
    RegIY,
    RegSP,
    RegPC,
    RegIXH,
    RegIXL,
    RegIYH,
    RegIYL,
    RegAltAF,
    RegAltBC,
    RegAltDE,
    RegAltHL,
};

// The table names are compared with the word after FoldCase. value is a RegisterId for registers
// and the flag's mask for flags.
struct Name {
    std::string_view name;
    Op op;
    int32_t value;
};

// clang-format off
constexpr Name Names[] = {
    {"A", Op::Register, RegA}, {"F", Op::Register, RegF}, {"B", Op::Register, RegB},
    {"C", Op::Register, RegC}, {"D", Op::Register, RegD}, {"E", Op::Register, RegE},
    {"H", Op::Register, RegH}, {"L", Op::Register, RegL}, {"I", Op::Register, RegI},
    {"R", Op::Register, RegR}, {"AF", Op::Register, RegAF}, {"BC", Op::Register, RegBC},
    {"DE", Op::Register, RegDE}, {"HL", Op::Register, RegHL}, {"IX", Op::Register, RegIX},
    {"IY", Op::Register, RegIY}, {"SP", Op::Register, RegSP}, {"PC", Op::Register, RegPC},
    {"IXH", Op::Register, RegIXH}, {"IXL", Op::Register, RegIXL}, {"IYH", Op::Register, RegIYH},
    {"IYL", Op::Register, RegIYL}, {"AF'", Op::Register, RegAltAF}, {"BC'", Op::Register, RegAltBC},
    {"DE'", Op::Register, RegAltDE}, {"HL'", Op::Register, RegAltHL},
    {"SF", Op::Flag, SF}, {"ZF", Op::Flag, ZF}, {"HF", Op::Flag, HF}, {"PF", Op::Flag, PF},
    {"NF", Op::Flag, NF}, {"CF", Op::Flag, CF},
    {"ADDR", Op::Address, 0}, {"VAL", Op::Value, 0},
};
// clang-format on

int32_t RegisterValue(const Z80State& cpu, int32_t id) {
    // Single registers are halves of the pairs; for example, AF=0x1234 gives A=0x12 and F=0x34. An
    // id outside the enum gives 0.
    switch (id) {
    case RegA: return cpu.AF >> 8;
    case RegF: return cpu.AF & 0xFF;
    case RegB: return cpu.BC >> 8;
    case RegC: return cpu.BC & 0xFF;
    case RegD: return cpu.DE >> 8;
    case RegE: return cpu.DE & 0xFF;
    case RegH: return cpu.HL >> 8;
    case RegL: return cpu.HL & 0xFF;
    case RegI: return cpu.I;
    case RegR: return cpu.R;
    case RegAF: return cpu.AF;
    case RegBC: return cpu.BC;
    case RegDE: return cpu.DE;
    case RegHL: return cpu.HL;
    case RegIX: return cpu.IX;
    case RegIY: return cpu.IY;
    case RegSP: return cpu.SP;
    case RegPC: return cpu.PC;
    case RegIXH: return cpu.IX >> 8;
    case RegIXL: return cpu.IX & 0xFF;
    case RegIYH: return cpu.IY >> 8;
    case RegIYL: return cpu.IY & 0xFF;
    case RegAltAF: return cpu.AltAF;
    case RegAltBC: return cpu.AltBC;
    case RegAltDE: return cpu.AltDE;
    case RegAltHL: return cpu.AltHL;
    default: return 0;
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsWordStart(char c) {
    // '$' can continue a word but cannot start one, so Next can read "$2A" as a number.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '?' || c == '@';
}
bool IsWordChar(char c) {
    return IsWordStart(c) || IsDigit(c) || c == '$';
}
// The -1 result is also how Next decides whether a '$' starts a hex number.
int DigitValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits of a number in a base; false when one does not belong or the value passes 32 bits.
bool ReadDigits(std::string_view digits, int base, int32_t& value) {
    // Digits accumulate in 64 bits and are checked after each one. "FFFFFFFF" in base 16 fits and
    // becomes -1 as int32; "100000000" in base 16 fails.
    if (digits.empty()) return false;
    uint64_t v = 0;
    for (const char c : digits) {
        const int d = DigitValue(c);
        if (d < 0 || d >= base) return false;
        v = v * uint64_t(base) + uint64_t(d);
        if (v > 0xFFFFFFFFu) return false;
    }
    value = int32_t(uint32_t(v));
    return true;
}

// A number as written: 0x2A, $2A, 2Ah, 0b101, or bare digits in the field's base.
bool ReadNumber(std::string_view word, NumberBase base, int32_t& value) {
    // The 0x form returns its result even when it fails. The 0b and h forms fall through to the
    // next reading when their digits don't fit. For example, "12h" is 0x12=18 in either base, and
    // "0b12" falls through to the field's base.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        return ReadDigits(word.substr(2), 16, value);
    if (word.size() > 1 && word[0] == '$') return ReadDigits(word.substr(1), 16, value);
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'b' || word[1] == 'B') &&
        ReadDigits(word.substr(2), 2, value))
        return true;
    if (word.size() > 1 && (word.back() == 'h' || word.back() == 'H') &&
        ReadDigits(word.substr(0, word.size() - 1), 16, value))
        return true;
    return ReadDigits(word, base == NumberBase::Hexadecimal ? 16 : 10, value);
}

// Reads a single pass over the text. token_ and tokenText_ hold the current token, and ok_ latches
// false at the first error so that every later step stops.
class Compiler {
public:
    Compiler(std::string_view text, NumberBase base, const SymbolTable* symbols,
             std::vector<Expression::Step>& out)
        : text_(text), base_(base), symbols_(symbols), out_(out) {}

    // Next must run first to load the first token. Size and depth can only be checked once the
    // whole list has been emitted.
    bool Run(std::string& error) {
        Next();
        if (ok_ && token_ == Token::End) Fail("üres kifejezés");
        if (ok_) LogicalOr(0);
        if (ok_ && token_ != Token::End) Fail("fölösleges \"" + std::string(tokenText_) + "\"");
        if (ok_ && out_.size() > Expression::MaxSteps) Fail("túl hosszú kifejezés");
        if (ok_ && Depth() > Expression::MaxDepth) Fail("túl mélyen egymásba ágyazott kifejezés");
        if (!ok_) error = problem_;
        return ok_;
    }

private:
    enum class Token { End, Number, Word, Operator, Bad };

    // Only the first problem is kept; later failures leave it alone.
    void Fail(std::string problem) {
        if (ok_) problem_ = std::move(problem);
        ok_ = false;
    }

    // A number token takes every word character that follows, so "2Ah" and "0x2A" are one token,
    // left for ReadNumber to judge. Any other character is an operator of one or two characters.
    // Its first character must be in the accepted set, otherwise it is Bad: for example, "#".
    void Next() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
        const size_t start = at_;
        if (at_ >= text_.size()) {
            token_ = Token::End;
            tokenText_ = {};
            return;
        }
        const char c = text_[at_];
        if (IsDigit(c) || (c == '$' && at_ + 1 < text_.size() && DigitValue(text_[at_ + 1]) >= 0)) {
            ++at_;
            while (at_ < text_.size() && (IsWordChar(text_[at_]))) ++at_;
            token_ = Token::Number;
        } else if (IsWordStart(c)) {
            while (at_ < text_.size() && IsWordChar(text_[at_])) ++at_;
            if (at_ < text_.size() && text_[at_] == '\'') ++at_; // AF' and the other primed pairs
            token_ = Token::Word;
        } else {
            static constexpr std::string_view Pairs[] = {"==", "!=", "<=", ">=", "<<", ">>", "&&", "||"};
            token_ = Token::Operator;
            at_ += 1;
            for (const std::string_view pair : Pairs) {
                // A two-character pair such as "<=" wins over its single first character.
                if (text_.substr(start, 2) == pair) at_ = start + 2;
            }
            if (std::string_view("+-*/%<>=&|^!~()[]").find(c) == std::string_view::npos) token_ = Token::Bad;
        }
        tokenText_ = text_.substr(start, at_ - start);
        if (token_ == Token::Bad) Fail("nem értelmezhető jel: \"" + std::string(tokenText_) + "\"");
    }

    // Only operator tokens match, so a word token never passes for an operator.
    bool Is(std::string_view op) const { return token_ == Token::Operator && tokenText_ == op; }

    void Emit(Op op, int32_t value = 0) { out_.push_back({op, value}); }

    // Binary levels, loosest first.
    void LogicalOr(int nesting) { Binary(nesting, 0); }

    // Precedence climbing is done by level index, with higher indices binding tighter, and the
    // loop makes each level left-associative. "1+2*3" parses 1 at the Multiply level, sees +,
    // parses 2*3 there (emitting 2 3 *), then emits Add: the result is 1 2 3 * +.
    void Binary(int nesting, int level) {
        struct Level {
            std::string_view ops[6];
            Op codes[6];
        };
        static constexpr Level Levels[] = {
            {{"||"}, {Op::LogicalOr}},
            {{"&&"}, {Op::LogicalAnd}},
            {{"|"}, {Op::BitOr}},
            {{"^"}, {Op::BitXor}},
            {{"&"}, {Op::BitAnd}},
            {{"==", "!=", "="}, {Op::Equal, Op::NotEqual, Op::Equal}},
            {{"<", "<=", ">", ">="}, {Op::Less, Op::LessEqual, Op::Greater, Op::GreaterEqual}},
            {{"<<", ">>"}, {Op::ShiftLeft, Op::ShiftRight}},
            {{"+", "-"}, {Op::Add, Op::Subtract}},
            {{"*", "/", "%"}, {Op::Multiply, Op::Divide, Op::Remainder}},
        };
        constexpr int LevelCount = int(std::size(Levels));
        if (level == LevelCount) {
            Unary(nesting);
            return;
        }
        Binary(nesting, level + 1);
        while (ok_) {
            const Level& l = Levels[level];
            int found = -1;
            // Unused slots in ops are empty views, so the first empty one ends the list.
            for (int i = 0; i < 6 && !l.ops[i].empty(); ++i) {
                if (Is(l.ops[i])) found = i;
            }
            if (found < 0) return;
            Next();
            Binary(nesting, level + 1);
            Emit(l.codes[found]);
        }
    }

    // nesting grows with each unary operator and each bracket. Past NestingLimit the parse fails
    // instead of recursing further.
    void Unary(int nesting) {
        if (nesting > NestingLimit) {
            Fail("túl mélyen egymásba ágyazott kifejezés");
            return;
        }
        if (Is("-") || Is("!") || Is("~")) {
            const Op op = Is("-") ? Op::Negate : Is("!") ? Op::Not : Op::Complement;
            Next();
            Unary(nesting + 1);
            Emit(op);
            return;
        }
        Primary(nesting);
    }

    // `close` must follow an inner expression.
    void Inner(int nesting, std::string_view close) {
        // Consumes the opening bracket. The inner part is a full expression, with nesting one
        // deeper.
        Next();
        Binary(nesting + 1, 0);
        if (!ok_) return;
        if (!Is(close)) {
            Fail("hiányzik a \"" + std::string(close) + "\"");
            return;
        }
        Next();
    }

    void Primary(int nesting) {
        if (token_ == Token::End) {
            Fail("hiányzik egy érték a kifejezés végén");
            return;
        }
        // Brackets of the other kind only group, with no step of their own.
        if (Is("(")) { // a byte of memory, as in Z80 assembly
            Inner(nesting, ")");
            Emit(Op::ReadByte);
            return;
        }
        if (Is("[")) {
            Inner(nesting, "]");
            return;
        }
        if (token_ == Token::Number) {
            int32_t value = 0;
            if (!ReadNumber(tokenText_, base_, value)) {
                Fail("hibás szám: \"" + std::string(tokenText_) + "\"");
                return;
            }
            Emit(Op::Constant, value);
            Next();
            return;
        }
        if (token_ == Token::Word) {
            Word(nesting);
            return;
        }
        Fail("váratlan \"" + std::string(tokenText_) + "\"");
    }

    // Next runs before the "(" test so that W followed by "(" reads a word; any other W is looked
    // up like a name. In a hexadecimal field, a symbol is taken first, but only when NameAt for
    // the found address equals the word exactly. Then comes a hex number, then register and flag
    // names, then any symbol Find accepts. So "BC" is the constant 0xBC in an address field but
    // the register pair in a condition.
    void Word(int nesting) {
        const std::string_view word = tokenText_;
        const std::string folded = FoldCase(word);
        Next();
        if (folded == "W" && Is("(")) { // the word at an address
            Inner(nesting, ")");
            Emit(Op::ReadWord);
            return;
        }
        uint16_t address = 0;
        int32_t number = 0;
        // In an address field a word of hex digits ("C000", "BC") is a number, unless a symbol of
        // exactly that name is loaded.
        if (base_ == NumberBase::Hexadecimal) {
            if (symbols_ && symbols_->Find(word, address) && *symbols_->NameAt(address) == word) {
                Emit(Op::Constant, address);
                return;
            }
            if (ReadNumber(word, base_, number)) {
                Emit(Op::Constant, number);
                return;
            }
        }
        for (const Name& n : Names) {
            if (n.name == folded) {
                Emit(n.op, n.value);
                return;
            }
        }
        if (symbols_ && symbols_->Find(word, address)) {
            Emit(Op::Constant, address);
            return;
        }
        Fail("ismeretlen név: \"" + std::string(word) + "\"");
    }

    // The deepest the evaluation stack gets.
    size_t Depth() const {
        size_t depth = 0, deepest = 0;
        for (const Expression::Step& s : out_) {
            if (s.op <= Op::Value) {
                ++depth;
            } else if (s.op >= Op::Multiply) {
                --depth;
            }
            deepest = std::max(deepest, depth);
        }
        return deepest;
    }

    std::string_view text_;
    NumberBase base_;
    const SymbolTable* symbols_;
    // out_ refers to the Expression's own step list, and tokenText_ views into text_, so the text
    // must outlive the compiler.
    std::vector<Expression::Step>& out_;
    size_t at_ = 0;
    Token token_ = Token::End;
    std::string_view tokenText_;
    bool ok_ = true;
    std::string problem_;
};

bool Truth(int32_t v) {
    return v != 0;
}

} // namespace

bool Expression::Compile(std::string_view text, NumberBase base, const SymbolTable* symbols,
                         std::string& error) {
    // ops_ is cleared first, so a failed compile leaves no steps behind. text_ keeps whatever was
    // passed in, unless the text is blank.
    ops_.clear();
    text_ = std::string(text);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (std::all_of(text.begin(), text.end(), blank)) {
        text_.clear();
        return true;
    }
    // The blank test comes first, so blank text of any length compiles to the empty expression.
    if (text.size() > TextLimit) {
        error = "túl hosszú kifejezés";
        return false;
    }
    Compiler compiler(text, base, symbols, ops_);
    if (!compiler.Run(error)) {
        ops_.clear();
        return false;
    }
    return true;
}

// Only steps that read registers, flags, ADDR, VAL or memory depend on the machine. An empty list
// counts as constant.
bool Expression::Constant() const {
    return std::none_of(ops_.begin(), ops_.end(), [](const Step& s) {
        return s.op == Op::Register || s.op == Op::Flag || s.op == Op::Address || s.op == Op::Value ||
               s.op == Op::ReadByte || s.op == Op::ReadWord;
    });
}

int32_t Expression::Evaluate(const Machine& m, uint16_t address, uint8_t value) const {
    return Run(&m, address, value);
}

int32_t Expression::EvaluateConstant() const {
    return Run(nullptr, 0, 0);
}

// The stack fits because Compile refuses lists deeper than MaxDepth. Without a machine, registers,
// flags and memory all read as 0.
int32_t Expression::Run(const Machine* m, uint16_t address, uint8_t value) const {
    std::array<int32_t, MaxDepth> stack;
    size_t top = 0;
    // Truncates to 32 bits two's complement; for example, 0x7FFFFFFF+1 becomes -2147483648.
    const auto wrap = [](int64_t v) { return int32_t(uint32_t(uint64_t(v))); };
    for (const Step& s : ops_) {
        if (s.op <= Op::Value) {
            int32_t v = 0;
            switch (s.op) {
            case Op::Constant: v = s.value; break;
            case Op::Register: v = m ? RegisterValue(m->cpu, s.value) : 0; break;
            // The mask is tested against AF, and F is its low byte.
            case Op::Flag: v = m && (m->cpu.AF & s.value) ? 1 : 0; break;
            case Op::Address: v = address; break;
            default: v = value; break;
            }
            stack[top++] = v;
            continue;
        }
        int32_t& a = stack[top - 1];
        switch (s.op) {
        case Op::ReadByte: a = m ? PeekMemory(*m, uint16_t(a)) : 0; continue;
        case Op::ReadWord:
            // The word is little-endian. The uint16 cast wraps the second address, so W(0xFFFF)
            // reads 0xFFFF and then 0x0000.
            a = m ? PeekMemory(*m, uint16_t(a)) | PeekMemory(*m, uint16_t(a + 1)) << 8 : 0;
            continue;
        case Op::Negate: a = wrap(-int64_t(a)); continue;
        case Op::Not: a = !Truth(a); continue;
        case Op::Complement: a = ~a; continue;
        default: break;
        }
        // This pops b; x is the left operand, which now sits on top and receives the result.
        const int32_t b = stack[--top];
        int32_t& x = stack[top - 1];
        switch (s.op) {
        case Op::Multiply: x = wrap(int64_t(x) * b); break;
        // Dividing through int64 makes -2147483648 / -1 give 2^31, which wrap turns back into
        // -2147483648.
        case Op::Divide: x = b == 0 ? 0 : wrap(int64_t(x) / b); break;
        case Op::Remainder: x = b == 0 ? 0 : int32_t(int64_t(x) % b); break;
        case Op::Add: x = wrap(int64_t(x) + b); break;
        case Op::Subtract: x = wrap(int64_t(x) - b); break;
        // Shifts act on the unsigned bits, and any count outside 0..31 gives 0.
        case Op::ShiftLeft: x = (b < 0 || b > 31) ? 0 : int32_t(uint32_t(x) << b); break;
        case Op::ShiftRight: x = (b < 0 || b > 31) ? 0 : int32_t(uint32_t(x) >> b); break;
        case Op::Less: x = x < b; break;
        case Op::LessEqual: x = x <= b; break;
        case Op::Greater: x = x > b; break;
        case Op::GreaterEqual: x = x >= b; break;
        case Op::Equal: x = x == b; break;
        case Op::NotEqual: x = x != b; break;
        case Op::BitAnd: x &= b; break;
        case Op::BitXor: x ^= b; break;
        case Op::BitOr: x |= b; break;
        case Op::LogicalAnd: x = Truth(x) && Truth(b); break;
        case Op::LogicalOr: x = Truth(x) || Truth(b); break;
        default: break;
        }
    }
    // A compiled list leaves exactly one value; an empty list yields 0.
    return top ? stack[0] : 0;
}

bool ParseAddressText(std::string_view text, const SymbolTable* symbols, const Machine* m, uint16_t& address,
                      std::string& error) {
    Expression e;
    // Bare numbers and hex words here are read as hexadecimal.
    if (!e.Compile(text, NumberBase::Hexadecimal, symbols, error)) return false;
    if (e.Empty()) {
        error = "hiányzik a cím";
        return false;
    }
    // A constant expression can still be evaluated with no machine at all.
    if (!m && !e.Constant()) {
        error = "itt nem használható regiszter vagy memória";
        return false;
    }
    // Only the low 16 bits are kept, so -1 gives 0xFFFF and 0x12345 gives 0x2345.
    address = uint16_t(m ? e.Evaluate(*m) : e.EvaluateConstant());
    return true;
}

} // namespace vokrel
