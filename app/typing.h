// Typing text into the guest keyboard for vokrel-headless, the way a user with a Hungarian keyboard
// types it in the desktop program: each character becomes the key that types it there
// (core/character_keys.h), with Shift or AltGr where that keyboard needs them, sent as the same key
// messages; a character the guest has no key for (§, €, ...) is refused. Each key is held 60 ms of
// guest time, with 60 ms between keys, long enough for the guest's keyboard scan.
#pragma once

#include "core/character_keys.h"
#include "core/keyboard.h"

#include <cstdint>
#include <string_view>

namespace vokrel {

// A key message to send at a guest time (T-states).
struct KeyEventAt {
    uint64_t at;
    int virtualKey;
    uint32_t flags;
    KeyMessage message;
};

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
