// The 16 colours of the picture and the bitmap description handed to the host with every frame.
//
// A colour index is bit 3 intensity, bit 2 green, bit 1 red, bit 0 blue. The colour set shows
// intensity by raising 145 to 255 (index 8, intensity alone, stays black); the grey set holds the
// luminance 0.30 R + 0.59 G + 0.11 B of each colour, truncated, for the monochrome display.
#pragma once

#include "platform/frame_format.h"

#include <array>
#include <cstdint>

namespace vokrel {

struct Rgb {
    uint8_t red, green, blue;
};

// clang-format off
constexpr std::array<Rgb, 16> ColourPalette = {{
    //  red  green  blue
    {    0,    0,    0 }, //  0 black
    {    0,    0,  145 }, //  1 blue
    {  145,    0,    0 }, //  2 red
    {  145,    0,  145 }, //  3 magenta
    {    0,  145,    0 }, //  4 green
    {    0,  145,  145 }, //  5 cyan
    {  145,  145,    0 }, //  6 yellow
    {  145,  145,  145 }, //  7 white
    {    0,    0,    0 }, //  8 intensity alone: black
    {    0,    0,  255 }, //  9 bright blue
    {  255,    0,    0 }, // 10 bright red
    {  255,    0,  255 }, // 11 bright magenta
    {    0,  255,    0 }, // 12 bright green
    {    0,  255,  255 }, // 13 bright cyan
    {  255,  255,    0 }, // 14 bright yellow
    {  255,  255,  255 }, // 15 bright white
}};

constexpr std::array<uint8_t, 16> GreyPalette = {
      0,  15,  43,  59,  85, 101, 129, 145, //  0..7
      0,  28,  76, 104, 150, 178, 226, 255, //  8..15
};
// clang-format on

// Writes the header of a top-down 8-bit picture of width x height pixels with 16 colours.
void SetBitmapHeader(FrameBitmapInfo& info, int32_t width, int32_t height);

// Writes the 16 palette entries from the grey set when `mono`, otherwise from the colour set.
void BuildPalette(FrameBitmapInfo& info, bool mono);

} // namespace vokrel
