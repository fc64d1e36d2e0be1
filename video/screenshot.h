// "screen.bmp": the frame buffer as a 592 x 512 top-down 8-bit bitmap file with the palette that
// is selected when it is taken, always unscaled.
#pragma once

#include <cstdint>
#include <string>

namespace vokrel {

struct Machine;

constexpr uint32_t ScreenshotFileSize = 14 + 40 + 64 + 592 * 512; // 303222
constexpr const char* ScreenshotFileName = "screen.bmp";

// Writes the frame buffer to "screen.bmp" in the start directory, replacing any earlier file.
// False when the file cannot be written; the desktop program passes over that without a word.
bool SaveScreenshot(Machine& m);

// Writes a 592 x 512 frame with the colour or grey palette to `path`, whole: a failure leaves the
// earlier file, never part of a new one. Returns false when the file cannot be written, with its
// errno in `error` when that is given.
bool WriteScreenshot(const std::string& path, const uint8_t* frame, bool mono, int* error = nullptr);

} // namespace vokrel
