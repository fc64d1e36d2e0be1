// Host keys into the guest matrix: letters by the host layout, everything else by position as on
// a Hungarian keyboard, AltGr on the right Alt key, Alt as system keys, the window's own keys.
#include "core/keyboard.h"
#include "core/machine.h"
#include "ui/host_keyboard.h"

#include <Qt>
#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace vokrel {
namespace {

using Position = std::pair<int, int>; // row, bit

std::set<Position> Pressed(const Machine& m) {
    std::set<Position> pressed;
    for (int row = 0; row < 16; ++row) {
        const uint8_t bits = m.KeyboardMatrix[row].load();
        for (int bit = 0; bit < 8; ++bit) {
            if (!(bits & (1 << bit))) pressed.insert({row, bit});
        }
    }
    return pressed;
}

// Linux input-event codes of the keys used below.
namespace code {
constexpr uint32_t Grave = 41, Key1 = 2, Key0 = 11, Minus = 12, Equal = 13, Backspace = 14, BraceLeft = 26,
                   BraceRight = 27, Enter = 28, LeftCtrl = 29, A = 30, K = 37, Semicolon = 39,
                   Apostrophe = 40, LeftShift = 42, Backslash = 43, Y = 21, Z = 44, V = 47, Slash = 53,
                   LeftAlt = 56, CapsLock = 58, F9 = 67, Key102nd = 86, F11 = 87, RightAlt = 100, Up = 103,
                   End = 107;
}

struct SingleKey {
    const char* name;
    uint32_t evdev;
    int qtKey; // what the host layout gives the key
    Position guest;
};

void PrintTo(const SingleKey& c, std::ostream* out) {
    *out << c.name;
}

class SingleKeyTest : public testing::TestWithParam<SingleKey> {};

TEST_P(SingleKeyTest, PressesOnePositionAndReleasesIt) {
    const SingleKey& c = GetParam();
    Machine m;
    HostKeyboard keyboard(m);
    EXPECT_EQ(keyboard.Press(c.evdev, c.qtKey, false, false), WindowKey::None);
    EXPECT_EQ(Pressed(m), std::set<Position>{c.guest});
    keyboard.Release(c.evdev, c.qtKey, false, false);
    EXPECT_TRUE(Pressed(m).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, SingleKeyTest, testing::Values(
    // Letters follow the host layout: the key labelled Y types Y on a US and Z on a German keyboard.
    SingleKey{"UsY",            code::Y,          Qt::Key_Y,            {6, 6}},
    SingleKey{"HungarianZ",     code::Y,          Qt::Key_Z,            {2, 4}},
    SingleKey{"UsZ",            code::Z,          Qt::Key_Z,            {2, 4}},
    SingleKey{"HungarianY",     code::Z,          Qt::Key_Y,            {6, 6}},
    // A layout without Latin letters falls back to the position.
    SingleKey{"CyrillicA",      code::A,          0x0424 /* Ф */,       {4, 6}},
    // Every other key by position, as a Hungarian keyboard has it.
    SingleKey{"ZeroLeftOfOne",  code::Grave,      Qt::Key_QuoteLeft,    {0, 3}},
    SingleKey{"ODiaeresis",     code::Key0,       Qt::Key_0,            {1, 6}},
    SingleKey{"UDiaeresis",     code::Minus,      Qt::Key_Minus,        {1, 3}},
    SingleKey{"OAcute",         code::Equal,      Qt::Key_Equal,        {1, 5}},
    SingleKey{"ODoubleAcute",   code::BraceLeft,  Qt::Key_BracketLeft,  {3, 3}},
    SingleKey{"UAcute",         code::BraceRight, Qt::Key_BracketRight, {3, 5}},
    SingleKey{"EAcute",         code::Semicolon,  Qt::Key_Semicolon,    {5, 6}},
    SingleKey{"AAcute",         code::Apostrophe, Qt::Key_Apostrophe,   {5, 3}},
    SingleKey{"UDoubleAcute",   code::Backslash,  Qt::Key_Backslash,    {5, 5}},
    SingleKey{"IAcute102nd",    code::Key102nd,   Qt::Key_Less,         {0, 5}},
    SingleKey{"IAcuteOnTab",    15,               Qt::Key_Tab,          {0, 5}},
    SingleKey{"MinusRightOfDot", code::Slash,     Qt::Key_Slash,        {7, 6}},
    SingleKey{"ReturnKey",      code::Enter,      Qt::Key_Return,       {5, 4}},
    SingleKey{"ShiftKey",       code::LeftShift,  Qt::Key_Shift,        {6, 3}},
    SingleKey{"ControlKey",     code::LeftCtrl,   Qt::Key_Control,      {7, 4}},
    SingleKey{"CapsLockKey",    code::CapsLock,   Qt::Key_CapsLock,     {6, 5}},
    SingleKey{"UpKey",          code::Up,         Qt::Key_Up,           {8, 1}},
    // Backspace is the guest's Delete, End its Escape.
    SingleKey{"BackspaceIsDelete", code::Backspace, Qt::Key_Backspace,  {5, 0}},
    SingleKey{"EndIsEscape",    code::End,        Qt::Key_End,          {7, 3}},
    // An event without a scan code goes by the Qt key.
    SingleKey{"NoScanCode",     0,                Qt::Key_A,            {4, 6}}),
    [](const testing::TestParamInfo<SingleKey>& info) { return std::string(info.param.name); });
// clang-format on

struct KeyboardFixture : testing::Test {
    Machine m;
    HostKeyboard keyboard{m};
    WindowKey Press(uint32_t evdev, int qtKey = 0) { return keyboard.Press(evdev, qtKey, false, false); }
    void Release(uint32_t evdev, int qtKey = 0) { keyboard.Release(evdev, qtKey, false, false); }
};

TEST_F(KeyboardFixture, RightAltIsAltGrOnEveryLayout) {
    Press(code::RightAlt, Qt::Key_Alt); // a US layout calls it plain Alt
    EXPECT_TRUE(Pressed(m).empty()) << "AltGr itself presses no guest key";
    Press(code::V, Qt::Key_V);
    EXPECT_EQ(Pressed(m), (std::set<Position>{{2, 5}})) << "AltGr+V is the at sign";
    Release(code::V, Qt::Key_V);
    EXPECT_TRUE(Pressed(m).empty());
    Release(code::RightAlt, Qt::Key_Alt);
    EXPECT_TRUE(Pressed(m).empty());
}

TEST_F(KeyboardFixture, ReleasingAltGrFirstLetsGoOfItsSymbolAndShift) {
    Press(code::RightAlt, Qt::Key_AltGr);
    Press(code::Key1, Qt::Key_1);
    EXPECT_EQ(Pressed(m), (std::set<Position>{{1, 0}, {6, 3}}))
        << "AltGr+1 is the caret with the guest Shift";
    Release(code::RightAlt, Qt::Key_AltGr);
    EXPECT_TRUE(Pressed(m).empty()) << "1 is still held";
    Release(code::Key1, Qt::Key_1);
    EXPECT_TRUE(Pressed(m).empty());
}

TEST_F(KeyboardFixture, UnderAltGrKeysGoByPositionAndOthersTypeNothing) {
    Press(code::RightAlt);
    Press(code::Z, Qt::Key_Z); // labelled Z on a US keyboard, Y on a Hungarian one: AltGr makes it '>'
    EXPECT_EQ(Pressed(m), (std::set<Position>{{4, 5}, {6, 3}}));
    Release(code::Z, Qt::Key_Z);
    Press(code::K, Qt::Key_K);
    EXPECT_TRUE(Pressed(m).empty());
}

TEST_F(KeyboardFixture, LeftAltSendsSystemKeysThatPressAsUsual) {
    Press(code::LeftAlt, Qt::Key_Alt);
    Press(code::K, Qt::Key_K);
    EXPECT_EQ(Pressed(m), (std::set<Position>{{7, 0}, {5, 1}}));
    Release(code::K, Qt::Key_K);
    Release(code::LeftAlt, Qt::Key_Alt);
    EXPECT_TRUE(Pressed(m).empty());
}

TEST_F(KeyboardFixture, ControlWithAltIsAltGr) {
    Press(code::LeftCtrl, Qt::Key_Control);
    Press(code::LeftAlt, Qt::Key_Alt);
    Press(code::V, Qt::Key_V);
    EXPECT_EQ(Pressed(m), (std::set<Position>{{2, 5}}));
}

TEST_F(KeyboardFixture, F9AndF11BelongToTheWindowUnlessAltIsHeld) {
    EXPECT_EQ(Press(code::F9, Qt::Key_F9), WindowKey::Reset);
    Release(code::F9, Qt::Key_F9);
    EXPECT_EQ(Press(code::F11, Qt::Key_F11), WindowKey::FullScreen);
    Release(code::F11, Qt::Key_F11);
    Press(code::LeftAlt, Qt::Key_Alt);
    EXPECT_EQ(Press(code::F9, Qt::Key_F9), WindowKey::None) << "Alt+F9 is a system key for the guest";
    EXPECT_EQ(Pressed(m), (std::set<Position>{{7, 0}}));
}

TEST_F(KeyboardFixture, AutoRepeatsChangeNothing) {
    Press(code::A, Qt::Key_A);
    keyboard.Release(code::A, Qt::Key_A, false, true);
    keyboard.Press(code::A, Qt::Key_A, false, true);
    EXPECT_EQ(Pressed(m), (std::set<Position>{{4, 6}}));
}

TEST_F(KeyboardFixture, AReleaseSendsTheCodeOfItsPress) {
    Press(code::Y, Qt::Key_Y); // Y on a US layout
    Press(code::RightAlt);     // under AltGr this position would be Z
    Release(code::Y, Qt::Key_Y);
    EXPECT_TRUE(Pressed(m).empty());
}

TEST_F(KeyboardFixture, ReleaseAllLetsGoOfEveryKeyAndModifier) {
    Press(code::LeftShift, Qt::Key_Shift);
    Press(code::LeftAlt, Qt::Key_Alt);
    Press(code::A, Qt::Key_A);
    keyboard.ReleaseAll();
    EXPECT_TRUE(Pressed(m).empty());
    Press(code::V, Qt::Key_V); // Alt is forgotten: a plain V
    EXPECT_EQ(Pressed(m), (std::set<Position>{{6, 7}}));
}

} // namespace
} // namespace vokrel
