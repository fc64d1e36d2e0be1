// Typing text into the guest keyboard for vokrel-headless: from guest second 1 each key is held
// 60 ms of guest time, with 60 ms between keys; upper-case letters are typed with the guest Shift.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vokrel {

struct Machine;

struct KeyStroke {
    int virtualKey;
    bool shift;
};

// Letters, digits, space and Return (a newline, or the two characters "\n"); false for anything else.
bool TypeText(std::string_view text, std::vector<KeyStroke>& keys);

class KeyTyper {
public:
    explicit KeyTyper(const std::vector<KeyStroke>& keys);
    // Guest time (T-states) of the next key event; UINT64_MAX when all are done.
    uint64_t NextEventAt() const;
    // Sends every event that is due at the machine's current guest time.
    void Apply(Machine& m);

private:
    struct Event {
        uint64_t at;
        int virtualKey;
        bool down;
    };
    std::vector<Event> events_;
    size_t next_ = 0;
};

} // namespace vokrel
