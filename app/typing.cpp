#include "app/typing.h"

#include "core/emulation.h"
#include "core/keyboard.h"
#include "core/machine.h"

#include <limits>

namespace vokrel {

namespace {
constexpr uint64_t FirstKeyAt = TStatesPerSecond;           // guest second 1
constexpr uint64_t HoldTime = TStatesPerSecond * 60 / 1000; // 60 ms
} // namespace

bool TypeText(std::string_view text, std::vector<KeyStroke>& keys) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= 'a' && c <= 'z') {
            keys.push_back({c - 'a' + 'A', false});
        } else if (c >= 'A' && c <= 'Z') {
            keys.push_back({c, true});
        } else if (c >= '0' && c <= '9') {
            keys.push_back({c, false});
        } else if (c == ' ') {
            keys.push_back({key::Space, false});
        } else if (c == '\n') {
            keys.push_back({key::Return, false});
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            keys.push_back({key::Return, false});
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

KeyTyper::KeyTyper(const std::vector<KeyStroke>& keys) {
    uint64_t at = FirstKeyAt;
    for (const KeyStroke& k : keys) {
        if (k.shift) events_.push_back({at, key::Shift, true});
        events_.push_back({at, k.virtualKey, true});
        events_.push_back({at + HoldTime, k.virtualKey, false});
        if (k.shift) events_.push_back({at + HoldTime, key::Shift, false});
        at += 2 * HoldTime;
    }
}

uint64_t KeyTyper::NextEventAt() const {
    return next_ < events_.size() ? events_[next_].at : std::numeric_limits<uint64_t>::max();
}

void KeyTyper::Apply(Machine& m) {
    for (; next_ < events_.size() && events_[next_].at <= m.TotalTStates; ++next_) {
        const Event& e = events_[next_];
        KeyboardEvent(m, e.virtualKey, 0, e.down ? KeyMessage::KeyDown : KeyMessage::KeyUp);
    }
}

} // namespace vokrel
