// The shape of a finished picture as the host receives it: 592 x 512 colour indices, rows top
// first with no padding, and the bitmap description that comes with it (a 40-byte device-
// independent bitmap header and the 16 palette entries to show the indices with).
#pragma once

#include <array>
#include <cstdint>

namespace vokrel {

constexpr int32_t FrameWidth = 592;
constexpr int32_t FrameHeight = 512;
constexpr int32_t FrameBufferSize = FrameWidth * FrameHeight; // 303104

// A 40-byte device-independent bitmap header (every field little-endian) followed by the 16
// palette entries as blue, green, red, 0: what the host needs to draw an 8-bit indexed picture,
// and the middle of a "screen.bmp" file.
struct FrameBitmapInfo {
    std::array<uint8_t, 40> header{};
    std::array<std::array<uint8_t, 4>, 16> palette{};
};
static_assert(sizeof(FrameBitmapInfo) == 104);

} // namespace vokrel
