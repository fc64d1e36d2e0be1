// Host keys into the guest matrix through the key queue: by position as on a Hungarian keyboard,
// or by the characters the host layout types; AltGr on the right Alt key, Alt as system keys, the
// window's own keys, pasted text.
#include "core/host_keyboard.h"

#include "core/keyboard.h"
#include "core/machine.h"
#include "support/pressed_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace vokrel {
namespace {

using test::Position;
using test::Pressed;
using test::Settle;

// Linux input-event codes of the keys used below.
namespace code {
constexpr uint32_t Grave = 41, Key1 = 2, Key2 = 3, Key0 = 11, Minus = 12, Equal = 13, Backspace = 14,
                   Tab = 15, Q = 16, BraceLeft = 26, BraceRight = 27, Enter = 28, LeftCtrl = 29, A = 30,
                   K = 37, Semicolon = 39, Apostrophe = 40, LeftShift = 42, Backslash = 43, Y = 21, Z = 44,
                   V = 47, Slash = 53, LeftAlt = 56, CapsLock = 58, F9 = 67, Kp7 = 71, KpMinus = 74,
                   Key102nd = 86, F11 = 87, KpEnter = 96, RightAlt = 100, Up = 103, End = 107;
}

// Matrix positions (row, bit) of the guest keys used below.
namespace at {
constexpr Position Zero{0, 3}, Seven{1, 7}, ODiaeresis{1, 6}, Shift{6, 3}, Control{7, 4}, Alt{7, 0},
    AtSign{2, 5}, Caret{1, 0}, Z{2, 4}, Y{6, 6}, A{4, 6}, K{5, 1}, V{6, 7}, Q{2, 6}, Return{5, 4}, Star{1, 4},
    Minus{7, 6};
}

// Each test gets a fresh Machine and a HostKeyboard bound to it. The keyboard is declared after m,
// so m is already constructed when the keyboard's initializer takes it.
struct KeyboardFixture : testing::Test {
    Machine m;
    HostKeyboard keyboard{m};

