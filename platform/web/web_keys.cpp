/*
 * Translates a browser key event into a HostKey. The physical code is looked up in a table of
 * input-event codes. The key text supplies the typed character, if it is a single printable one,
 * and the virtual-key meaning. That meaning comes from rules for single characters, then from
 * generated F1 to F12 names, then from a table of named keys.
 */
#include "platform/web/web_keys.h"

#include "core/character_keys.h"
#include "core/keyboard.h"

namespace vokrel {

namespace {

// Pairs a physical key name with its input-event code; several names may share one code.
struct DomCode {
    std::string_view code;
    uint32_t evdev;
};

// KeyboardEvent.code values and the input-event codes of the same keys, in the order of those codes.
// clang-format off
constexpr DomCode DomCodes[] = {
    {"Escape", 1},
    {"Digit1", 2}, {"Digit2", 3}, {"Digit3", 4}, {"Digit4", 5}, {"Digit5", 6}, {"Digit6", 7},
    {"Digit7", 8}, {"Digit8", 9}, {"Digit9", 10}, {"Digit0", 11}, {"Minus", 12}, {"Equal", 13},
    {"Backspace", 14}, {"Tab", 15},
    {"KeyQ", 16}, {"KeyW", 17}, {"KeyE", 18}, {"KeyR", 19}, {"KeyT", 20}, {"KeyY", 21},
    {"KeyU", 22}, {"KeyI", 23}, {"KeyO", 24}, {"KeyP", 25}, {"BracketLeft", 26},
    {"BracketRight", 27}, {"Enter", 28}, {"ControlLeft", 29},
    {"KeyA", 30}, {"KeyS", 31}, {"KeyD", 32}, {"KeyF", 33}, {"KeyG", 34}, {"KeyH", 35},
    {"KeyJ", 36}, {"KeyK", 37}, {"KeyL", 38}, {"Semicolon", 39}, {"Quote", 40},
    {"Backquote", 41}, {"ShiftLeft", 42}, {"Backslash", 43},
    {"KeyZ", 44}, {"KeyX", 45}, {"KeyC", 46}, {"KeyV", 47}, {"KeyB", 48}, {"KeyN", 49},
    {"KeyM", 50}, {"Comma", 51}, {"Period", 52}, {"Slash", 53}, {"ShiftRight", 54},
    {"NumpadMultiply", 55}, {"AltLeft", 56}, {"Space", 57}, {"CapsLock", 58},
    {"F1", 59}, {"F2", 60}, {"F3", 61}, {"F4", 62}, {"F5", 63}, {"F6", 64}, {"F7", 65},
    {"F8", 66}, {"F9", 67}, {"F10", 68}, {"NumLock", 69}, {"ScrollLock", 70},
    {"Numpad7", 71}, {"Numpad8", 72}, {"Numpad9", 73}, {"NumpadSubtract", 74},
    {"Numpad4", 75}, {"Numpad5", 76}, {"Numpad6", 77}, {"NumpadAdd", 78},
    {"Numpad1", 79}, {"Numpad2", 80}, {"Numpad3", 81}, {"Numpad0", 82}, {"NumpadDecimal", 83},
    {"IntlBackslash", 86}, {"F11", 87}, {"F12", 88},
    {"NumpadEnter", 96}, {"ControlRight", 97}, {"NumpadDivide", 98}, {"AltRight", 100},
    {"Home", 102}, {"ArrowUp", 103}, {"PageUp", 104}, {"ArrowLeft", 105}, {"ArrowRight", 106},
    {"End", 107}, {"ArrowDown", 108}, {"PageDown", 109}, {"Insert", 110}, {"Delete", 111},
    {"MetaLeft", 125}, {"MetaRight", 126}, {"ContextMenu", 127},
    {"OSLeft", 125}, {"OSRight", 126}, // older names of the Windows keys
};

// Pairs a key value with the virtual-key code it stands for.
struct DomKey {
    std::string_view key;
    int virtualKey;
};

// KeyboardEvent.key values of keys that are no letter, digit or function key.
constexpr DomKey DomKeys[] = {
    {"Escape", key::Escape}, {"Tab", key::Oem102 /* as by position */}, {"Backspace", key::Back},
    {"Enter", key::Return}, {"Insert", key::Insert}, {"Delete", key::Delete}, {"Home", key::Home},
    {"End", key::End}, {"ArrowLeft", key::Left}, {"ArrowUp", key::Up}, {"ArrowRight", key::Right},
    {"ArrowDown", key::Down}, {"PageUp", hostkey::VkPageUp}, {"PageDown", hostkey::VkPageDown},
    {"Shift", key::Shift}, {"Control", key::Control}, {"Alt", key::Menu}, {"CapsLock", key::Capital},
    {" ", key::Space}, {"+", hostkey::VkAdd}, {"*", hostkey::VkMultiply}, {"/", hostkey::VkDivide},
};
// clang-format on

} // namespace

// A linear scan that takes the first match, so the newer and older names of the Windows keys both
// give 125 and 126.
uint32_t EvdevCodeOfDomCode(std::string_view code) {
    for (const DomCode& c : DomCodes) {
        if (c.code == code) return c.evdev;
    }
    return 0;
}

// Single characters are decided first. Letters of either case give the upper-case letter's code.
int VirtualKeyOfDomKey(std::string_view key, bool keypad) {
    if (key.size() == 1) {
        const char c = key[0];
        if (c >= 'a' && c <= 'z') return 'A' + (c - 'a');
        if (c >= 'A' && c <= 'Z') return c;
        // The keypad flag turns a digit into a numpad code, so "7" from the keypad gives VkNumpad0
        // + 7.
        if (c >= '0' && c <= '9') return (keypad ? hostkey::VkNumpad0 : '0') + (c - '0');
        // On the keypad, a comma and a period both mean the decimal key, whichever one the layout
        // types there.
        if (c == ',') return keypad ? hostkey::VkDecimal : key::OemComma;
        if (c == '.') return keypad ? hostkey::VkDecimal : key::OemPeriod;
        if (c == '-') return keypad ? hostkey::VkSubtract : key::OemMinus;
    }
    for (int n = 1; n <= 12; ++n) {
        // Builds the name as a C string. For n = 5 it gives {'F', '5', 0, 0}, read as "F5"; for n
        // = 11 it gives {'F', '1', '1', 0}, read as "F11".
        const char name[4] = {'F', char(n < 10 ? '0' + n : '1'), char(n < 10 ? 0 : '0' + n - 10), 0};
        if (key == name) return hostkey::VkF1 + n - 1;
    }
    // Named keys come last, after the character and function-key rules.
    for (const DomKey& k : DomKeys) {
        if (k.key == key) return k.virtualKey;
    }
    return 0;
}

HostKey DomHostKey(std::string_view code, std::string_view key) {
    HostKey h;
    h.evdev = EvdevCodeOfDomCode(code);
    // A printable key's .key is the one character it types; named keys have longer names.
    size_t length = 0;
    if (!key.empty()) {
        const char32_t c = NextCharacter(key, 0, length);
        // A named key such as "Enter" has its first character end before the string does, so it
        // gets no character. Control characters, DEL and the replacement character are not kept
        // either.
        if (length == key.size() && c >= 0x20 && c != 0x7F && c != U'\uFFFD') h.character = c;
    }
    // Whether the key lies on the keypad comes from the physical code, which names keypad keys
    // with a "Numpad" prefix.
    h.meaning = VirtualKeyOfDomKey(key, code.starts_with("Numpad"));
    h.altGr = key == "AltGraph";
    return h;
}

} // namespace vokrel
