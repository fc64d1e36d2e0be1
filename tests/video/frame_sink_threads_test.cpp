// The headless frame sink between the emulation thread, which presents, and a reader on another
// thread: every copy the reader gets is one whole presented frame with its own palette.
#include "platform/headless/headless_frame_sink.h"
#include "video/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vokrel {
namespace {

TEST(HeadlessFrameSinkThreads, ReaderNeverSeesAMixOfTwoFrames) {
    HeadlessFrameSink sink;
    constexpr int Frames = 300;
    std::atomic<bool> done{false};

    std::thread presenter([&] {
        std::vector<uint8_t> frame(FrameBufferSize);
        for (int i = 1; i <= Frames; ++i) {
            std::fill(frame.begin(), frame.end(), uint8_t(i & 15));
            FrameBitmapInfo info;
            BuildPalette(info, i % 2 == 0);
            info.header[0] = uint8_t(i & 15); // marks which frame the description belongs to
            sink.Present(frame.data(), info);
        }
        done = true;
    });

    int mixed = 0;
    while (!done) {
        const std::vector<uint8_t> frame = sink.LastFrame();
        if (std::count(frame.begin(), frame.end(), frame.front()) != FrameBufferSize) ++mixed;
    }
    presenter.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(sink.PresentCount(), uint64_t(Frames));
    EXPECT_EQ(sink.LastFrame().front(), Frames & 15);
    EXPECT_EQ(sink.LastInfo().header[0], Frames & 15);
}

} // namespace
} // namespace vokrel
