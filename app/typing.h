// Typing text into the guest keyboard for vokrel-headless, the way a user with a Hungarian keyboard
// types it in the desktop program: each character becomes the key that types it there, with Shift
// or AltGr where that keyboard needs them, sent as the same key messages. So accented letters
// (á é í ó ö ő ú ü ű) and the symbols a Hungarian keyboard reaches through AltGr (\ | [ ] { } @ ~ ^
// < > # & ; $ *) come out as the guest's own keys. Each key is held 60 ms of guest time, with
// 60 ms between keys, long enough for the guest's keyboard scan.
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

// The keystrokes that type `text` (UTF-8; a newline or the two characters "\n" is Return). False
// when some character has no key; `bad` is then that character.
bool TypeText(std::string_view text, std::vector<KeyStroke>& keys, std::string* bad = nullptr);

// A key message to send at a guest time (T-states).
struct KeyEventAt {
    uint64_t at;
    int virtualKey;
    uint32_t flags;
    KeyMessage message;
};

// Adds the key messages that type `keys` from guest time `at` on. Returns the time after the last
// key's pause.
uint64_t ScheduleKeystrokes(const std::vector<KeyStroke>& keys, uint64_t at, std::vector<KeyEventAt>& out);

} // namespace vokrel
