// Browser key events into the guest matrix: KeyboardEvent.code by position as on a Hungarian
// keyboard, letters by the layout's KeyboardEvent.key, keypad keys by what they mean now, AltGr on
// the right Alt key, F9 and F11 for the page.
#include "core/machine.h"
#include "platform/web/web_keys.h"
#include "support/pressed_keys.h"
#include "ui/host_keyboard.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace vokrel {
namespace {

using test::Position;
using test::Pressed;

struct DomKeyCase {
    const char* name;
    const char* code; // KeyboardEvent.code
    const char* key;  // KeyboardEvent.key
    std::set<Position> guest;
};

void PrintTo(const DomKeyCase& c, std::ostream* out) {
    *out << c.name;
}

class DomKeyTest : public testing::TestWithParam<DomKeyCase> {};

TEST_P(DomKeyTest, PressesItsPositionsAndReleasesThem) {
    const DomKeyCase& c = GetParam();
    Machine m;
    HostKeyboard keyboard(m);
    EXPECT_EQ(keyboard.Press(DomHostKey(c.code, c.key), false), WindowKey::None);
    EXPECT_EQ(Pressed(m), c.guest);
    keyboard.Release(DomHostKey(c.code, c.key), false);
    EXPECT_TRUE(Pressed(m).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, DomKeyTest, testing::Values(
    // Letters follow the layout: the key labelled Y types Y on a US and Z on a German keyboard.
    DomKeyCase{"UsY",             "KeyY",          "y",          {{6, 6}}},
    DomKeyCase{"GermanZ",         "KeyY",          "z",          {{2, 4}}},
    DomKeyCase{"ShiftedLetter",   "KeyQ",          "Q",          {{2, 6}}},
    // A layout without Latin letters falls back to the position.
    DomKeyCase{"CyrillicA",       "KeyF",          "\u0430",     {{4, 7}}},
    // Everything else by position, as a Hungarian keyboard has it.
    DomKeyCase{"ZeroLeftOfOne",   "Backquote",     "`",          {{0, 3}}},
    DomKeyCase{"ODiaeresis",      "Digit0",        "0",          {{1, 6}}},
    DomKeyCase{"UDoubleAcute",    "Backslash",     "\\",         {{5, 5}}},
    DomKeyCase{"IAcute102nd",     "IntlBackslash", "<",          {{0, 5}}},
    DomKeyCase{"IAcuteOnTab",     "Tab",           "Tab",        {{0, 5}}},
    DomKeyCase{"MinusRightOfDot", "Slash",         "/",          {{7, 6}}},
    DomKeyCase{"BackspaceIsDelete", "Backspace",   "Backspace",  {{5, 0}}},
    DomKeyCase{"EndIsEscape",     "End",           "End",        {{7, 3}}},
    DomKeyCase{"ArrowUp",         "ArrowUp",       "ArrowUp",    {{8, 1}}},
    DomKeyCase{"KeypadEnter",     "NumpadEnter",   "Enter",      {{5, 4}}},
    DomKeyCase{"RightControl",    "ControlRight",  "Control",    {{7, 4}}},
    DomKeyCase{"WindowsKeyIsLeftBracket", "MetaLeft", "Meta",    {{3, 4}}},
    // Keypad keys that follow Num Lock go by what they mean now.
    DomKeyCase{"KeypadHome",      "Numpad7",       "Home",       {{8, 3}}},
    DomKeyCase{"KeypadSevenTypesNothing", "Numpad7", "7",        {}},
    // A key without a known position goes by what it means.
    DomKeyCase{"UnknownPosition", "",              "a",          {{4, 6}}}),
    [](const testing::TestParamInfo<DomKeyCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(DomKeys, RightAltIsAltGrWhateverTheLayoutCallsIt) {
    for (const char* altKey : {"AltGraph", "Alt"}) {
        Machine m;
        HostKeyboard keyboard(m);
        keyboard.Press(DomHostKey("AltRight", altKey), false);
        keyboard.Press(DomHostKey("KeyV", "@"), false);
        EXPECT_EQ(Pressed(m), (std::set<Position>{{2, 5}})) << altKey << "+V is the at sign";
        keyboard.Release(DomHostKey("KeyV", "@"), false);
        keyboard.Release(DomHostKey("AltRight", altKey), false);
        EXPECT_TRUE(Pressed(m).empty());
    }
}

TEST(DomKeys, F9AndF11BelongToThePage) {
    Machine m;
    HostKeyboard keyboard(m);
    EXPECT_EQ(keyboard.Press(DomHostKey("F9", "F9"), false), WindowKey::Reset);
    EXPECT_EQ(keyboard.Press(DomHostKey("F11", "F11"), false), WindowKey::FullScreen);
}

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
