#include "app/typing.h"

#include "core/emulation.h"

namespace vokrel {

namespace {

constexpr uint64_t HoldTime = TStatesPerSecond * 60 / 1000; // 60 ms

} // namespace

uint64_t ScheduleKeystrokes(const std::vector<KeyStroke>& keys, uint64_t at, std::vector<KeyEventAt>& out) {
    for (const KeyStroke& k : keys) {
        const uint64_t up = at + HoldTime;
        KeyMessageOf messages[3];
        for (bool down : {true, false}) {
            const int n = StrokeMessages(k, down, messages);
            for (int i = 0; i < n; ++i)
                out.push_back(
                    {down ? at : up, messages[i].virtualKey, messages[i].flags, messages[i].message});
        }
        at = up + HoldTime;
    }
    return at;
}

} // namespace vokrel
