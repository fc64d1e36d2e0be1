#include "core/keyboard.h"

#include "core/machine.h"

namespace vokrel {

namespace {

using namespace key;
constexpr int None = -1; // a position no host key presses

// Code of the host key that presses each position; columns 0..7 are bits 7..0 of the row byte.
constexpr int MatrixCodes[9][8] = {
    {'4', '1', Oem102, '6', '0', '2', '3', '5'},
    {'7', Oem3, OemPlus, SymStar, Oem2, '9', '8', SymCaret},
    {'R', 'Q', SymAt, 'Z', SymSemicolon, 'W', 'E', 'T'},
    {'U', 'P', Oem6, SymLeftBracket, Oem4, 'O', 'I', SymRightBracket},
    {'F', 'A', SymLess, 'H', SymBackslash, 'S', 'D', 'G'},
    {'J', Oem1, Oem5, Return, Oem7, 'L', 'K', Delete},
    {'V', 'Y', Capital, 'N', Shift, 'X', 'C', 'B'},
    {'M', OemMinus, Space, Control, Escape, OemPeriod, OemComma, Menu},
    {None, Left, Right, None, Home, Down, Up, Insert},
};

struct AltGrEntry {
    int hostKey;
    int guestKey;
    bool shift;
};

// Symbols a host types with AltGr, mapped to the guest's own keys; first match wins.
constexpr AltGrEntry AltGrTable[16] = {
    {OemComma, SymSemicolon, false},
    {Oem102, SymLess, false},
    {'Y', SymLess, true},
    {'X', SymStar, true},
    {'C', '0', true},
    {'V', SymAt, false},
    {'B', SymLeftBracket, true},
    {'N', SymRightBracket, true},
    {OemMinus, SymStar, false},
    {'1', SymCaret, true},
    {'3', SymCaret, false},
    {'Q', SymBackslash, false},
    {'W', SymBackslash, true},
    {'F', SymLeftBracket, false},
    {'G', SymRightBracket, false},
    {Oem1, SymSemicolon, true},
};

// Every position the AltGr path can press, as (row, bit mask): released together when AltGr
// (or Alt) goes up, whatever keys are still held.
constexpr struct {
    int row;
    uint8_t bits;
} AltGrPositions[] = {
    {0, 0x08}, {1, 0x11}, {2, 0x28}, {3, 0x11}, {4, 0x28}, {6, 1u << ShiftBit}, {7, 0x01},
};

void SetBits(Machine& m, int row, uint8_t bits, bool pressed) {
    if (pressed) {
        m.KeyboardMatrix[row].fetch_and(uint8_t(~bits), std::memory_order_relaxed);
    } else {
        m.KeyboardMatrix[row].fetch_or(bits, std::memory_order_relaxed);
    }
}

} // namespace

void KeyboardReset(Machine& m) {
    for (auto& row : m.KeyboardMatrix) row.store(0xFF, std::memory_order_relaxed);
}

uint8_t KeyboardRowRead(const Machine& m) {
    return m.KeyboardMatrix[m.PortLatches[3] & 0x0F].load(std::memory_order_relaxed);
}

void MatrixSetKey(Machine& m, int code, bool pressed) {
    for (int row = 0; row < 9; ++row) {
        for (int column = 0; column < 8; ++column) {
            if (MatrixCodes[row][column] == code) {
                SetBits(m, row, uint8_t(0x80 >> column), pressed);
                return;
            }
        }
    }
}

void KeyboardEvent(Machine& m, int virtualKey, uint32_t flags, KeyMessage message) {
    int code = virtualKey;
    if (code == End) code = Escape;
    if (code == Back) code = Delete;
    const bool pressed = message == KeyMessage::KeyDown || message == KeyMessage::SysKeyDown;

    if (message == KeyMessage::KeyUp && virtualKey == Menu) {
        for (const auto& p : AltGrPositions) SetBits(m, p.row, p.bits, false);
        return;
    }
    if (flags & KeyFlagAltDown) {
        SetBits(m, 7, 0x11, false); // the host's Control and Alt of AltGr are not guest keys
        for (const AltGrEntry& e : AltGrTable) {
            if (e.hostKey != virtualKey) continue;
            MatrixSetKey(m, virtualKey, false);
            if (e.shift) SetBits(m, ShiftRow, 1u << ShiftBit, pressed);
            MatrixSetKey(m, e.guestKey, pressed);
            return;
        }
        return; // under AltGr, keys outside the table type nothing
    }
    MatrixSetKey(m, code, pressed);
}

} // namespace vokrel