    // False marks a first press rather than an auto-repeat, which AutoRepeatsChangeNothing sends
    // with true. Settle follows so that what Pressed(m) reads next reflects this press. The
    // returned WindowKey lets tests check that a shortcut was taken by the window.
    WindowKey Press(const HostKey& key) {
        const WindowKey w = keyboard.Press(key, false);
        Settle(m);
        return w;
    }
    // Only presses report window keys, so a release returns nothing; Settle follows as for Press.
    void Release(const HostKey& key) {
        keyboard.Release(key, false);
        Settle(m);
    }
};

// One table case. The HostKey is brace-initialized as scan code, typed character, then meaning,
// with a fourth field set only in AltGrTypesNothing. The guest set lists every matrix position
// held while the key is down; an empty set means the key must press nothing.
struct SingleKey {
    const char* name;
    HostKey key;
    std::set<Position> guest;
};

// Lets gtest print a failing case by its name instead of the struct's raw bytes.
void PrintTo(const SingleKey& c, std::ostream* out) {
    *out << c.name;
}

struct PositionsTest : KeyboardFixture, testing::WithParamInterface<SingleKey> {};

// The mode is set before pressing, since the same scan code maps differently by mode: code::Y is
// expected as at::Z here but as at::Y in CharactersTest. A release must leave the matrix empty,
// whatever the press added.
TEST_P(PositionsTest, PressesItsPositionsAndReleasesThem) {
    const SingleKey& c = GetParam();
    keyboard.SetMode(KeyboardMode::Positions);
    EXPECT_EQ(Press(c.key), WindowKey::None);
    EXPECT_EQ(Pressed(m), c.guest);
    Release(c.key);
    EXPECT_TRUE(Pressed(m).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, PositionsTest, testing::Values(
    // Every key by its place on a Hungarian keyboard, whatever the host layout types there: the key
    // a US layout calls Y is the Hungarian Z.
    SingleKey{"UsYIsZ",          {code::Y, U'y', 'Y'},   {at::Z}},
    SingleKey{"UsZIsY",          {code::Z, U'z', 'Z'},   {at::Y}},
    SingleKey{"CyrillicA",       {code::A, U'ф'},        {at::A}},
    SingleKey{"ZeroLeftOfOne",   {code::Grave, U'`'},    {at::Zero}},
    SingleKey{"ODiaeresis",      {code::Key0, U'0'},     {{1, 6}}},
    SingleKey{"UDiaeresis",      {code::Minus},          {{1, 3}}},
    SingleKey{"OAcute",          {code::Equal},          {{1, 5}}},
    SingleKey{"ODoubleAcute",    {code::BraceLeft},      {{3, 3}}},
    SingleKey{"UAcute",          {code::BraceRight},     {{3, 5}}},
    SingleKey{"EAcute",          {code::Semicolon},      {{5, 6}}},
    SingleKey{"AAcute",          {code::Apostrophe},     {{5, 3}}},
    SingleKey{"UDoubleAcute",    {code::Backslash},      {{5, 5}}},
    SingleKey{"IAcute102nd",     {code::Key102nd},       {{0, 5}}},
    SingleKey{"IAcuteOnTab",     {code::Tab},            {{0, 5}}},
    SingleKey{"MinusRightOfDot", {code::Slash},          {at::Minus}},
    SingleKey{"ReturnKey",       {code::Enter},          {at::Return}},
    SingleKey{"ShiftKey",        {code::LeftShift},      {at::Shift}},
    SingleKey{"ControlKey",      {code::LeftCtrl},       {at::Control}},
    SingleKey{"CapsLockKey",     {code::CapsLock},       {{6, 5}}},
    SingleKey{"UpKey",           {code::Up},             {{8, 1}}},
    // Backspace is the guest's Delete, End its Escape.
    SingleKey{"BackspaceIsDelete", {code::Backspace},    {{5, 0}}},
    SingleKey{"EndIsEscape",     {code::End},            {{7, 3}}},
    // The keypad types its characters: 7 with Num Lock, the minus; without Num Lock it is Home.
    SingleKey{"KeypadSeven",     {code::Kp7, U'7', hostkey::VkNumpad0 + 7}, {at::Seven}},
    SingleKey{"KeypadHome",      {code::Kp7, 0, key::Home}, {{8, 3}}},
    SingleKey{"KeypadMinus",     {code::KpMinus, U'-', hostkey::VkSubtract}, {at::Minus}},
    SingleKey{"KeypadEnter",     {code::KpEnter, 0, key::Return}, {at::Return}},
    // An event without a scan code goes by what the key means.
    SingleKey{"NoScanCode",      {0, 0, 'A'},            {at::A}}),
    [](const testing::TestParamInfo<SingleKey>& info) { return std::string(info.param.name); });
// clang-format on

struct CharactersTest : KeyboardFixture, testing::WithParamInterface<SingleKey> {};

// No mode is set, so these cases run in the mode a new HostKeyboard starts in, which maps by typed
// character. A capital Y expects Shift added, and a character with no guest key, such as ß,
// expects nothing pressed.
TEST_P(CharactersTest, PressesTheKeysThatTypeTheCharacter) {
    const SingleKey& c = GetParam();
    EXPECT_EQ(Press(c.key), WindowKey::None);
    EXPECT_EQ(Pressed(m), c.guest);
    Release(c.key);
    EXPECT_TRUE(Pressed(m).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, CharactersTest, testing::Values(
    SingleKey{"USZero",          {code::Key0, U'0', '0'},  {at::Zero}},
    SingleKey{"LetterByLayout",  {code::Y, U'y', 'Y'},     {at::Y}},
    SingleKey{"CapitalWithShift",{code::Y, U'Y', 'Y'},     {at::Y, at::Shift}},
    SingleKey{"AtSignByAltGr",   {code::Q, U'@', 0},       {at::AtSign}},
    SingleKey{"Caret",           {code::Key2, U'^'},       {at::Caret}},
    SingleKey{"Tilde",           {code::Grave, U'~'},      {at::Caret, at::Shift}},
    SingleKey{"Backquote",       {code::Grave, U'`'},      {at::AtSign, at::Shift}},
    SingleKey{"ODiaeresis",      {code::Semicolon, U'ö'},  {at::ODiaeresis}},
    SingleKey{"NoGuestKey",      {code::Minus, U'ß'},      {}},
    SingleKey{"ReturnByMeaning", {code::Enter, 0, key::Return}, {at::Return}},
    SingleKey{"CapsLockIsTheHosts", {code::CapsLock, 0, key::Capital}, {}},
    SingleKey{"TabIsIAcute",     {code::Tab, 0, key::Oem102}, {{0, 5}}},
    SingleKey{"KeypadStar",      {55, U'*', hostkey::VkMultiply}, {at::Star}},
    SingleKey{"AltGrTypesNothing", {code::RightAlt, 0, 0, true}, {}}),
    [](const testing::TestParamInfo<SingleKey>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(KeyboardFixture, ACharacterTakesTheShiftItNeedsWhateverTheHostHolds) {
    // A host Shift with no character goes by its meaning and holds the guest Shift on its own.
    Press({code::LeftShift, 0, key::Shift});
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::Shift})) << "Shift on its own goes by meaning";
    Press({code::Key2, U'@', '2'}); // a US Shift+2
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::AtSign})) << "the @ key without the guest Shift";
    Release({code::Key2, U'@', '2'});
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::Shift})) << "the host's Shift again";
    // Releasing the @ key brings back the guest Shift because the host still holds it. Up types no
    // character, so it goes by meaning and keeps that Shift.
    Press({code::Up, 0, key::Up});
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::Shift, {8, 1}})) << "Shift+Up";
}

