/*
 * Escapes text for a one-line message. Each valid UTF-8 sequence that is not a control character
 * is copied whole. Every byte of a control character or of an invalid sequence is written as an
 * escape.
 */
#include "platform/utf8.h"

#include <cstdio>

namespace vokrel {

std::string EscapedForMessage(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const size_t n = Utf8SequenceAt(text, i, c);
        const bool control = n == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F); // C0, DEL, C1
        if (!control) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        // An invalid byte (n == 0) is escaped on its own, so decoding resumes at the very next
        // byte. A valid control sequence has each of its bytes escaped: C1 U+0085, encoded C2 85,
        // becomes \xC2\x85.
        for (const size_t end = i + (n == 0 ? 1 : n); i < end; ++i) {
            const uint8_t byte = uint8_t(text[i]);
            char escaped[8];
            if (byte == '\r' || byte == '\n' || byte == '\t') {
                std::snprintf(escaped, sizeof escaped, "\\%c", byte == '\r' ? 'r' : byte == '\n' ? 'n' : 't');
            } else {
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            }
            out += escaped;
        }
    }
    return out;
}

} // namespace vokrel
