// Strict UTF-8: what the program reads from files and command lines as text (typed text, script
// lines) is decoded with it, so that an overlong form, a surrogate or a stray byte is refused
// rather than taken for some other character; and text from outside made safe to show in a
// message of one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vokrel {

// The length of the valid UTF-8 sequence at `text[i]` and its code point, or 0 for a byte that
// starts none (a continuation byte, C0, C1, F5..FF, a sequence cut short, an overlong form, a
// surrogate, anything past U+10FFFF).
inline size_t Utf8SequenceAt(std::string_view text, size_t i, char32_t& c) {
    const auto byte = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t b = byte(i);
    const size_t n = b < 0x80                 ? 1
                     : b >= 0xC2 && b <= 0xDF ? 2
                     : (b >> 4) == 0xE        ? 3
                     : b >= 0xF0 && b <= 0xF4 ? 4
                                              : 0;
    if (n == 0 || i + n > text.size()) return 0;
    c = n == 1 ? b : char32_t(b & (0x7F >> n));
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    return overlong || surrogate || c > 0x10FFFF ? 0 : n;
}

// `text` as one line of a message: valid UTF-8 as it is, a control character (C0, DEL, C1) or a
// byte that is not part of valid UTF-8 as \xNN (\r, \n, \t as themselves escaped).
std::string EscapedForMessage(std::string_view text);

} // namespace vokrel