// With Ctrl held, the host sends K with no character. The keyboard then falls back to the meaning
// 'K', so both Control and K reach the guest.
TEST_F(KeyboardFixture, ControlWithALetterReachesTheGuest) {
    Press({code::LeftCtrl, 0, key::Control});
    Press({code::K, 0, 'K'}); // Ctrl makes the host's text a control character: none
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::Control, at::K}));
}

// In Positions mode the right Alt scan code alone makes AltGr, with no character or meaning given.
// Under it, V maps to the at sign, and once AltGr is released the same V is a plain V again.
TEST_F(KeyboardFixture, RightAltIsAltGrOnEveryLayoutByPosition) {
    keyboard.SetMode(KeyboardMode::Positions);
    Press({code::RightAlt}); // a US layout calls it plain Alt
    EXPECT_TRUE(Pressed(m).empty()) << "AltGr itself presses no guest key";
    Press({code::V, U'v'});
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::AtSign})) << "AltGr+V is the at sign";
    Release({code::V, U'v'});
    Release({code::RightAlt});
    EXPECT_TRUE(Pressed(m).empty());
    Press({code::V, U'v'});
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::V})) << "AltGr was let go";
}

// AltGr+1 adds Shift for the tilde. Letting go of AltGr first must drop both that Shift and the
// caret, and the still-held 1 does not fall back to its own guest key.
TEST_F(KeyboardFixture, ReleasingAltGrFirstLetsGoOfItsSymbolAndShift) {
    keyboard.SetMode(KeyboardMode::Positions);
    Press({code::RightAlt});
    Press({code::Key1});
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::Caret, at::Shift}))
        << "AltGr+1 is the tilde: the caret with Shift";
    Release({code::RightAlt});
    EXPECT_TRUE(Pressed(m).empty()) << "1 is still held";
    Release({code::Key1});
    EXPECT_TRUE(Pressed(m).empty());
}

// Under AltGr, a key with no AltGr symbol presses nothing, not even its plain position.
TEST_F(KeyboardFixture, UnderAltGrOtherKeysTypeNothing) {
    keyboard.SetMode(KeyboardMode::Positions);
    Press({code::RightAlt});
    Press({code::K, U'k'});
    EXPECT_TRUE(Pressed(m).empty());
}

