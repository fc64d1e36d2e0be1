#include "video/palette.h"

namespace vokrel {

namespace {

void Put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

} // namespace

void SetBitmapHeader(FrameBitmapInfo& info, int32_t width, int32_t height) {
    uint8_t* h = info.header.data();
    Put32(h + 0, 40);                        // size of this header
    Put32(h + 4, uint32_t(width));           // width
    Put32(h + 8, uint32_t(-height));         // negative height: the top row comes first
    Put16(h + 12, 1);                        // planes
    Put16(h + 14, 8);                        // bits per pixel
    Put32(h + 16, 0);                        // uncompressed
    Put32(h + 20, uint32_t(width * height)); // image size
    // The resolution fields carry the picture size again, not a resolution.
    Put32(h + 24, uint32_t(width));
    Put32(h + 28, uint32_t(height));
    Put32(h + 32, 16); // colours used
    Put32(h + 36, 0);  // all colours important
}

void BuildPalette(FrameBitmapInfo& info, bool mono) {
    for (int i = 0; i < 16; ++i) {
        const Rgb rgb = mono ? Rgb{GreyPalette[i], GreyPalette[i], GreyPalette[i]} : ColourPalette[i];
        info.palette[i] = {rgb.blue, rgb.green, rgb.red, 0};
    }
}

} // namespace vokrel
