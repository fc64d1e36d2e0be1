// Host layouts through both front ends' key descriptions into the firmware: for US, German,
// Hungarian and French keyboards (compiled by xkbcommon as an X server would have them) a row of
// keys, plain, with Shift and with AltGr, and a few keypad keys, pressed one right after the other
// with no time between them. Each is turned into the Qt key event the desktop gets, and into the
// KeyboardEvent.key/.code pair the page gets; the firmware's prompt line shows what it typed, in
// both mappings. Nothing may be lost on the way.
#include "core/emulation.h"
#include "core/host_keyboard.h"
#include "core/machine.h"
#include "core/program_start.h"
#include "firmware/firmware_run.h"
#include "platform/headless/headless_host.h"
#include "platform/web/web_keys.h"
#include "ui/qt_keys.h"

#include <QKeyEvent>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace vokrel {
namespace {

enum Level { Plain, Shifted, AltGr };

struct PhysicalKey {
    uint32_t evdev;
    const char* domCode;
    Level level;
};

constexpr uint32_t LeftShift = 42, RightAlt = 100;

// clang-format off
constexpr PhysicalKey Row[] = {
    // The digit row and the letters, plain and shifted.
    {2, "Digit1", Plain}, {2, "Digit1", Shifted}, {3, "Digit2", Plain}, {3, "Digit2", Shifted},
    {11, "Digit0", Plain}, {11, "Digit0", Shifted}, {12, "Minus", Plain}, {12, "Minus", Shifted},
    {16, "KeyQ", Plain}, {16, "KeyQ", Shifted}, {21, "KeyY", Plain}, {21, "KeyY", Shifted},
    {27, "BracketRight", Plain}, {27, "BracketRight", Shifted}, {39, "Semicolon", Plain},
    {39, "Semicolon", Shifted}, {40, "Quote", Plain}, {40, "Quote", Shifted}, {44, "KeyZ", Plain},
    {44, "KeyZ", Shifted}, {53, "Slash", Plain}, {53, "Slash", Shifted}, {86, "IntlBackslash", Plain},
    {86, "IntlBackslash", Shifted},
    // With the right Alt key (AltGr, but Alt on a US layout).
    {2, "Digit1", AltGr}, {4, "Digit3", AltGr}, {16, "KeyQ", AltGr}, {17, "KeyW", AltGr},
    {47, "KeyV", AltGr}, {51, "Comma", AltGr}, {52, "Period", AltGr}, {86, "IntlBackslash", AltGr},
    {27, "BracketRight", AltGr},
    // The keypad, with Num Lock on.
    {55, "NumpadMultiply", Plain}, {74, "NumpadSubtract", Plain}, {78, "NumpadAdd", Plain},
    {98, "NumpadDivide", Plain}, {79, "Numpad1", Plain},
};
// clang-format on

// By position every layout types what a Hungarian keyboard types at those places.
constexpr const char* ByPosition = "1'2\"öÖüÜqQzZúÚéÉáÁyY-_íÍ~^\\|@;<*-+/1";

struct LayoutCase {
    const char* layout;
    const char* byCharacter; // what the firmware shows in the character mapping
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.layout;
}

// clang-format off
const LayoutCase Layouts[] = {
    // US: 0 types 0, Shift+2 the at sign, ; and ' themselves; the right Alt key is Alt there.
    {"us", "1!2@0)-_qQyY]};:'\"zZ/?<>13qwv,.<]*-+/1"},
    // German: AltGr+Q the at sign; ß, ä, ¹, ³, ſ, „, ·, … have no guest key.
    {"de", "1!2\"0=?qQzZ+*öÖyY-_<>@|~*-+/1"},
    // Hungarian: every key as by position, but AltGr+. types > there.
    {"hu", "1'2\"öÖüÜqQzZúÚéÉáÁyY-_íÍ~^\\|@;><*-+/1"},
    // French: é from the 2 key; à, ù, °, £, §, ¹, æ, «, „, •, ·, ¤ have none.
    {"fr", "&1é20)aAyY$mM%wW!<>#|*-+/1"},
};
// clang-format on

// A host layout compiled by xkbcommon, and the key events it makes.
class XkbLayout {
public:
    explicit XkbLayout(const char* layout) {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        state_ = keymap_ ? xkb_state_new(keymap_) : nullptr;
        if (state_) {
            const xkb_mod_index_t numLock = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_NUM);
            xkb_state_update_mask(state_, 0, 0, 1u << numLock, 0, 0, 0);
        }
    }
    ~XkbLayout() {
        xkb_state_unref(state_);
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }
    bool Ok() const { return state_ != nullptr; }

