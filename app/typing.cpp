#include "app/typing.h"

#include "core/emulation.h"

#include <array>

namespace vokrel {

namespace {

constexpr uint64_t HoldTime = TStatesPerSecond * 60 / 1000; // 60 ms

using namespace key;

struct CharacterKey {
    char32_t character;
    KeyStroke stroke;
};

// What a Hungarian keyboard types with each key, plain, with Shift and with AltGr. Letters are
// added below.
// clang-format off
constexpr CharacterKey Characters[] = {
    {U'0', {'0'}}, {U'1', {'1'}}, {U'2', {'2'}}, {U'3', {'3'}}, {U'4', {'4'}},
    {U'5', {'5'}}, {U'6', {'6'}}, {U'7', {'7'}}, {U'8', {'8'}}, {U'9', {'9'}},
    {U'\'', {'1', true}}, {U'"', {'2', true}}, {U'+', {'3', true}}, {U'!', {'4', true}},
    {U'%', {'5', true}}, {U'/', {'6', true}}, {U'=', {'7', true}}, {U'(', {'8', true}},
    {U')', {'9', true}},
    {U'ö', {Oem3}}, {U'Ö', {Oem3, true}}, {U'ü', {Oem2}}, {U'Ü', {Oem2, true}},
    {U'ó', {OemPlus}}, {U'Ó', {OemPlus, true}}, {U'ő', {Oem4}}, {U'Ő', {Oem4, true}},
    {U'ú', {Oem6}}, {U'Ú', {Oem6, true}}, {U'é', {Oem1}}, {U'É', {Oem1, true}},
    {U'á', {Oem7}}, {U'Á', {Oem7, true}}, {U'ű', {Oem5}}, {U'Ű', {Oem5, true}},
    {U'í', {Oem102}}, {U'Í', {Oem102, true}},
    {U',', {OemComma}}, {U'?', {OemComma, true}}, {U'.', {OemPeriod}}, {U':', {OemPeriod, true}},
    {U'-', {OemMinus}}, {U'_', {OemMinus, true}}, {U' ', {Space}}, {U'\n', {Return}},
    // AltGr, as the Hungarian keyboard has it.
    {U'\\', {'Q', false, true}}, {U'|', {'W', false, true}}, {U'[', {'F', false, true}},
    {U']', {'G', false, true}}, {U'@', {'V', false, true}}, {U'{', {'B', false, true}},
    {U'}', {'N', false, true}}, {U'~', {'1', false, true}}, {U'^', {'3', false, true}},
    {U'<', {Oem102, false, true}}, {U'>', {'Y', false, true}}, {U'#', {'X', false, true}},
    {U'&', {'C', false, true}}, {U';', {OemComma, false, true}}, {U'$', {Oem1, false, true}},
    {U'*', {OemMinus, false, true}},
};
// clang-format on

bool KeyFor(char32_t c, KeyStroke& stroke) {
    if (c >= U'a' && c <= U'z') {
        stroke = {int('A' + (c - U'a'))};
        return true;
    }
    if (c >= U'A' && c <= U'Z') {
        stroke = {int(c), true};
        return true;
    }
    for (const CharacterKey& k : Characters) {
        if (k.character == c) {
            stroke = k.stroke;
            return true;
        }
    }
    return false;
}

// The next UTF-8 character of `text` at `i`; U+FFFD for a malformed one.
char32_t NextCharacter(std::string_view text, size_t& i, size_t& length) {
    const auto byte = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t b = byte(i);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    length = n == 0 || i + n > text.size() ? 1 : n;
    if (n == 0 || i + n > text.size()) return U'\uFFFD';
    char32_t c = n == 1 ? b : char32_t(b & (0x7F >> n));
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return U'\uFFFD';
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    return c;
}

} // namespace

bool TypeText(std::string_view text, std::vector<KeyStroke>& keys, std::string* bad) {
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        char32_t c = NextCharacter(text, i, length);
        if (c == U'\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            c = U'\n';
            length = 2;
        }
        KeyStroke stroke{};
        if (!KeyFor(c, stroke)) {
            if (bad) *bad = std::string(text.substr(i, length));
            return false;
        }
        keys.push_back(stroke);
        i += length;
    }
    return true;
}

uint64_t ScheduleKeystrokes(const std::vector<KeyStroke>& keys, uint64_t at, std::vector<KeyEventAt>& out) {
    for (const KeyStroke& k : keys) {
        const uint64_t up = at + HoldTime;
        if (k.altGr) {
            // Under AltGr every key message carries the Alt flag; the AltGr key's own release
            // comes as the key-up of MENU.
            out.push_back({at, k.virtualKey, KeyFlagAltDown, KeyMessage::KeyDown});
            out.push_back({up, k.virtualKey, KeyFlagAltDown, KeyMessage::KeyUp});
            out.push_back({up, Menu, KeyFlagAltDown, KeyMessage::KeyUp});
        } else {
            if (k.shift) out.push_back({at, Shift, 0, KeyMessage::KeyDown});
            out.push_back({at, k.virtualKey, 0, KeyMessage::KeyDown});
            out.push_back({up, k.virtualKey, 0, KeyMessage::KeyUp});
            if (k.shift) out.push_back({up, Shift, 0, KeyMessage::KeyUp});
        }
        at = up + HoldTime;
    }
    return at;
}

} // namespace vokrel
