// Host keys into the guest matrix: letters by the host layout, everything else by position as on
// a Hungarian keyboard, AltGr on the right Alt key, Alt as system keys, the window's own keys.
#include "core/keyboard.h"
#include "core/machine.h"
#include "support/pressed_keys.h"
#include "ui/host_keyboard.h"
#include "ui/qt_keys.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace vokrel {
namespace {

using test::Position;
using test::Pressed;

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
    HostKey key; // the physical key, and the letter the host layout gives it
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
    EXPECT_EQ(keyboard.Press(c.key, false), WindowKey::None);
    EXPECT_EQ(Pressed(m), std::set<Position>{c.guest});
    keyboard.Release(c.key, false);
    EXPECT_TRUE(Pressed(m).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, SingleKeyTest, testing::Values(
    // Letters follow the host layout: the key labelled Y types Y on a US and Z on a German keyboard.
    SingleKey{"UsY", {code::Y, 'Y'}, {6, 6}},
    SingleKey{"HungarianZ", {code::Y, 'Z'}, {2, 4}},
    SingleKey{"UsZ", {code::Z, 'Z'}, {2, 4}},
    SingleKey{"HungarianY", {code::Z, 'Y'}, {6, 6}},
    // A layout without Latin letters falls back to the position.
    SingleKey{"CyrillicA", {code::A}, {4, 6}},
    // Every other key by position, as a Hungarian keyboard has it.
    SingleKey{"ZeroLeftOfOne", {code::Grave}, {0, 3}},
    SingleKey{"ODiaeresis", {code::Key0}, {1, 6}},
    SingleKey{"UDiaeresis", {code::Minus}, {1, 3}},
    SingleKey{"OAcute", {code::Equal}, {1, 5}},
    SingleKey{"ODoubleAcute", {code::BraceLeft}, {3, 3}},
    SingleKey{"UAcute", {code::BraceRight}, {3, 5}},
    SingleKey{"EAcute", {code::Semicolon}, {5, 6}},
    SingleKey{"AAcute", {code::Apostrophe}, {5, 3}},
    SingleKey{"UDoubleAcute", {code::Backslash}, {5, 5}},
    SingleKey{"IAcute102nd", {code::Key102nd}, {0, 5}},
    SingleKey{"IAcuteOnTab", {15}, {0, 5}},
    SingleKey{"MinusRightOfDot", {code::Slash}, {7, 6}},
    SingleKey{"ReturnKey", {code::Enter}, {5, 4}},
    SingleKey{"ShiftKey", {code::LeftShift}, {6, 3}},
    SingleKey{"ControlKey", {code::LeftCtrl}, {7, 4}},
    SingleKey{"CapsLockKey", {code::CapsLock}, {6, 5}},
    SingleKey{"UpKey", {code::Up}, {8, 1}},
    // Backspace is the guest's Delete, End its Escape.
    SingleKey{"BackspaceIsDelete", {code::Backspace}, {5, 0}},
    SingleKey{"EndIsEscape", {code::End}, {7, 3}},
    // An event without a scan code goes by what the key means.
    SingleKey{"NoScanCode", {0, 0, 'A'}, {4, 6}}),
    [](const testing::TestParamInfo<SingleKey>& info) { return std::string(info.param.name); });
// clang-format on

struct KeyboardFixture : testing::Test {
    Machine m;
    HostKeyboard keyboard{m};
    WindowKey Press(uint32_t evdev, char letter = 0) { return keyboard.Press({evdev, letter}, false); }
    void Release(uint32_t evdev, char letter = 0) { keyboard.Release({evdev, letter}, false); }
};

TEST_F(KeyboardFixture, RightAltIsAltGrOnEveryLayout) {
    Press(code::RightAlt); // a US layout calls it plain Alt
    EXPECT_TRUE(Pressed(m).empty()) << "AltGr itself presses no guest key";
    Press(code::V, 'V');
    EXPECT_EQ(Pressed(m), (std::set<Position>{{2, 5}})) << "AltGr+V is the at sign";
    Release(code::V, 'V');
    EXPECT_TRUE(Pressed(m).empty());
    Release(code::RightAlt);
    EXPECT_TRUE(Pressed(m).empty());
}

TEST_F(KeyboardFixture, AnAltGrWithoutPositionIsAltGrToo) {
    const HostKey altGr{0, 0, 0, true};
    keyboard.Press(altGr, false);
    Press(code::V, 'V');
    EXPECT_EQ(Pressed(m), (std::set<Position>{{2, 5}}));
    Release(code::V, 'V');
    keyboard.Release(altGr, false);
    Press(code::V, 'V');
    EXPECT_EQ(Pressed(m), (std::set<Position>{{6, 7}})) << "AltGr was let go";
}

TEST_F(KeyboardFixture, ReleasingAltGrFirstLetsGoOfItsSymbolAndShift) {
    Press(code::RightAlt);
    Press(code::Key1);
    EXPECT_EQ(Pressed(m), (std::set<Position>{{1, 0}, {6, 3}}))
        << "AltGr+1 is the caret with the guest Shift";
    Release(code::RightAlt);
    EXPECT_TRUE(Pressed(m).empty()) << "1 is still held";
    Release(code::Key1);
    EXPECT_TRUE(Pressed(m).empty());
}

TEST_F(KeyboardFixture, UnderAltGrKeysGoByPositionAndOthersTypeNothing) {
    Press(code::RightAlt);
    Press(code::Z, 'Z'); // labelled Z on a US keyboard, Y on a Hungarian one: AltGr makes it '>'
    EXPECT_EQ(Pressed(m), (std::set<Position>{{4, 5}, {6, 3}}));
    Release(code::Z, 'Z');
    Press(code::K, 'K');
    EXPECT_TRUE(Pressed(m).empty());
}

TEST_F(KeyboardFixture, LeftAltSendsSystemKeysThatPressAsUsual) {
    Press(code::LeftAlt);
    Press(code::K, 'K');
    EXPECT_EQ(Pressed(m), (std::set<Position>{{7, 0}, {5, 1}}));
    Release(code::K, 'K');
    Release(code::LeftAlt);
    EXPECT_TRUE(Pressed(m).empty());
}

TEST_F(KeyboardFixture, ControlWithAltIsAltGr) {
    Press(code::LeftCtrl);
    Press(code::LeftAlt);
    Press(code::V, 'V');
    EXPECT_EQ(Pressed(m), (std::set<Position>{{2, 5}}));
}

TEST_F(KeyboardFixture, F9AndF11BelongToTheWindowUnlessAltIsHeld) {
    EXPECT_EQ(Press(code::F9), WindowKey::Reset);
    Release(code::F9);
    EXPECT_EQ(Press(code::F11), WindowKey::FullScreen);
    Release(code::F11);
    Press(code::LeftAlt);
    EXPECT_EQ(Press(code::F9), WindowKey::None) << "Alt+F9 is a system key for the guest";
    EXPECT_EQ(Pressed(m), (std::set<Position>{{7, 0}}));
}

TEST_F(KeyboardFixture, AutoRepeatsChangeNothing) {
    Press(code::A, 'A');
    keyboard.Release({code::A, 'A'}, true);
    keyboard.Press({code::A, 'A'}, true);
    EXPECT_EQ(Pressed(m), (std::set<Position>{{4, 6}}));
}

TEST_F(KeyboardFixture, AReleaseSendsTheCodeOfItsPress) {
    Press(code::Y, 'Y');   // Y on a US layout
    Press(code::RightAlt); // under AltGr this position would be Z
    Release(code::Y, 'Y');
    EXPECT_TRUE(Pressed(m).empty());
}

TEST_F(KeyboardFixture, ReleaseAllLetsGoOfEveryKeyAndModifier) {
    Press(code::LeftShift);
    Press(code::LeftAlt);
    Press(code::A, 'A');
    keyboard.ReleaseAll();
    EXPECT_TRUE(Pressed(m).empty());
    Press(code::V, 'V'); // Alt is forgotten: a plain V
    EXPECT_EQ(Pressed(m), (std::set<Position>{{6, 7}}));
}

// What a Qt key event tells the host keyboard.
struct QtEventCase {
    const char* name;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode; // X11 key code: evdev + 8; 0 for an event without one
    HostKey expected;
};

void PrintTo(const QtEventCase& c, std::ostream* out) {
    *out << c.name;
}

class QtEventTest : public testing::TestWithParam<QtEventCase> {};

TEST_P(QtEventTest, DescribesTheKey) {
    const QtEventCase& c = GetParam();
    const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, c.scanCode, 0, 0);
    const HostKey key = HostKeyOf(event);
    EXPECT_EQ(key.evdev, c.expected.evdev);
    EXPECT_EQ(key.letter, c.expected.letter);
    EXPECT_EQ(key.meaning, c.expected.meaning);
    EXPECT_EQ(key.altGr, c.expected.altGr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Events, QtEventTest, testing::Values(
    QtEventCase{"LetterZ",       Qt::Key_Z,      Qt::NoModifier,     code::Z + 8, {code::Z, 'Z', 'Z'}},
    QtEventCase{"CyrillicLetter", 0x0424,        Qt::NoModifier,     code::A + 8, {code::A, 0, 0}},
    QtEventCase{"KeypadSeven",   Qt::Key_7,      Qt::KeypadModifier, 79 + 8,      {79, 0, hostkey::VkNumpad0 + 7}},
    QtEventCase{"KeypadHome",    Qt::Key_Home,   Qt::KeypadModifier, 79 + 8,      {79, 0, key::Home}},
    QtEventCase{"KeypadComma",   Qt::Key_Comma,  Qt::KeypadModifier, 83 + 8,      {83, 0, hostkey::VkDecimal}},
    QtEventCase{"AltGrNoScan",   Qt::Key_AltGr,  Qt::NoModifier,     0,           {0, 0, 0, true}},
    QtEventCase{"TabNoScan",     Qt::Key_Tab,    Qt::NoModifier,     0,           {0, 0, key::Oem102}},
    QtEventCase{"F11",           Qt::Key_F11,    Qt::NoModifier,     code::F11 + 8, {code::F11, 0, key::F11}}),
    [](const testing::TestParamInfo<QtEventCase>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
} // namespace vokrel