    // A key goes down or up; what it types and its key symbol, as the state was before.
    void Key(uint32_t evdev, bool down, std::string& text, xkb_keysym_t& sym) {
        char utf8[16] = {};
        xkb_state_key_get_utf8(state_, evdev + 8, utf8, sizeof utf8);
        text = utf8;
        sym = xkb_state_key_get_one_sym(state_, evdev + 8);
        xkb_state_update_key(state_, evdev + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    }
    bool ShiftHeld() const {
        return xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
    }

private:
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

// The Qt key of a key symbol, as Qt's X11 support gives it for the keys used here.
int QtKeyOf(xkb_keysym_t sym, const std::string& text) {
    switch (sym) {
    case XKB_KEY_Shift_L: return Qt::Key_Shift;
    case XKB_KEY_Alt_R: return Qt::Key_Alt;
    case XKB_KEY_ISO_Level3_Shift: return Qt::Key_AltGr;
    case XKB_KEY_KP_Multiply: return Qt::Key_Asterisk;
    case XKB_KEY_KP_Subtract: return Qt::Key_Minus;
    case XKB_KEY_KP_Add: return Qt::Key_Plus;
    case XKB_KEY_KP_Divide: return Qt::Key_Slash;
    case XKB_KEY_KP_1: return Qt::Key_1;
    default: break;
    }
    const QString s = QString::fromStdString(text);
    return s.isEmpty()
               ? 0
               : int(s.toUcs4()[0] < 0x80 || QChar::isLetter(s.toUcs4()[0]) ? QChar::toUpper(s.toUcs4()[0])
                                                                            : s.toUcs4()[0]);
}

// What the page's KeyboardEvent.key says for a key.
std::string DomKeyOf(xkb_keysym_t sym, const std::string& text) {
    switch (sym) {
    case XKB_KEY_Shift_L: return "Shift";
    case XKB_KEY_Alt_R: return "Alt";
    case XKB_KEY_ISO_Level3_Shift: return "AltGraph";
    default: return text.empty() ? "Unidentified" : text;
    }
}

enum class FrontEnd { Desktop, Page };

// The firmware at its prompt; the row typed through one front end in one mapping.
std::string TypeRow(const char* layout, FrontEnd frontEnd, KeyboardMode mode) {
    XkbLayout xkb(layout);
    if (!xkb.Ok()) {
        ADD_FAILURE() << "xkbcommon cannot compile the layout " << layout;
        return {};
    }
    HeadlessHost host{false};
    auto machine = std::make_unique<Machine>();
    Machine& m = *machine;
    m.platform.host = &host;
    m.Pacing = false;
    test::TempDir dir;
    std::filesystem::copy(VOKREL_RUN_DIR, dir.path(), std::filesystem::copy_options::recursive);
    StartMachine(m, dir.str());
    uint64_t at = TStatesPerSecond;
    RunUntil(m, at);

    HostKeyboard keyboard(m);
    keyboard.SetMode(mode);
    const auto send = [&](uint32_t evdev, const char* domCode, bool down) {
        std::string text;
        xkb_keysym_t sym = 0;
        xkb.Key(evdev, down, text, sym);
        HostKey key;
        if (frontEnd == FrontEnd::Desktop) {
            Qt::KeyboardModifiers modifiers = Qt::NoModifier;
            if (sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_9) modifiers |= Qt::KeypadModifier;
            const QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, QtKeyOf(sym, text), modifiers,
                                  evdev + 8, sym, 0, QString::fromStdString(text));
            key = HostKeyOf(event);
        } else {
            key = DomHostKey(domCode, DomKeyOf(sym, text));
        }
        if (down) {
            EXPECT_EQ(keyboard.Press(key, false), WindowKey::None);
        } else {
            keyboard.Release(key, false);
        }
    };
    for (const PhysicalKey& k : Row) {
        const uint32_t modifier = k.level == Shifted ? LeftShift : RightAlt;
        const char* modifierCode = k.level == Shifted ? "ShiftLeft" : "AltRight";
        if (k.level != Plain) send(modifier, modifierCode, true);
        send(k.evdev, k.domCode, true);
        send(k.evdev, k.domCode, false);
        if (k.level != Plain) send(modifier, modifierCode, false);
    }
    // The keys were all queued at once; the guest takes them as fast as it scans.
    for (int i = 0; i < 600 && (m.keyQueue.waiting || !m.keyQueue.handed.empty()); ++i)
        RunUntil(m, at += TStatesPerSecond / 10);
    RunUntil(m, at + TStatesPerSecond / 5);
    const std::string line = fwtest::TextFromVideoRam(fwtest::Font(), m.VideoRam.data())[7];
    EmulationStop(m);
    return line.substr(std::min<size_t>(2, line.size())); // after the prompt "> "
}

class KeyboardLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(KeyboardLayoutTest, DesktopAndPageTypeByCharacterAndByPosition) {
    const LayoutCase& c = GetParam();
    for (FrontEnd frontEnd : {FrontEnd::Desktop, FrontEnd::Page}) {
        const char* name = frontEnd == FrontEnd::Desktop ? "desktop" : "page";
        EXPECT_EQ(TypeRow(c.layout, frontEnd, KeyboardMode::Characters), c.byCharacter)
            << name << ", characters";
        EXPECT_EQ(TypeRow(c.layout, frontEnd, KeyboardMode::Positions), ByPosition) << name << ", positions";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyboardLayoutTest, testing::ValuesIn(Layouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.layout);
                         });

} // namespace
} // namespace vokrel
