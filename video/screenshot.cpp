#include "video/screenshot.h"

#include "core/image_loader.h"
#include "core/machine.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

#include <array>
#include <cstdio>

namespace vokrel {

namespace {

constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t PixelOffset = FileHeaderSize + sizeof(FrameBitmapInfo); // 118

std::array<uint8_t, FileHeaderSize> FileHeader() {
    std::array<uint8_t, FileHeaderSize> h{};
    h[0] = 'B';
    h[1] = 'M';
    for (int i = 0; i < 4; ++i) h[2 + i] = uint8_t(ScreenshotFileSize >> (8 * i));
    // bytes 6..9: two reserved words, 0
    for (int i = 0; i < 4; ++i) h[10 + i] = uint8_t(PixelOffset >> (8 * i));
    return h;
}

} // namespace

bool WriteScreenshot(const std::string& path, const uint8_t* frame, bool mono) {
    FrameBitmapInfo info;
    SetBitmapHeader(info, FrameWidth, FrameHeight);
    BuildPalette(info, mono);
    const auto fileHeader = FileHeader();

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(fileHeader.data(), 1, fileHeader.size(), file) == fileHeader.size();
    ok = ok && std::fwrite(info.header.data(), 1, info.header.size(), file) == info.header.size();
    ok = ok && std::fwrite(info.palette.data(), 1, sizeof(info.palette), file) == sizeof(info.palette);
    ok = ok && std::fwrite(frame, 1, FrameBufferSize, file) == size_t(FrameBufferSize);
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) std::remove(path.c_str()); // a short file would pass for a picture
    return ok;
}

bool SaveScreenshot(Machine& m) {
    return WriteScreenshot(StartPath(m, ScreenshotFileName), m.display.FrameBuffer->data(),
                           m.MonoDisplay.load(std::memory_order_relaxed));
}

} // namespace vokrel
