#include "video/pixel_decode.h"

namespace vokrel {

namespace {

uint8_t Bit(uint8_t byte, int n) {
    return uint8_t((byte >> n) & 1);
}

// Two-colour: eight pixels one frame pixel wide, bit 7 leftmost.
uint8_t TwoColourValue(uint8_t b, int i) {
    return Bit(b, 7 - i);
}

// Four-colour: four pixels two frame pixels wide; pixel k takes bit 7-k as value bit 0 and bit 3-k
// as value bit 1.
uint8_t FourColourValue(uint8_t b, int i) {
    const int k = i / 2;
    return uint8_t(Bit(b, 7 - k) | (Bit(b, 3 - k) << 1));
}

// Sixteen-colour: two pixels four frame pixels wide; the odd-numbered bits make the left pixel,
// the even-numbered bits the right one, most significant first.
uint8_t SixteenColourValue(uint8_t b, int i) {
    const int low = i < 4 ? 1 : 0;
    return uint8_t((Bit(b, 6 + low) << 3) | (Bit(b, 4 + low) << 2) | (Bit(b, 2 + low) << 1) | Bit(b, low));
}

using ValueOf = uint8_t (*)(uint8_t, int);
constexpr ValueOf FamilyValue[DecodeFamilyCount] = {TwoColourValue, FourColourValue, SixteenColourValue};

} // namespace

void BuildPixelDecodeTables(PixelDecodeTables& tables) {
    for (int f = 0; f < DecodeFamilyCount; ++f) {
        PixelDecodeFamily& family = tables.family[f];
        for (int b = 0; b < 256; ++b) {
            uint64_t packed = 0;
            for (int i = 0; i < 8; ++i) {
                const uint8_t value = FamilyValue[f](uint8_t(b), i);
                family.table[i][b] = value;
                packed |= uint64_t(value) << (8 * i);
            }
            family.packed[b] = packed;
        }
    }
    tables.built = true;
}

void FreePixelDecodeTables(PixelDecodeTables& tables) {
    tables = PixelDecodeTables{};
}

} // namespace vokrel
