/*
 * Keeps the latest presented frame under one mutex: Present overwrites the buffer allocated at
 * construction and bumps the count, and each reader copies out under the same lock, so no reader
 * sees half a frame.
 */
#include "platform/headless/headless_frame_sink.h"

#include <cstring>

namespace vokrel {

HeadlessFrameSink::HeadlessFrameSink() : frame_(std::make_unique<std::array<uint8_t, FrameBufferSize>>()) {}

void HeadlessFrameSink::Present(const uint8_t* frame, const FrameBitmapInfo& info) {
    std::lock_guard lock(mutex_);
    // Copies FrameBufferSize bytes whatever `info` says, so `frame` must hold at least that many.
    std::memcpy(frame_->data(), frame, FrameBufferSize);
    info_ = info;
    ++presentCount_;
}

std::vector<uint8_t> HeadlessFrameSink::LastFrame() const {
    std::lock_guard lock(mutex_);
    return std::vector<uint8_t>(frame_->begin(), frame_->end());
}

FrameBitmapInfo HeadlessFrameSink::LastInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}

uint64_t HeadlessFrameSink::PresentCount() const {
    std::lock_guard lock(mutex_);
    return presentCount_;
}

} // namespace vokrel
