// The texts of the short notes an action leaves in the window title (Host::ShowStatus): what a
// tape load brought, whether a screenshot was saved and why not, a card image whose size is no
// whole number of sectors. Numbers of bytes are grouped by threes with a space, as Hungarian
// writes them ("12 345 bájt").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vokrel {

// 12345 -> "12 345".
std::string GroupedNumber(uint64_t value);

// The file name without its folders.
std::string_view FileNameOf(std::string_view path);

// "Betöltve: game.cas, 12 345 bájt", or "game.cas üres" when it held nothing past its header.
std::string TapeLoadNote(std::string_view path, uint32_t bytes);

// "Képernyőkép mentve: screen.bmp", or why not: "Képernyőkép nem menthető: nincs írási jog".
// `error` is the errno of the failure, 0 for success.
std::string ScreenshotNote(std::string_view path, int error);

// A card image of `bytes` bytes in SD socket `socket`, when that is no multiple of 512: the card
// holds the whole sectors, and the note says how much of the end it leaves out.
std::string CardSizeNote(int32_t socket, std::string_view path, uint64_t bytes);

// Why a file could not be written, in a few Hungarian words, from its errno.
std::string FileErrorText(int error);

} // namespace vokrel