// Left Alt, sent with the meaning key::Menu, is the guest's Alt in both modes. A letter pressed
// under it adds its own position, and releasing both in reverse order empties the matrix.
TEST_F(KeyboardFixture, LeftAltSendsSystemKeysThatPressAsUsual) {
    for (KeyboardMode mode : {KeyboardMode::Positions, KeyboardMode::Characters}) {
        keyboard.SetMode(mode);
        Press({code::LeftAlt, 0, key::Menu});
        Press({code::K, U'k', 'K'});
        EXPECT_EQ(Pressed(m), (std::set<Position>{at::Alt, at::K}));
        Release({code::K, U'k', 'K'});
        Release({code::LeftAlt, 0, key::Menu});
        EXPECT_TRUE(Pressed(m).empty());
    }
}

// Ctrl followed by Alt acts as AltGr: only the at sign is held, with neither Control nor Alt in
// the matrix.
TEST_F(KeyboardFixture, ControlWithAltIsAltGrByPosition) {
    keyboard.SetMode(KeyboardMode::Positions);
    Press({code::LeftCtrl});
    Press({code::LeftAlt});
    Press({code::V, U'v'});
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::AtSign}));
}

// F9, F11 and F12 are taken by the window in both modes, and so are Ctrl+Shift+K and Ctrl+Shift+V.
// When one of these shortcuts fires, the guest keys held for it must be let go.
TEST_F(KeyboardFixture, TheWindowsKeysNeverReachTheGuest) {
    for (KeyboardMode mode : {KeyboardMode::Positions, KeyboardMode::Characters}) {
        keyboard.SetMode(mode);
        EXPECT_EQ(Press({code::F9, 0, 0x78}), WindowKey::Reset);
        Release({code::F9, 0, 0x78});
        EXPECT_EQ(Press({code::F11, 0, key::F11}), WindowKey::FullScreen);
        Release({code::F11, 0, key::F11});
        EXPECT_EQ(Press({88, 0, hostkey::VkF12}), WindowKey::Warp);
        EXPECT_TRUE(Pressed(m).empty());

        Press({code::LeftCtrl, 0, key::Control});
        Press({code::LeftShift, 0, key::Shift});
        EXPECT_EQ(Press({code::K, 0, 'K'}), WindowKey::SwitchMode);
        EXPECT_TRUE(Pressed(m).empty()) << "the Ctrl and Shift held for it are let go";
        Release({code::K, 0, 'K'});
        Release({code::LeftShift, 0, key::Shift});
        // The host never released Ctrl, yet after the shortcut the keyboard treats it as up. A
        // fresh Shift with V is therefore plain Shift+V, not a paste.
        Press({code::LeftShift, 0, key::Shift});
        EXPECT_EQ(Press({code::V, 0, 'V'}), WindowKey::None) << "Ctrl is up: Shift+V";
        // Clears every held key and modifier so that the next Ctrl+Shift+V starts from nothing
        // held.
        keyboard.ReleaseAll();
        Press({code::LeftCtrl, 0, key::Control});
        Press({code::LeftShift, 0, key::Shift});
        EXPECT_EQ(Press({code::V, 0, 'V'}), WindowKey::Paste);
        EXPECT_TRUE(Pressed(m).empty());
        keyboard.ReleaseAll();
        // Settles the released state so that the next mode's loop starts with an empty matrix.
        Settle(m);
    }
}

// With Alt held, F9 is no longer a reset; it goes on to the guest. Only Alt appears in the matrix,
// since F9 itself adds no position.
TEST_F(KeyboardFixture, WithAltTheFunctionKeysGoOn) {
    keyboard.SetMode(KeyboardMode::Positions);
    Press({code::LeftAlt});
    EXPECT_EQ(Press({code::F9}), WindowKey::None) << "Alt+F9 is a system key for the guest";
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::Alt}));
}

