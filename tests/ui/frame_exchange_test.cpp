// The frame hand-over between the presenting and the showing thread: the reader always sees whole
// frames, never older than the one before, and the writer never waits.
#include "platform/frame_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace vokrel {
namespace {

// Three frames are published before any take, each filled and palette-stamped with its own number,
// so one TakeNewest must hand over frame 3 and skip 1 and 2.
TEST(FrameExchange, TakesOnlyWhatWasPublishedAndTheNewestOfIt) {
    FrameExchange exchange;
    // Before any Publish there is nothing to take.
    EXPECT_FALSE(exchange.TakeNewest());
    std::vector<uint8_t> frame(FrameBufferSize);
    FrameBitmapInfo info;
    for (uint8_t n : {1, 2, 3}) {
        std::fill(frame.begin(), frame.end(), n);
        info.palette[0][0] = n;
        exchange.Publish(frame.data(), info);
    }
    ASSERT_TRUE(exchange.TakeNewest());
    EXPECT_EQ(exchange.Current().pixels.front(), 3);
    EXPECT_EQ(exchange.Current().pixels.back(), 3);
    EXPECT_EQ(exchange.Current().info.palette[0][0], 3);
    EXPECT_FALSE(exchange.TakeNewest()) << "nothing new since";
    EXPECT_EQ(exchange.Current().pixels[1000], 3) << "the current frame stays";
}

// The writer publishes frames 1 to 250 as fast as it can while this thread polls; the reader may
// skip frames, but each frame it takes must be uniform, match its palette byte and be no older
// than the last.
TEST(FrameExchange, AReaderOnAnotherThreadSeesWholeFramesInOrder) {
    FrameExchange exchange;
    // Frame numbers are written as uint8_t pixel values, so they must stay at or below 255; 250
    // never wraps to 0.
    constexpr int Frames = 250; // the frame number fits the bytes
    std::thread writer([&] {
        std::vector<uint8_t> frame(FrameBufferSize);
        FrameBitmapInfo info;
        for (int n = 1; n <= Frames; ++n) {
            std::fill(frame.begin(), frame.end(), uint8_t(n));
            info.palette[15][1] = uint8_t(n);
            exchange.Publish(frame.data(), info);
        }
    });
    int last = 0;
    while (last < Frames) {
        if (!exchange.TakeNewest()) {
            std::this_thread::yield();
            continue;
        }
        const PresentedFrame& f = exchange.Current();
        // The first pixel names the frame, and the whole buffer is checked against it, so a copy
        // mixing two publications fails.
        const uint8_t n = f.pixels[0];
        ASSERT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [n](uint8_t p) { return p == n; }))
            << "a frame mixed with another";
        ASSERT_EQ(f.info.palette[15][1], n) << "the palette belongs to its frame";
        ASSERT_GE(n, last) << "an older frame after a newer one";
        last = n;
    }
    // Reached only after frame 250 was taken, so the writer's last Publish has already happened.
    writer.join();
}

} // namespace
} // namespace vokrel
