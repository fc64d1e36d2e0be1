#include "platform/frame_exchange.h"

#include <cstring>

namespace vokrel {

FrameExchange::FrameExchange() : slots_(std::make_unique<std::array<PresentedFrame, 3>>()) {}

void FrameExchange::Publish(const uint8_t* pixels, const FrameBitmapInfo& info) {
    PresentedFrame& slot = (*slots_)[back_];
    std::memcpy(slot.pixels.data(), pixels, slot.pixels.size());
    slot.info = info;
    // Release: the copy is complete before the other side can take the slot; acquire: the slot we
    // get back is no longer read by the other side.
    back_ = middle_.exchange(uint8_t(back_ | Fresh), std::memory_order_acq_rel) & 3;
}

bool FrameExchange::TakeNewest() {
    if (!(middle_.load(std::memory_order_relaxed) & Fresh)) return false;
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & 3;
    return true;
}

} // namespace vokrel
