#include "video/display.h"

#include "core/machine.h"
#include "platform/frame_sink.h"

namespace vokrel {

void VideoInit(Machine& m) {
    BuildPixelDecodeTables(m.display.decode);
    if (!m.display.FrameBuffer)
        m.display.FrameBuffer = std::make_unique<std::array<uint8_t, FrameBufferSize>>();
    m.display.FrameBuffer->fill(0);
}

FrameBitmapInfo FrameInfo(const Machine& m) {
    FrameBitmapInfo info;
    SetBitmapHeader(info, FrameWidth, FrameHeight);
    BuildPalette(info, m.MonoDisplay.load(std::memory_order_relaxed));
    return info;
}

void PresentFrame(Machine& m) {
    if (m.platform.frames == nullptr) return;
    // Built afresh for every presentation, so a colour switch shows at the next frame and two
    // threads presenting at once never share a header.
    const FrameBitmapInfo info = FrameInfo(m);
    m.platform.frames->Present(m.display.FrameBuffer->data(), info);
}

} // namespace vokrel