// Repeat events, flagged true, neither release nor re-press anything, so A stays held through the
// repeated release and press.
TEST_F(KeyboardFixture, AutoRepeatsChangeNothing) {
    Press({code::A, U'a', 'A'});
    keyboard.Release({code::A, U'a', 'A'}, true);
    keyboard.Press({code::A, U'a', 'A'}, true);
    Settle(m);
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::A}));
}

// A mode switch lets go of every guest key, and the later host release of Y must not disturb
// anything. Z is pressed as 'z', which holds at::Y. Its release arrives as 'Z', which would map to
// Y with Shift, yet only at::Y is let go. The release undoes what the press recorded, leaving the
// host's Shift.
TEST_F(KeyboardFixture, AReleaseLetsGoOfWhatItsPressPressed) {
    Press({code::Y, U'y', 'Y'});
    keyboard.SetMode(KeyboardMode::Positions); // a switch lets go of everything
    Settle(m);
    EXPECT_TRUE(Pressed(m).empty());
    Release({code::Y, U'y', 'Y'});
    keyboard.SetMode(KeyboardMode::Characters);
    Press({code::Z, U'z', 'Z'});
    Press({code::LeftShift, 0, key::Shift}); // the host's text for the key changes meanwhile
    Release({code::Z, U'Z', 'Z'});
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::Shift}));
}

// ReleaseAll also forgets host modifiers. Left Alt is never released by the host, yet the next V
// arrives without Alt.
TEST_F(KeyboardFixture, ReleaseAllLetsGoOfEveryKeyAndModifier) {
    keyboard.SetMode(KeyboardMode::Positions);
    Press({code::LeftShift});
    Press({code::LeftAlt});
    Press({code::A, U'a'});
    keyboard.ReleaseAll();
    Settle(m);
    EXPECT_TRUE(Pressed(m).empty());
    Press({code::V, U'v'}); // Alt is forgotten: a plain V
    EXPECT_EQ(Pressed(m), (std::set<Position>{at::V}));
}

// The matrix after each step of typed text, until the queue is done.
std::vector<std::set<Position>> Typed(Machine& m) {
    // TakeKeySteps starts the queue. Each pass records the matrix, then Scan moves it one step.
    // unique drops adjacent repeats, so a hold that spans several scans, such as {A},{A}, counts
    // once as {A}.
    std::vector<std::set<Position>> seen;
    TakeKeySteps(m);
    while (m.keyQueue.waiting) {
        seen.push_back(test::Pressed(m));
        test::Scan(m);
    }
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    return seen;
}

TEST_F(KeyboardFixture, PastedTextTypesItsCharactersAndCountsTheOthers) {
    // Paste returns how many characters it could not type: the euro sign, the tab and ß, which
    // makes 3. CR LF is one Return and a lone CR another. An empty step follows each character. A
    // capital Q brings Shift, while @ needs none.
    EXPECT_EQ(keyboard.Paste("Q@\r\n\u20ac-\r7\tß"), 3u) << "€, the tab and ß";
    const std::vector<std::set<Position>> expected = {
        {at::Q, at::Shift}, {}, {at::AtSign}, {}, {at::Return}, {},
        {at::Minus},        {}, {at::Return}, {}, {at::Seven},  {},
    };
    EXPECT_EQ(Typed(m), expected) << "CR LF is one Return, CR alone another";
}

// The Ctrl and Shift held for the paste shortcut must not leak into the pasted "a", which types
// alone. Their later host releases then find nothing to let go, so the matrix stays empty.
TEST_F(KeyboardFixture, APasteLetsGoOfTheKeysHeldForIt) {
    Press({code::LeftCtrl, 0, key::Control});
    Press({code::LeftShift, 0, key::Shift});
    EXPECT_EQ(Press({code::V, 0, 'V'}), WindowKey::Paste);
    keyboard.Paste("a");
    EXPECT_EQ(Typed(m), (std::vector<std::set<Position>>{{at::A}, {}})) << "no Ctrl, no Shift";
    Release({code::LeftShift, 0, key::Shift});
    Release({code::LeftCtrl, 0, key::Control});
    EXPECT_TRUE(Pressed(m).empty());
}

} // namespace
} // namespace vokrel
