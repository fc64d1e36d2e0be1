// The guest keyboard: a matrix of rows of eight keys, selected by the low four bits of port 3
// and read through port 0x58 (a cleared bit is a pressed key). Host key messages arrive as
// Windows-style virtual-key codes; the desktop program turns physical keys into these codes.
// Guest symbol keys that a host reaches only through AltGr carry the ASCII code of the symbol.
#pragma once

#include <cstdint>

namespace vokrel {

struct Machine;

namespace key {
constexpr int Back = 8, Return = 13, Shift = 16, Control = 17, Menu = 18, Capital = 20, Escape = 27,
              Space = 32, End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45,
              Delete = 46, F9 = 0x78, F11 = 0x7A;
constexpr int Oem1 = 186, OemPlus = 187, OemComma = 188, OemMinus = 189, OemPeriod = 190, Oem2 = 191,
              Oem3 = 192, Oem4 = 219, Oem5 = 220, Oem6 = 221, Oem7 = 222, Oem102 = 226;
// Guest symbol keys reached through AltGr. 91..93 are also the codes of the host's Windows and
// menu keys, which therefore press '[', '\' and ']' directly.
constexpr int SymStar = 42, SymSemicolon = 59, SymLess = 60, SymAt = 64, SymLeftBracket = 91,
              SymBackslash = 92, SymRightBracket = 93, SymCaret = 94;
} // namespace key

enum class KeyMessage { KeyDown, KeyUp, SysKeyDown, SysKeyUp };

// Bit 29 of the key-message flags: the Alt key is held (AltGr arrives as Control + Alt).
constexpr uint32_t KeyFlagAltDown = 1u << 29;

// Row and bit of the guest Shift, Control and Alt positions.
constexpr int ShiftRow = 6, ShiftBit = 3;

void KeyboardReset(Machine& m);
void KeyboardEvent(Machine& m, int virtualKey, uint32_t flags, KeyMessage message);
void MatrixSetKey(Machine& m, int code, bool pressed);
uint8_t KeyboardRowRead(const Machine& m);

} // namespace vokrel
