// What a Qt key event tells the host keyboard: the physical key from the scan code, the character
// the event types, and what the key means.
#include "core/keyboard.h"
#include "ui/qt_keys.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace vokrel {
namespace {

// One key press as Qt would deliver it, together with the HostKey that HostKeyOf is expected to
// make of it.
struct QtEventCase {
    // Also becomes the test's name through the name generator, so each case needs its own name
    // made of letters, digits or underscores.
    const char* name;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode; // X11 key code: evdev + 8; 0 for an event without one
    const char* text;
    // Only evdev, character, meaning and altGr are compared; in every case with a scan code, evdev
    // is that code less 8, e.g. 44 + 8 = 52 gives 44.
    HostKey expected;
};

// googletest prints a failing parameter with this, so a failure names the case instead of dumping
// the struct's bytes.
void PrintTo(const QtEventCase& c, std::ostream* out) {
    *out << c.name;
}

class QtEventTest : public testing::TestWithParam<QtEventCase> {};

TEST_P(QtEventTest, DescribesTheKey) {
    const QtEventCase& c = GetParam();
    // The scan code goes in as the native scan code, with the native virtual key and native
    // modifiers left at zero; the text is decoded from UTF-8, so "ф" arrives as one character.
    const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, c.scanCode, 0, 0,
                          QString::fromUtf8(c.text));
    // Only the event is given, so everything expected has to come from the key code, modifiers,
    // scan code and text set above.
    const HostKey key = HostKeyOf(event);
    EXPECT_EQ(key.evdev, c.expected.evdev);
    EXPECT_EQ(key.character, c.expected.character);
    EXPECT_EQ(key.meaning, c.expected.meaning);
    EXPECT_EQ(key.altGr, c.expected.altGr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Events, QtEventTest, testing::Values(
    QtEventCase{"LetterZ",        Qt::Key_Z,     Qt::NoModifier,      44 + 8, "z",    {44, U'z', 'Z'}},
    QtEventCase{"GermanAtSign",   Qt::Key_At,    Qt::NoModifier,      16 + 8, "@",    {16, U'@', 0}},
    QtEventCase{"CyrillicLetter", 0x0424,        Qt::NoModifier,      30 + 8, "ф",    {30, U'ф', 0}},
    QtEventCase{"ControlC",       Qt::Key_C,     Qt::ControlModifier, 46 + 8, "\x03", {46, 0, 'C'}},
    QtEventCase{"Return",         Qt::Key_Return, Qt::NoModifier,     28 + 8, "\r",   {28, 0, key::Return}},
    QtEventCase{"DeadCircumflex", Qt::Key_Dead_Circumflex, Qt::NoModifier, 41 + 8, "", {41, U'^', 0}},
    QtEventCase{"KeypadSeven",    Qt::Key_7,     Qt::KeypadModifier,  79 + 8, "7",    {79, U'7', hostkey::VkNumpad0 + 7}},
    QtEventCase{"KeypadHome",     Qt::Key_Home,  Qt::KeypadModifier,  79 + 8, "",     {79, 0, key::Home}},
    QtEventCase{"KeypadComma",    Qt::Key_Comma, Qt::KeypadModifier,  83 + 8, ",",    {83, U',', hostkey::VkDecimal}},
    QtEventCase{"AltGrNoScan",    Qt::Key_AltGr, Qt::NoModifier,      0,      "",     {0, 0, 0, true}},
    QtEventCase{"TabNoScan",      Qt::Key_Tab,   Qt::NoModifier,      0,      "\t",   {0, 0, key::Oem102}},
    QtEventCase{"F11",            Qt::Key_F11,   Qt::NoModifier,      87 + 8, "",     {87, 0, key::F11}}),
    [](const testing::TestParamInfo<QtEventCase>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
} // namespace vokrel
