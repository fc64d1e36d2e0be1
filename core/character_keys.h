// What a Hungarian keyboard types with each of its keys, plain, with Shift and with AltGr: the one
// table from characters to guest keys. The runner's typed text, pasted text and the desktop's and
// the page's character mode all type a character through it, so accented letters (á é í ó ö ő ú ü
// ű) and the symbols a Hungarian keyboard reaches through AltGr (\ | [ ] { } @ ~ ^ < > # & ; $ *)
// come out as the guest's own keys.
#pragma once

#include "core/keyboard.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vokrel {

struct KeyStroke {
    int virtualKey;
    bool shift = false;
    bool altGr = false;
};

// The key that types `c` on a Hungarian keyboard; false when no key types it.
bool StrokeForCharacter(char32_t c, KeyStroke& stroke);

// The next UTF-8 character of `text` at `i` and its length in bytes; U+FFFD (length 1) for a
// malformed one. Inline, so that a front end's key description needs no library for it.
inline char32_t NextCharacter(std::string_view text, size_t i, size_t& length) {
    const auto byte = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t b = byte(i);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    length = 1;
    if (n == 0 || i + n > text.size()) return U'\uFFFD';
    char32_t c = n == 1 ? b : char32_t(b & (0x7F >> n));
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return U'\uFFFD';
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    length = n;
    return c;
}

// The keystrokes that type `text` (UTF-8; a newline or the two characters "\n" is Return). False
// when some character has no key; `bad` is then that character.
bool TypeText(std::string_view text, std::vector<KeyStroke>& keys, std::string* bad = nullptr);

// A key message as KeyboardEvent takes it.
struct KeyMessageOf {
    int virtualKey;
    uint32_t flags;
    KeyMessage message;
};

// The key messages of pressing (`down`) or letting go of a stroke, on a keyboard where no other
// key is held: Shift around the key, or the AltGr messages, whose release is the key-up of MENU.
// Returns how many it wrote (at most 3).
int StrokeMessages(const KeyStroke& stroke, bool down, KeyMessageOf out[3]);

} // namespace vokrel
