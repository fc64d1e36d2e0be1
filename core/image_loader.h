// Loading raw images from files: ROM images at every reset (also the cards' own images) and tape
// files straight into guest RAM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vokrel {

struct Machine;

// Longest path the loaders accept; a longer composed path is reported like a file that cannot
// be opened, and nothing is read.
constexpr size_t ImagePathLimit = 4095;

// Reads up to `limit` bytes of the file at `path` into `destination`, from offset 144 when
// `skipHeader` is set (a tape header), from 0 otherwise. Returns the number of bytes read. A file
// that cannot be opened (or is not a regular file) is reported with "A fájlt nem lehet megnyitni!"
// and the path as caption, and counts as 0 bytes; `opened`, when given, says whether it opened.
uint32_t LoadImageFile(Machine& m, uint8_t* destination, std::string_view path, uint32_t limit,
                       bool skipHeader, bool* opened = nullptr);

// StartDirectory + "/" + name.
std::string StartPath(const Machine& m, std::string_view name);

// LoadImageFile on the image `name` in the start directory, without header skip.
uint32_t LoadRomFile(Machine& m, uint8_t* destination, std::string_view name, uint32_t limit);

// Copies a tape image (.cas) into MainRam from offset 0x19EF: its 144-byte header is skipped and
// at most 58,897 bytes are loaded, which ends exactly at the top of MainRam.
uint32_t LoadCasFile(Machine& m, std::string_view path, bool* opened = nullptr);

// A tape load asked for by another thread while the emulation thread runs: the emulation thread
// loads the file at the top of a pass soon after, so that guest RAM is only ever written by that thread.
// The title then says what it brought (or the box why the file could not be opened).
void RequestTapeLoad(Machine& m, std::string_view path);

constexpr uint32_t TapeHeaderSize = 144;
constexpr uint32_t TapeLoadAddress = 0x19EF;
constexpr uint32_t TapeLoadLimit = 0x10000 - TapeLoadAddress; // 58,897

} // namespace vokrel
