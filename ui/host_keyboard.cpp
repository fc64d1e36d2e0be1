#include "ui/host_keyboard.h"

#include "core/keyboard.h"
#include "core/machine.h"

#include <array>

namespace vokrel {

namespace {

struct Position {
    uint32_t evdev;
    int virtualKey;
};

using namespace key;
using namespace hostkey;

// The Hungarian layout by physical position (Linux input-event codes). Letters are listed too:
// they are used when the host layout gives no Latin letter there, and under AltGr.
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

// The letter positions of the Hungarian layout, whose code comes from the host layout.
bool IsLetterPosition(uint32_t evdev) {
    return (evdev >= 16 && evdev <= 25) || (evdev >= 30 && evdev <= 38) || (evdev >= 44 && evdev <= 50);
}

// Keypad keys that change with Num Lock: the host reports what the key means now.
bool IsNumLockKeypad(uint32_t evdev) {
    return (evdev >= 71 && evdev <= 83 && evdev != 74 && evdev != 78);
}

bool IsAltGr(const HostKey& key) {
    return key.evdev == RightAltCode || (key.evdev == 0 && key.altGr);
}

int64_t HeldKey(const HostKey& key) {
    if (key.evdev != 0) return int64_t(key.evdev);
    return key.altGr ? -1 : -int64_t(key.meaning) - 2;
}

} // namespace

int HungarianKeyAt(uint32_t evdevCode) {
    for (const Position& p : HungarianLayout) {
        if (p.evdev == evdevCode) return p.virtualKey;
    }
    return 0;
}

int HostKeyboard::CodeFor(const HostKey& key) const {
    if (key.evdev == 0 || IsNumLockKeypad(key.evdev)) return key.meaning;
    if (IsLetterPosition(key.evdev) && !altGr_ && key.letter >= 'A' && key.letter <= 'Z') return key.letter;
    return HungarianKeyAt(key.evdev);
}

// A message as Windows sends it for the current modifiers: with Alt held and no Control a system
// key (whose flags the window passes as 0), otherwise an ordinary key carrying the Alt-held flag.
void HostKeyboard::Send(int virtualKey, bool down) {
    const bool alt = leftAlt_ || altGr_;
    const bool control = controls_ > 0 || altGr_; // AltGr arrives as Control + Alt
    if (alt && !control) {
        KeyboardEvent(m_, virtualKey, 0, down ? KeyMessage::SysKeyDown : KeyMessage::SysKeyUp);
    } else {
        KeyboardEvent(m_, virtualKey, alt ? KeyFlagAltDown : 0,
                      down ? KeyMessage::KeyDown : KeyMessage::KeyUp);
    }
}

WindowKey HostKeyboard::Press(const HostKey& key, bool autoRepeat) {
    if (autoRepeat) return WindowKey::None;
    const int64_t id = HeldKey(key);
    if (IsAltGr(key)) {
        altGr_ = true;
        held_[id] = Menu;
        Send(Menu, true);
        return WindowKey::None;
    }
    const int code = CodeFor(key);
    if (code == 0) return WindowKey::None;
    if (code == Menu) leftAlt_ = true;
    if (code == Control) ++controls_;
    held_[id] = code;
    // F9 and F11 belong to the window as ordinary key-downs; as system keys (with Alt) they go on.
    const bool systemKey = (leftAlt_ || altGr_) && !(controls_ > 0 || altGr_);
    if (!systemKey) {
        switch (code) {
        case F9: return WindowKey::Reset;
        case F11: return WindowKey::FullScreen;
        case VkF1 + 4: return WindowKey::SaveSnapshot; // F5
        case VkF1 + 7: return WindowKey::LoadSnapshot; // F8
        case VkF12: return WindowKey::Warp;
        default: break;
        }
    }
    Send(code, true);
    return WindowKey::None;
}

void HostKeyboard::Release(const HostKey& key, bool autoRepeat) {
    if (autoRepeat) return;
    const auto it = held_.find(HeldKey(key));
    const bool wasAltGr = IsAltGr(key);
    const int code = it != held_.end() ? it->second : (wasAltGr ? int(Menu) : CodeFor(key));
    if (it != held_.end()) held_.erase(it);
    if (code == 0) return;
    Send(code, false);
    if (wasAltGr) {
        altGr_ = false;
    } else if (code == Menu) {
        leftAlt_ = false;
    } else if (code == Control && controls_ > 0) {
        --controls_;
    }
}

void HostKeyboard::ReleaseAll() {
    KeyboardReset(m_);
    held_.clear();
    leftAlt_ = false;
    altGr_ = false;
    controls_ = 0;
}

} // namespace vokrel
