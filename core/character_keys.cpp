#include "core/character_keys.h"

namespace vokrel {

namespace {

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
    // The guest's own @ key with Shift, which no Hungarian key message reaches.
    {U'`', {SymAt, true}},
};
// clang-format on

} // namespace

bool StrokeForCharacter(char32_t c, KeyStroke& stroke) {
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

bool NextKeystroke(std::string_view text, size_t& position, KeyStroke& stroke, std::string* bad) {
    size_t length = 1;
    char32_t c = NextCharacter(text, position, length);
    if (c == U'\\' && position + 1 < text.size() && text[position + 1] == 'n') {
        c = U'\n';
        length = 2;
    }
    // U+FFFD stands for a byte that is no UTF-8, and no key types it.
    if (!StrokeForCharacter(c, stroke)) {
        if (bad) *bad = std::string(text.substr(position, length));
        return false;
    }
    position += length;
    return true;
}

bool TypeText(std::string_view text, std::string* bad) {
    KeyStroke stroke{};
    for (size_t i = 0; i < text.size();) {
        if (!NextKeystroke(text, i, stroke, bad)) return false;
    }
    return true;
}

int StrokeMessages(const KeyStroke& k, bool down, KeyMessageOf out[3]) {
    if (k.altGr) {
        // Under AltGr every key message carries the Alt flag; the AltGr key's own release comes as
        // the key-up of MENU, which lets go of whatever the AltGr path pressed.
        out[0] = {k.virtualKey, KeyFlagAltDown, down ? KeyMessage::KeyDown : KeyMessage::KeyUp};
        if (down) return 1;
        out[1] = {Menu, KeyFlagAltDown, KeyMessage::KeyUp};
        return 2;
    }
    int n = 0;
    if (down && k.shift) out[n++] = {Shift, 0, KeyMessage::KeyDown};
    out[n++] = {k.virtualKey, 0, down ? KeyMessage::KeyDown : KeyMessage::KeyUp};
    if (!down && k.shift) out[n++] = {Shift, 0, KeyMessage::KeyUp};
    return n;
}

} // namespace vokrel
