// The frame sink of tests and vokrel-headless: keeps a copy of the last presented frame and its
// bitmap description, in buffers allocated once, and counts the presentations.
#pragma once

#include "platform/frame_format.h"
#include "platform/frame_sink.h"

#include <memory>
#include <mutex>
#include <vector>

namespace vokrel {

class HeadlessFrameSink : public FrameSink {
public:
    HeadlessFrameSink();

    void Present(const uint8_t* frame, const FrameBitmapInfo& info) override;

    // Copies of the last presentation (all zero before the first) and the number of presentations.
    // Safe to call while another thread presents.
    std::vector<uint8_t> LastFrame() const;
    FrameBitmapInfo LastInfo() const;
    uint64_t PresentCount() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<std::array<uint8_t, FrameBufferSize>> frame_;
    FrameBitmapInfo info_{};
    uint64_t presentCount_ = 0;
};

} // namespace vokrel
