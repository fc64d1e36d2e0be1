// Lists of texts stored one after another, each ended by a NUL, the list ended by an empty text:
// the toolbar's tooltips and the debugger's memory block names are kept this way.
#pragma once

#include <string_view>

namespace vokrel {

// The n-th text (from 0). Walking stops at the empty text, so an index past the end, or a
// negative one, yields the empty text.
constexpr std::string_view ListEntry(const char* list, int n) {
    if (n < 0) return {};
    std::string_view entry(list);
    while (n-- > 0 && !entry.empty()) {
        list += entry.size() + 1;
        entry = std::string_view(list);
    }
    return entry;
}

} // namespace vokrel
