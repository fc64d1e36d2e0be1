// The full-screen picture: where the stretched frame sits in a client area of a given size, and the
// nearest-neighbour resampling that fills it. The desktop program moves its windows; the sizes,
// offsets and pixels come from here.
#pragma once

#include <cstdint>

namespace vokrel {

struct ScaledGeometry {
    int32_t ScaledWidth = 0;
    int32_t ScaledHeight = 0;
    int32_t ScaledX = 0; // may be -1: a width rounded up to a multiple of 4 can overhang by 3 pixels
    int32_t ScaledY = 0;
};

// The largest 592:512 picture that fits a client area of clientWidth x clientHeight, centred with
// black bars on the sides or above and below. A height-limited width is rounded up to a multiple
// of 4; equal scale factors count as height-limited.
ScaledGeometry FitVideoGeometry(int32_t clientWidth, int32_t clientHeight);

// The largest whole-number multiple of the 592 x 512 picture that fits the client area, centred
// with black bars around it: every frame pixel becomes an even block of k x k pixels. A client
// area smaller than the picture gets FitVideoGeometry's picture instead.
ScaledGeometry FitWholeGeometry(int32_t clientWidth, int32_t clientHeight);

// Nearest-neighbour resampling of 8-bit pixels with 8.8 fixed-point steps (truncated, so the last
// source columns or rows can be skipped). Rows are packed on both sides. An empty source or
// destination draws nothing.
void ScaleFrame(const uint8_t* source, uint8_t* destination, int32_t sourceWidth, int32_t sourceHeight,
                int32_t destinationWidth, int32_t destinationHeight);

} // namespace vokrel
