// Typing text into the guest keyboard for vokrel-headless, the way a user with a Hungarian keyboard
// types it in the desktop program: each character becomes the key that types it there
// (core/character_keys.h), with Shift or AltGr where that keyboard needs them, sent as the same key
// messages. Each key is held 60 ms of guest time, with 60 ms between keys, long enough for the
// guest's keyboard scan.
#pragma once

#include "core/character_keys.h"
#include "core/keyboard.h"

#include <cstdint>
#include <vector>

namespace vokrel {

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
