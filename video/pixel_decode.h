// Pixel-decode tables: for each colour depth, eight 256-entry tables that give the value of frame
// pixel i (0 = leftmost) of a character cell for every video byte. In two- and four-colour modes
// the value indexes PaletteRegisters; in sixteen-colour mode it is the colour index itself.
//
// Beside the eight tables each family keeps the same eight values packed into one 64-bit word per
// byte (pixel 0 in the lowest byte), so the raster generator decodes a whole cell with one read.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace vokrel {

// The packed words are stored to the frame buffer as they are: pixel 0 must land at the lowest address.
static_assert(std::endian::native == std::endian::little, "packed pixel words assume a little-endian host");

enum class DecodeFamily : uint8_t { TwoColour = 0, FourColour = 1, SixteenColour = 2 };
constexpr int DecodeFamilyCount = 3;

struct PixelDecodeFamily {
    std::array<std::array<uint8_t, 256>, 8> table{}; // table[i][byte]: value of pixel i
    std::array<uint64_t, 256> packed{};              // the eight values of a byte, pixel 0 lowest
};

struct PixelDecodeTables {
    std::array<PixelDecodeFamily, DecodeFamilyCount> family{};
    bool built = false;
};

// Video mode (port 0x06 bits 1..0) to decode family: mode 3 draws like mode 2.
constexpr DecodeFamily FamilyOfMode(uint8_t videoMode) {
    constexpr DecodeFamily families[4] = {DecodeFamily::TwoColour, DecodeFamily::FourColour,
                                          DecodeFamily::SixteenColour, DecodeFamily::SixteenColour};
    return families[videoMode & 3];
}

void BuildPixelDecodeTables(PixelDecodeTables& tables);
// Returns the tables to their unbuilt, all-zero state.
void FreePixelDecodeTables(PixelDecodeTables& tables);

} // namespace vokrel
