// What a Hungarian keyboard types with each of its keys, plain, with Shift and with AltGr: the one
// table from characters to guest keys. The runner's typed text, pasted text and the desktop's and
// the page's character mode all type a character through it, so accented letters (á é í ó ö ő ú ü
// ű) and the symbols a Hungarian keyboard reaches through AltGr (\ | [ ] { } @ ~ ^ < > # & ; $ *)
// come out as the guest's own keys.
#pragma once

#include "core/keyboard.h"
#include "platform/utf8.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vokrel {

struct KeyStroke {
    int virtualKey;
    bool shift = false;
    bool altGr = false;
};

// The key that types `c` on a Hungarian keyboard; false when no key types it.
bool StrokeForCharacter(char32_t c, KeyStroke& stroke);

// The next UTF-8 character of `text` at `i` and its length in bytes; U+FFFD (length 1) for a byte
// that starts no valid sequence (strict UTF-8: no overlong form, no surrogate). Inline, so that a
// front end's key description needs no library for it.
inline char32_t NextCharacter(std::string_view text, size_t i, size_t& length) {
    char32_t c = 0;
    length = Utf8SequenceAt(text, i, c);
    if (length != 0) return c;
    length = 1;
    return U'\uFFFD';
}

// The keystroke that types the character of `text` (UTF-8; a newline or the two characters "\n"
// is Return) at `position`, which moves past it. False when no key types it or the bytes there
// are no valid UTF-8; `bad` is then that character (or byte).
bool NextKeystroke(std::string_view text, size_t& position, KeyStroke& stroke, std::string* bad = nullptr);

// Whether every character of `text` has a key; `bad` is the first that has none.
bool TypeText(std::string_view text, std::string* bad = nullptr);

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
