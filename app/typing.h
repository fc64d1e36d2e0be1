// Typing text into the guest keyboard for vokrel-headless, the way a user with a Hungarian keyboard
// types it in the desktop program: each character becomes the key that types it there, with Shift
// or AltGr where that keyboard needs them, sent as the same key messages. So accented letters
// (á é í ó ö ő ú ü ű) and the symbols a Hungarian keyboard reaches through AltGr (\ | [ ] { } @ ~ ^
// < > # & ; $ *) come out as the guest's own keys; characters the guest has no key for (§, €, ...)
// are refused. Each key is held 60 ms of guest time, with 60 ms between keys, long enough for the
// guest's keyboard scan.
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

// The keystroke that types the character of `text` (UTF-8; a newline or the two characters "\n"
// is Return) at `position`, which moves past it. False when the guest keyboard has no key for it,
// or the bytes there are no valid UTF-8; `bad` is then that character (or byte).
bool NextKeystroke(std::string_view text, size_t& position, KeyStroke& stroke, std::string* bad = nullptr);

// Whether every character of `text` has a key; `bad` is the first that has none.
bool TypeText(std::string_view text, std::string* bad = nullptr);

// A key message to send at a guest time (T-states).
struct KeyEventAt {
    uint64_t at;
    int virtualKey;
    uint32_t flags;
    KeyMessage message;
};

// The key messages (at most four) that type `stroke` from guest time `at` on, in order; returns
// how many. The next stroke begins 120 ms after `at`.
int KeystrokeMessages(const KeyStroke& stroke, uint64_t at, KeyEventAt (&out)[4]);

// A text being typed from a guest time on, lazily: only where typing stands is kept (which
// character, which of its key messages comes next, when that character began), so that typing a
// text of any length costs no more than these few bytes beside the text itself. The text is not
// held: every call is given the same one, which TypeText has accepted.
class TextTyping {
public:
    explicit TextTyping(uint64_t at) : strokeAt_(at) {}

    // The next key message; false once the whole text is typed.
    bool Next(std::string_view text, KeyEventAt& message) const;
    // Moves past the message Next gave.
    void Advance(std::string_view text);

private:
    uint64_t strokeAt_;     // when the current character began
    uint32_t position_ = 0; // where it is in the text
    uint32_t message_ = 0;  // which of its key messages comes next
};

} // namespace vokrel
