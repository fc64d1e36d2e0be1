/*
 * Works out where the stretched frame sits in a client area, either at any aspect-preserving size
 * or at a whole-number multiple, and resamples the frame into that size by nearest neighbour.
 * FitWholeGeometry falls back to FitVideoGeometry when not even one whole multiple fits, and
 * ScaleFrame fills a destination of the size either one returns.
 */
#include "video/scaler.h"

#include "video/frame_buffer.h"

#include <algorithm>

namespace vokrel {

ScaledGeometry FitVideoGeometry(int32_t clientWidth, int32_t clientHeight) {
    const int64_t cw = std::max(clientWidth, 0);
    const int64_t ch = std::max(clientHeight, 0);
    const float fw = float(cw) / float(FrameWidth);
    const float fh = float(ch) / float(FrameHeight);
    ScaledGeometry g;
    // Example: a 592 x 1024 client area gives fw = 1 and fh = 2, so the picture is 592 x 512 at y
    // = 256.
    if (fh > fw) {
        // Relatively taller than the picture: the width limits it.
        g.ScaledWidth = int32_t(cw);
        g.ScaledHeight = int32_t(cw * FrameHeight / FrameWidth);
        g.ScaledY = int32_t((ch - g.ScaledHeight) / 2);
    } else {
        // Example: 1000 x 600 gives 600 * 592 / 512 = 693, rounded up to 696, so x = (1000 - 696)
        // / 2 = 152.
        const int64_t w = (ch * FrameWidth / FrameHeight + 3) & ~int64_t(3);
        g.ScaledWidth = int32_t(w);
        g.ScaledHeight = int32_t(ch);
        g.ScaledX = int32_t((cw - w) / 2);
    }
    return g;
}

ScaledGeometry FitWholeGeometry(int32_t clientWidth, int32_t clientHeight) {
    // Example: 1920 x 1080 gives min(3, 2) = 2, a 1184 x 1024 picture at x = 368, y = 28.
    const int32_t k =
        std::min(std::max(clientWidth, 0) / FrameWidth, std::max(clientHeight, 0) / FrameHeight);
    if (k < 1) return FitVideoGeometry(clientWidth, clientHeight);
    ScaledGeometry g;
    g.ScaledWidth = FrameWidth * k;
    g.ScaledHeight = FrameHeight * k;
    g.ScaledX = (clientWidth - g.ScaledWidth) / 2;
    g.ScaledY = (clientHeight - g.ScaledHeight) / 2;
    return g;
}

void ScaleFrame(const uint8_t* source, uint8_t* destination, int32_t sourceWidth, int32_t sourceHeight,
                int32_t destinationWidth, int32_t destinationHeight) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0) return;
    // Source pixels per destination pixel in 8.8 fixed point; 592 stretched to 1184 gives 128, so
    // each source column is drawn twice.
    const uint32_t xStep = uint32_t(sourceWidth) * 256 / uint32_t(destinationWidth);
    const uint32_t yStep = uint32_t(sourceHeight) * 256 / uint32_t(destinationHeight);
    uint32_t yAcc = 0;
    for (int32_t y = 0; y < destinationHeight; ++y, yAcc += yStep) {
        const uint8_t* row = source + size_t(yAcc / 256) * size_t(sourceWidth);
        uint32_t xAcc = 0;
        for (int32_t x = 0; x < destinationWidth; ++x, xAcc += xStep) *destination++ = row[xAcc / 256];
    }
}

} // namespace vokrel
