#include "core/host_keyboard.h"

#include "core/character_keys.h"
#include "core/key_queue.h"
#include "core/keyboard.h"

#include <vector>

namespace vokrel {

namespace {

struct Position {
    uint32_t evdev;
    int virtualKey;
};

using namespace key;
using namespace hostkey;

// The Hungarian layout by physical position (Linux input-event codes).
// clang-format off
constexpr Position HungarianLayout[] = {
    {  1, Escape },
    // Digit row: 0 sits left of 1; Ö, Ü, Ó right of 9.
    { 41, '0' }, {  2, '1' }, {  3, '2' }, {  4, '3' }, {  5, '4' }, {  6, '5' }, {  7, '6' },
    {  8, '7' }, {  9, '8' }, { 10, '9' }, { 11, Oem3 /* Ö */ }, { 12, Oem2 /* Ü */ },
    { 13, OemPlus /* Ó */ }, { 14, Back },
    // Upper letter row (QWERTZ), then Ő and Ú.
    // Tab is the guest's Í as well, for keyboards without the 102nd key (US ANSI ones).
    { 15, Oem102 }, { 16, 'Q' }, { 17, 'W' }, { 18, 'E' }, { 19, 'R' }, { 20, 'T' }, { 21, 'Z' },
    { 22, 'U' }, { 23, 'I' }, { 24, 'O' }, { 25, 'P' }, { 26, Oem4 /* Ő */ }, { 27, Oem6 /* Ú */ },
    { 28, Return },
    // Home row, then É, Á and Ű.
    { 58, Capital }, { 30, 'A' }, { 31, 'S' }, { 32, 'D' }, { 33, 'F' }, { 34, 'G' }, { 35, 'H' },
    { 36, 'J' }, { 37, 'K' }, { 38, 'L' }, { 39, Oem1 /* É */ }, { 40, Oem7 /* Á */ },
    { 43, Oem5 /* Ű */ },
    // Lower row: Í (the 102nd key) left of Y, then the comma, the full stop and the minus.
    { 42, Shift }, { 86, Oem102 /* Í */ }, { 44, 'Y' }, { 45, 'X' }, { 46, 'C' }, { 47, 'V' },
    { 48, 'B' }, { 49, 'N' }, { 50, 'M' }, { 51, OemComma }, { 52, OemPeriod }, { 53, OemMinus },
    { 54, Shift },
    { 29, Control }, { 97, Control }, { 56, Menu }, { 57, Space },
    { 125, VkLeftWin }, { 126, VkRightWin }, { 127, VkApps },
    // Function keys.
    { 59, VkF1 }, { 60, VkF1 + 1 }, { 61, VkF1 + 2 }, { 62, VkF1 + 3 }, { 63, VkF1 + 4 },
    { 64, VkF1 + 5 }, { 65, VkF1 + 6 }, { 66, VkF1 + 7 }, { 67, VkF1 + 8 }, { 68, VkF10 },
    { 87, F11 }, { 88, VkF12 }, { 70, VkScroll },
    // Editing and cursor block.
    { 110, Insert }, { 111, Delete }, { 102, Home }, { 107, End }, { 104, VkPageUp },
    { 109, VkPageDown }, { 103, Up }, { 105, Left }, { 106, Right }, { 108, Down },
    // Keypad keys that do not depend on Num Lock.
    { 69, VkNumLock }, { 98, VkDivide }, { 55, VkMultiply }, { 74, VkSubtract }, { 78, VkAdd },
    { 96, Return },
};
// clang-format on

constexpr uint32_t RightAltCode = 100;

// The numeric keypad's keys, which type their characters in both mappings.
bool IsKeypad(uint32_t evdev) {
    return evdev == 55 || (evdev >= 71 && evdev <= 83) || evdev == 96 || evdev == 98;
}

int64_t HeldKey(const HostKey& key) {
    if (key.evdev != 0) return int64_t(key.evdev);
    if (key.altGr) return -1;
    return -int64_t(key.meaning != 0 ? key.meaning : 0x10000 + int64_t(key.character)) - 2;
}

void Add(KeyStep& step, int virtualKey, uint32_t flags, KeyMessage message) {
    // Every key the matrix knows has a code below 256.
    if (virtualKey > 0 && virtualKey < 256 && step.count < step.keys.size())
        step.keys[step.count++] = {uint8_t(virtualKey), uint8_t(message), flags != 0};
}

void AddStroke(KeyStep& step, const KeyStroke& stroke, bool down) {
    KeyMessageOf messages[3];
    const int n = StrokeMessages(stroke, down, messages);
    for (int i = 0; i < n; ++i) Add(step, messages[i].virtualKey, messages[i].flags, messages[i].message);
}

} // namespace

int HungarianKeyAt(uint32_t evdevCode) {
    for (const Position& p : HungarianLayout) {
        if (p.evdev == evdevCode) return p.virtualKey;
    }
    return 0;
}

void HostKeyboard::SetMode(KeyboardMode mode) {
    if (mode == mode_) return;
    ReleaseAll();
    mode_ = mode;
}

bool HostKeyboard::IsAltGr(const HostKey& key) const {
    if (mode_ == KeyboardMode::Characters) return key.altGr;
    return key.evdev == RightAltCode || (key.evdev == 0 && key.altGr);
}

HostKeyboard::Held HostKeyboard::Lookup(const HostKey& key) const {
    if (mode_ == KeyboardMode::Positions && key.evdev != 0 && !IsKeypad(key.evdev))
        return {HungarianKeyAt(key.evdev)};
    if (key.character != 0) {
        KeyStroke stroke{};
        if (!StrokeForCharacter(key.character, stroke)) return {}; // no guest key types it
        return {stroke.virtualKey, stroke.shift, stroke.altGr, true};
    }
    // Caps Lock is the host's in the character mapping: its effect is in the characters.
    if (mode_ == KeyboardMode::Characters && key.meaning == Capital) return {};
    return {key.meaning};
}

// Positions: a message as Windows sends it for the current modifiers, with Alt held and no Control
// a system key (whose flags the window passes as 0), otherwise an ordinary key carrying the
// Alt-held flag. Characters: the plain key, the host's AltGr having done its work already.
void HostKeyboard::Send(KeyStep& step, int virtualKey, bool down) const {
    if (mode_ == KeyboardMode::Characters) {
        // The key-up of MENU as an ordinary key message would be the release of AltGr.
        Add(step, virtualKey, 0,
            down                 ? KeyMessage::KeyDown
            : virtualKey == Menu ? KeyMessage::SysKeyUp
                                 : KeyMessage::KeyUp);
        return;
    }
    const bool alt = leftAlt_ || altGr_;
    const bool control = controls_ > 0 || altGr_; // AltGr arrives as Control + Alt
    if (alt && !control) {
        Add(step, virtualKey, 0, down ? KeyMessage::SysKeyDown : KeyMessage::SysKeyUp);
    } else {
        Add(step, virtualKey, alt ? KeyFlagAltDown : 0, down ? KeyMessage::KeyDown : KeyMessage::KeyUp);
    }
}

// A character's key with the guest Shift it needs, whatever Shift the host holds: the Shift goes
// the stroke's way while the key is down and back to the host's after.
void HostKeyboard::SendStroke(KeyStep& step, const Held& held, bool down) const {
    const bool shiftHeld = shifts_ > 0;
    if (held.altGr) {
        if (down && shiftHeld) Add(step, Shift, 0, KeyMessage::KeyUp);
        AddStroke(step, {held.code, false, true}, down);
        if (!down) {
            // Letting go of AltGr let go of the guest Shift, Control and Alt: the held ones go down again.
            if (shiftHeld) Add(step, Shift, 0, KeyMessage::KeyDown);
            if (controls_ > 0) Add(step, Control, 0, KeyMessage::KeyDown);
            if (leftAlt_) Add(step, Menu, 0, KeyMessage::KeyDown);
        }
        return;
    }
    if (down && held.shift != shiftHeld)
        Add(step, Shift, 0, held.shift ? KeyMessage::KeyDown : KeyMessage::KeyUp);
    AddStroke(step, {held.code}, down);
    if (!down && held.shift != shiftHeld)
        Add(step, Shift, 0, shiftHeld ? KeyMessage::KeyDown : KeyMessage::KeyUp);
}

WindowKey HostKeyboard::Press(const HostKey& key, bool autoRepeat) {
    if (autoRepeat) return WindowKey::None;
    const int64_t id = HeldKey(key);
    KeyStep step;
    if (IsAltGr(key)) {
        if (mode_ == KeyboardMode::Characters) return WindowKey::None;
        altGr_ = true;
        held_[id] = {Menu, false, true};
        Send(step, Menu, true);
        QueueKeySteps(m_, {&step, 1});
        return WindowKey::None;
    }
    // Ctrl+Shift+K and Ctrl+Shift+V by the letter the key means (or its place): the keys held for
    // them are let go, so that the guest types nothing with them.
    if (controls_ > 0 && shifts_ > 0) {
        const int letter = key.meaning != 0 ? key.meaning : HungarianKeyAt(key.evdev);
        if (letter == 'K' || letter == 'V') {
            ReleaseAll();
            return letter == 'K' ? WindowKey::SwitchMode : WindowKey::Paste;
        }
    }
    const Held held = Lookup(key);
    if (held.code == 0) return WindowKey::None;
    if (!held.stroke) {
        // F9, F11, F5, F6, F8 and F12 belong to the window as ordinary key-downs; as system keys (with
        // Alt) they go on.
        const bool systemKey = (leftAlt_ || altGr_) && !(controls_ > 0 || altGr_);
        if (!systemKey) {
            switch (held.code) {
            case F9: return WindowKey::Reset;
            case F11: return WindowKey::FullScreen;
            case VkF1 + 4: return WindowKey::SaveSnapshot; // F5
            case VkF1 + 5: return WindowKey::Rewind;       // F6
            case VkF1 + 7: return WindowKey::LoadSnapshot; // F8
            case VkF12: return WindowKey::Warp;
            default: break;
            }
        }
        if (held.code == Menu) leftAlt_ = true;
        if (held.code == Control) ++controls_;
        if (held.code == Shift) ++shifts_;
    }
    held_[id] = held;
    if (held.stroke) {
        SendStroke(step, held, true);
    } else {
        Send(step, held.code, true);
    }
    QueueKeySteps(m_, {&step, 1});
    return WindowKey::None;
}

void HostKeyboard::Release(const HostKey& key, bool autoRepeat) {
    if (autoRepeat) return;
    const auto it = held_.find(HeldKey(key));
    if (it == held_.end()) return; // pressed before a switch or the focus came back, or the window's
    const Held held = it->second;
    held_.erase(it);
    KeyStep step;
    if (held.stroke) {
        SendStroke(step, held, false);
    } else {
        Send(step, held.code, false);
        if (held.altGr) {
            altGr_ = false;
        } else if (held.code == Menu) {
            leftAlt_ = false;
        } else if (held.code == Control && controls_ > 0) {
            --controls_;
        } else if (held.code == Shift && shifts_ > 0) {
            --shifts_;
        }
    }
    QueueKeySteps(m_, {&step, 1});
}

void HostKeyboard::ReleaseAll() {
    QueueReleaseAll(m_);
    held_.clear();
    leftAlt_ = false;
    altGr_ = false;
    controls_ = 0;
    shifts_ = 0;
}

size_t HostKeyboard::Paste(std::string_view text) {
    ReleaseAll();
    std::vector<KeyStep> steps;
    size_t skipped = 0;
    size_t typed = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        char32_t c = NextCharacter(text, i, length);
        if (c == U'\r') {
            c = U'\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') length = 2;
        }
        i += length;
        KeyStroke stroke{};
        if (typed == PasteLimit || !StrokeForCharacter(c, stroke)) {
            ++skipped;
            continue;
        }
        ++typed;
        for (bool down : {true, false}) {
            KeyStep step;
            step.typed = true;
            AddStroke(step, stroke, down);
            steps.push_back(step);
        }
    }
    QueueKeySteps(m_, steps);
    return skipped;
}

} // namespace vokrel
