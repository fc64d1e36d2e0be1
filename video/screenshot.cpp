/*
 * Builds a whole bitmap file in memory and writes it with one call. The file holds a 14-byte file
 * header, then the 40-byte header and 16-entry palette from palette.cpp, then the frame's pixels
 * unchanged. SaveScreenshot supplies the machine's frame buffer, the current mono setting and a
 * path in the start directory.
 */
#include "video/screenshot.h"

#include "core/image_loader.h"
#include "core/machine.h"
#include "platform/linux/regular_file.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

#include <array>
#include <vector>

namespace vokrel {

namespace {

constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t PixelOffset = FileHeaderSize + sizeof(FrameBitmapInfo); // 118

std::array<uint8_t, FileHeaderSize> FileHeader() {
    std::array<uint8_t, FileHeaderSize> h{};
    h[0] = 'B';
    h[1] = 'M';
    // The total file size, stored little-endian.
    for (int i = 0; i < 4; ++i) h[2 + i] = uint8_t(ScreenshotFileSize >> (8 * i));
    // bytes 6..9: two reserved words, 0
    for (int i = 0; i < 4; ++i) h[10 + i] = uint8_t(PixelOffset >> (8 * i));
    return h;
}

} // namespace

bool WriteScreenshot(const std::string& path, const uint8_t* frame, bool mono, int* error) {
    FrameBitmapInfo info;
    SetBitmapHeader(info, FrameWidth, FrameHeight);
    BuildPalette(info, mono);
    const auto fileHeader = FileHeader();
    // Each palette entry is four bytes: blue, green, red and a zero.
    const auto* palette = reinterpret_cast<const uint8_t*>(info.palette.data());

    std::vector<uint8_t> file;
    // Reserving the exact size means the inserts below never reallocate.
    file.reserve(ScreenshotFileSize);
    file.insert(file.end(), fileHeader.begin(), fileHeader.end());
    file.insert(file.end(), info.header.begin(), info.header.end());
    file.insert(file.end(), palette, palette + sizeof(info.palette));
    file.insert(file.end(), frame, frame + FrameBufferSize);
    const int failure = WriteFileWhole(path, file);
    // On success this stores 0.
    if (error != nullptr) *error = failure;
    return failure == 0;
}

bool SaveScreenshot(Machine& m) {
    // The frame buffer must already exist, which VideoInit ensures.
    return WriteScreenshot(StartPath(m, ScreenshotFileName), m.display.FrameBuffer->data(),
                           m.MonoDisplay.load(std::memory_order_relaxed));
}

} // namespace vokrel
