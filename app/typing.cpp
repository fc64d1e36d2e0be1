#include "app/typing.h"

#include "core/emulation.h"

namespace vokrel {

namespace {

constexpr uint64_t HoldTime = TStatesPerSecond * 60 / 1000; // 60 ms

// The key messages that type the character at `position` from guest time `at` on: its key pressed
// then, let go 60 ms later. Returns how many (none past the text's end).
int CharacterMessages(std::string_view text, size_t position, uint64_t at, KeyEventAt (&out)[6]) {
    KeyStroke stroke{};
    if (position >= text.size() || !NextKeystroke(text, position, stroke)) return 0;
    int n = 0;
    for (const bool down : {true, false}) {
        KeyMessageOf messages[3];
        const int count = StrokeMessages(stroke, down, messages);
        for (int i = 0; i < count; ++i)
            out[n++] = {down ? at : at + HoldTime, messages[i].virtualKey, messages[i].flags,
                        messages[i].message};
    }
    return n;
}

} // namespace

bool TextTyping::Next(std::string_view text, KeyEventAt& message) const {
    KeyEventAt messages[6];
    if (int(message_) >= CharacterMessages(text, position_, strokeAt_, messages)) return false;
    message = messages[message_];
    return true;
}

void TextTyping::Advance(std::string_view text) {
    KeyEventAt messages[6];
    if (int(++message_) < CharacterMessages(text, position_, strokeAt_, messages)) return;
    // That character is typed: the next one begins after its key's hold and the pause after it.
    size_t next = position_;
    KeyStroke stroke{};
    NextKeystroke(text, next, stroke);
    position_ = uint32_t(next);
    message_ = 0;
    strokeAt_ += 2 * HoldTime;
}

} // namespace vokrel
