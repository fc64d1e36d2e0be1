/*
 * Turns presented colour-index frames into canvas pixels. Present compares each frame with its own
 * copy of the last one, converts it only on a change and sets fresh_. TakeFresh reports fresh_
 * once and then clears it.
 */
#include "platform/web/web_frame_sink.h"

#include <bit>
#include <cstring>

namespace vokrel {

void IndexedToRgba(const uint8_t* frame, const FrameBitmapInfo& info, RgbaFrame& rgba) {
    static_assert(std::endian::native == std::endian::little, "the canvas takes R, G, B, A in memory order");
    std::array<uint32_t, 16> colours{};
    for (size_t i = 0; i < colours.size(); ++i) {
        const auto& entry = info.palette[i]; // blue, green, red, 0
        // With red in the low byte, a little-endian store puts R first in memory. Pure red {0, 0,
        // 0xFF} becomes 0xFF0000FF, which is stored as FF 00 00 FF.
        colours[i] = 0xFF000000u | uint32_t(entry[0]) << 16 | uint32_t(entry[1]) << 8 | entry[2];
    }
    // Masking with 15 keeps every index inside the 16 colours.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = colours[frame[i] & 15];
}

void WebFrameSink::Present(const uint8_t* frame, const FrameBitmapInfo& info) {
    if (any_ && info.palette == lastInfo_.palette && std::memcmp(frame, last_->data(), last_->size()) == 0)
        return;
    std::memcpy(last_->data(), frame, last_->size());
    lastInfo_ = info;
    any_ = true;
    IndexedToRgba(frame, info, *rgba_);
    fresh_ = true;
}

bool WebFrameSink::TakeFresh() {
    const bool fresh = fresh_;
    fresh_ = false;
    return fresh;
}

} // namespace vokrel
