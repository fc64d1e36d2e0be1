/*
 * Builds the Hungarian note texts from a path, a byte count or an errno. File names lose their
 * folders, byte counts are grouped by threes, and an errno is looked up first in a small table of
 * its own wording before falling back to the C library's strerror text.
 */
#include "core/status_notes.h"

#include <cerrno>
#include <cstring>

namespace vokrel {

namespace {

// Pairs an errno value with its note; one text may serve several errors, as EACCES and EPERM do.
struct ErrorText {
    int error;
    const char* text;
};

// clang-format off
constexpr ErrorText ErrorTexts[] = {
    { EACCES,       "nincs írási jog"                         },
    { EPERM,        "nincs írási jog"                         },
    { EROFS,        "a lemez csak olvasható"                  },
    { ENOSPC,       "betelt a lemez"                          },
    { EDQUOT,       "elfogyott a lemezkvóta"                  },
    { ENOENT,       "a mappa nem létezik"                     },
    { ENOTDIR,      "a mappa nem létezik"                     },
    { EISDIR,       "ilyen nevű mappa van ott"                },
    { EEXIST,       "ilyen nevű, nem közönséges fájl van ott" },
    { ENAMETOOLONG, "túl hosszú az útvonal"                   },
    { EIO,          "írási hiba a lemezen"                    },
};
// clang-format on

} // namespace

std::string GroupedNumber(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A space goes before each digit whose count of remaining digits is a multiple of three,
        // never before the first: for 1234567 (7 digits) spaces go before i=1 and i=4, giving "1
        // 234 567".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
        grouped += digits[i];
    }
    return grouped;
}

std::string_view FileNameOf(std::string_view path) {
    // Only '/' separates folders; a path with no slash comes back whole, and one ending in '/'
    // gives an empty name.
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string TapeLoadNote(std::string_view path, uint32_t bytes) {
    const std::string name(FileNameOf(path));
    if (bytes == 0) return name + " üres";
    return "Betöltve: " + name + ", " + GroupedNumber(bytes) + " bájt";
}

std::string ScreenshotNote(std::string_view path, int error) {
    if (error == 0) return "Képernyőkép mentve: " + std::string(FileNameOf(path));
    return "Képernyőkép nem menthető: " + FileErrorText(error);
}

std::string CardSizeNote(int32_t socket, std::string_view path, uint64_t bytes) {
    return "SD" + std::to_string(socket) + ": " + std::string(FileNameOf(path)) + " mérete " +
           GroupedNumber(bytes) + " bájt, nem 512 többszöröse; a végéből " + GroupedNumber(bytes % 512) +
           " bájt kimarad";
}

std::string FileErrorText(int error) {
    // The first matching entry wins; an errno missing from the table gets strerror's text, in
    // whatever wording the C library gives.
    for (const ErrorText& e : ErrorTexts) {
        if (e.error == error) return e.text;
    }
    return std::strerror(error);
}

} // namespace vokrel
