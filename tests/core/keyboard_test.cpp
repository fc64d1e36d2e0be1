// Keyboard matrix: host key messages in, row bytes out, including the End/Backspace translations
// and the AltGr path.
#include "core/keyboard.h"
#include "core/machine.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

using namespace key;

// One host message: the virtual key, KeyFlagAltDown when AltGr is held, and the message kind.
struct KeyMsg {
    int vk;
    uint32_t flags;
    KeyMessage message;
};
constexpr uint32_t Alt = KeyFlagAltDown;
constexpr KeyMessage Down = KeyMessage::KeyDown, Up = KeyMessage::KeyUp, SysDown = KeyMessage::SysKeyDown;

// Expected byte of one row; a pressed position is a cleared bit, so 0xFF means nothing pressed in
// that row.
struct RowBits {
    int row;
    uint8_t value;
};

struct KeyCase {
    const char* name;
    std::vector<KeyMsg> messages;
    std::vector<RowBits> rows; // rows not listed read 0xFF
};

class KeyboardTest : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
};

TEST_F(KeyboardTest, MessagesPressTheirPositions) {
    // Example, row 8 cursor keys: Left clears bit 6 and Insert bit 0, so row 8 reads 0xFF & ~0x40
    // & ~0x01 = 0xBE. AltGr+1 presses the caret at bit 0 of row 1 and Shift at bit 3 of row 6.
    const KeyCase cases[] = {
        {"A pressed", {{'A', 0, Down}}, {{4, 0xBF}}},
        {"A released", {{'A', 0, Down}, {'A', 0, Up}}, {}},
        {"Backspace is Delete", {{Back, 0, Down}}, {{5, 0xFE}}},
        {"End is Escape", {{End, 0, Down}}, {{7, 0xF7}}},
        {"row 8 cursor keys", {{Left, 0, Down}, {Insert, 0, Down}}, {{8, 0xBE}}},
        {"AltGr+V is the at sign", {{'V', Alt, Down}}, {{2, 0xDF}}},
        {"AltGr+V released", {{'V', Alt, Down}, {'V', Alt, Up}}, {}},
        {"AltGr+1 is Shift+caret", {{'1', Alt, Down}}, {{1, 0xFE}, {6, 0xF7}}},
        {"AltGr up releases AltGr keys while 1 is held", {{'1', Alt, Down}, {Menu, 0, Up}}, {}},
        {"AltGr releases guest Control and Alt",
         {{Control, 0, Down}, {Menu, 0, SysDown}, {'Q', Alt, Down}},
         {{4, 0xF7}}},
        {"AltGr key outside the table presses nothing", {{'K', Alt, Down}}, {}},
        {"plain Alt+K presses both", {{Menu, 0, SysDown}, {'K', 0, SysDown}}, {{7, 0xFE}, {5, 0xFD}}},
        {"AltGr host key position is let go", {{'Q', 0, Down}, {'Q', Alt, Down}}, {{4, 0xF7}}},
        {"F9 key up changes nothing", {{F9, 0, Up}}, {}},
        {"unknown key changes nothing", {{0x70, 0, Down}}, {}},
        {"Windows keys press bracket positions", {{91, 0, Down}, {93, 0, Down}}, {{3, 0xEE}}},
        {"AltGr+comma is semicolon", {{OemComma, Alt, Down}}, {{2, 0xF7}}},
        {"AltGr up releases the guest Shift whoever pressed it", {{Shift, 0, Down}, {Menu, 0, Up}}, {}},
    };
    for (const KeyCase& c : cases) {
        // Every case starts from a reset matrix so no case sees keys left pressed by the one
        // before.
        KeyboardReset(m);
        for (const KeyMsg& k : c.messages) KeyboardEvent(m, k.vk, k.flags, k.message);
        // All 16 rows are checked, so a stray press in any row fails the case, not only in the
        // rows listed.
        for (int row = 0; row < 16; ++row) {
            uint8_t expected = 0xFF;
            for (const RowBits& r : c.rows) {
                if (r.row == row) expected = r.value;
            }
            EXPECT_EQ(m.KeyboardMatrix[row], expected) << c.name << ", row " << row;
        }
    }
}

TEST_F(KeyboardTest, EveryPositionHasItsOwnKey) {
    // Each code presses exactly one position, in row order; row 8 column 0 and 3 stay free.
    const int codes[] = {'4',          '1',       Oem102,   '6',
                         '0',          '2',       '3',      '5',
                         '7',          Oem3,      OemPlus,  SymStar,
                         Oem2,         '9',       '8',      SymCaret,
                         'R',          'Q',       SymAt,    'Z',
                         SymSemicolon, 'W',       'E',      'T',
                         'U',          'P',       Oem6,     SymLeftBracket,
                         Oem4,         'O',       'I',      SymRightBracket,
                         'F',          'A',       SymLess,  'H',
                         SymBackslash, 'S',       'D',      'G',
                         'J',          Oem1,      Oem5,     Return,
                         Oem7,         'L',       'K',      Delete,
                         'V',          'Y',       Capital,  'N',
                         Shift,        'X',       'C',      'B',
                         'M',          OemMinus,  Space,    Control,
                         Escape,       OemPeriod, OemComma, Menu,
                         -1,           Left,      Right,    -1,
                         Home,         key::Down, key::Up,  Insert};
    // Entry i is row i / 8 and column i % 8, whose bit is 0x80 >> column: 'A' at 33 is row 4, bit
    // 0x40, row byte 0xBF. The 72 entries fill rows 0 to 8.
    for (int i = 0; i < 72; ++i) {
        // The -1 entries hold the two free places of row 8 and are not tried.
        if (codes[i] < 0) continue;
        KeyboardReset(m);
        // Only this one key is set after the reset, so exactly one bit of one row must be clear.
        MatrixSetKey(m, codes[i], true);
        for (int row = 0; row < 16; ++row) {
            EXPECT_EQ(m.KeyboardMatrix[row], row == i / 8 ? uint8_t(~(0x80 >> (i % 8))) : 0xFF) << codes[i];
        }
    }
}

TEST_F(KeyboardTest, RowReadFollowsTheSelectLatch) {
    KeyboardReset(m);
    MatrixSetKey(m, 'A', true);
    // 0xF4 still selects row 4; only the low bits of the latch pick the row.
    m.PortLatches[3] = 0xF4; // upper bits are the window slot
    EXPECT_EQ(KeyboardRowRead(m), 0xBF);
    // Rows 9 to 15 have no keys and read 0xFF whatever is pressed.
    for (uint8_t row = 9; row < 16; ++row) {
        m.PortLatches[3] = row;
        EXPECT_EQ(KeyboardRowRead(m), 0xFF);
    }
}

} // namespace
} // namespace vokrel
