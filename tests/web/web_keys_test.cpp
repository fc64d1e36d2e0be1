// Browser key events as the host keyboard takes them: KeyboardEvent.code as the physical key,
// KeyboardEvent.key as the character typed or what the key means; then a few through the host
// keyboard into the matrix (the layouts themselves: tests/ui/keyboard_layouts_test.cpp).
#include "core/host_keyboard.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "platform/web/web_keys.h"
#include "support/pressed_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace vokrel {
namespace {

using test::Position;
using test::Pressed;
using test::Settle;

// One browser key event and the HostKey it should become; `name` is both the generated test name
// and what a failing parameter prints.
struct DomKeyCase {
    const char* name;
    const char* code; // KeyboardEvent.code
    const char* key;  // KeyboardEvent.key
    HostKey expected;
};

// Googletest finds this overload by argument-dependent lookup, so a failing case is reported by
// its name rather than as raw bytes.
void PrintTo(const DomKeyCase& c, std::ostream* out) {
    *out << c.name;
}

class DomKeyTest : public testing::TestWithParam<DomKeyCase> {};

// Each field is compared on its own, so a failure says which part of the HostKey differs: the
// evdev position, the typed character, the meaning or the AltGr flag.
TEST_P(DomKeyTest, DescribesTheKey) {
    const DomKeyCase& c = GetParam();
    const HostKey key = DomHostKey(c.code, c.key);
    EXPECT_EQ(key.evdev, c.expected.evdev);
    EXPECT_EQ(key.character, c.expected.character);
    EXPECT_EQ(key.meaning, c.expected.meaning);
    EXPECT_EQ(key.altGr, c.expected.altGr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, DomKeyTest, testing::Values(
    DomKeyCase{"Letter",          "KeyY",          "z",          {21, U'z', 'Z'}},
    DomKeyCase{"ShiftedLetter",   "KeyQ",          "Q",          {16, U'Q', 'Q'}},
    DomKeyCase{"AccentedLetter",  "Semicolon",     "é",          {39, U'é', 0}},
    DomKeyCase{"GermanAtSign",    "KeyQ",          "@",          {16, U'@', 0}},
    DomKeyCase{"Digit",           "Digit0",        "0",          {11, U'0', '0'}},
    DomKeyCase{"Space",           "Space",         " ",          {57, U' ', key::Space}},
    DomKeyCase{"Backspace",       "Backspace",     "Backspace",  {14, 0, key::Back}},
    DomKeyCase{"Tab",             "Tab",           "Tab",        {15, 0, key::Oem102}},
    DomKeyCase{"KeypadEnter",     "NumpadEnter",   "Enter",      {96, 0, key::Return}},
    DomKeyCase{"KeypadSeven",     "Numpad7",       "7",          {71, U'7', hostkey::VkNumpad0 + 7}},
    DomKeyCase{"KeypadHome",      "Numpad7",       "Home",       {71, 0, key::Home}},
    DomKeyCase{"KeypadPlus",      "NumpadAdd",     "+",          {78, U'+', hostkey::VkAdd}},
    DomKeyCase{"DeadKey",         "BracketLeft",   "Dead",       {26, 0, 0}},
    DomKeyCase{"AltGraph",        "AltRight",      "AltGraph",   {100, 0, 0, true}},
    DomKeyCase{"UsRightAlt",      "AltRight",      "Alt",        {100, 0, key::Menu}},
    DomKeyCase{"F12",             "F12",           "F12",        {88, 0, hostkey::VkF12}},
    DomKeyCase{"UnknownPosition", "",              "a",          {0, U'a', 'A'}}),
    [](const testing::TestParamInfo<DomKeyCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(DomKeys, ByPositionTheRightAltIsAltGrWhateverTheLayoutCallsIt) {
    // The right Alt key arrives as "AltGraph" on layouts that have AltGr and as "Alt" on a US
    // layout. Both names must give the same matrix position in positions mode. Each pass builds a
    // fresh machine, so no key is left down from the pass before.
    for (const char* altKey : {"AltGraph", "Alt"}) {
        Machine m;
        HostKeyboard keyboard(m);
        // In positions mode the physical code KeyV decides, not the "@" the layout typed for it.
        keyboard.SetMode(KeyboardMode::Positions);
        keyboard.Press(DomHostKey("AltRight", altKey), false);
        keyboard.Press(DomHostKey("KeyV", "@"), false);
        Settle(m);
        EXPECT_EQ(Pressed(m), (std::set<Position>{{2, 5}})) << altKey << "+V is the at sign";
        // The keys are released in the reverse order of their presses, and the empty set that
        // follows shows that neither key stays down in the matrix.
        keyboard.Release(DomHostKey("KeyV", "@"), false);
        keyboard.Release(DomHostKey("AltRight", altKey), false);
        Settle(m);
        EXPECT_TRUE(Pressed(m).empty());
    }
}

// F9 and F11 come back as window actions, and Ctrl+Shift+K as SwitchMode. The final check shows
// that none of these presses, including the Ctrl and Shift still held, reached the guest matrix.
TEST(DomKeys, F9AndF11BelongToThePageAndCtrlShiftKSwitches) {
    Machine m;
    HostKeyboard keyboard(m);
    EXPECT_EQ(keyboard.Press(DomHostKey("F9", "F9"), false), WindowKey::Reset);
    EXPECT_EQ(keyboard.Press(DomHostKey("F11", "F11"), false), WindowKey::FullScreen);
    keyboard.Press(DomHostKey("ControlLeft", "Control"), false);
    keyboard.Press(DomHostKey("ShiftLeft", "Shift"), false);
    EXPECT_EQ(keyboard.Press(DomHostKey("KeyK", "K"), false), WindowKey::SwitchMode);
    Settle(m);
    EXPECT_TRUE(Pressed(m).empty());
}

// The second argument selects the keypad reading. With it, "5" gives keypad 5 and "," gives
// VkDecimal; without it, "5" gives '5'. F13 and "Unidentified" have no virtual key and give 0.
TEST(DomKeys, FunctionAndKeypadKeysMeanTheirVirtualKeys) {
    EXPECT_EQ(VirtualKeyOfDomKey("F1", false), hostkey::VkF1);
    EXPECT_EQ(VirtualKeyOfDomKey("F12", false), hostkey::VkF12);
    EXPECT_EQ(VirtualKeyOfDomKey("F13", false), 0);
    EXPECT_EQ(VirtualKeyOfDomKey("5", true), hostkey::VkNumpad0 + 5);
    EXPECT_EQ(VirtualKeyOfDomKey("5", false), '5');
    EXPECT_EQ(VirtualKeyOfDomKey(",", true), hostkey::VkDecimal);
    EXPECT_EQ(VirtualKeyOfDomKey("Unidentified", false), 0);
}

} // namespace
} // namespace vokrel
