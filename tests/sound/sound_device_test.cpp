// Opening and closing the sound device: the messages, running on without a device, the wait
// for buffers still playing at close, and the generator's state across a machine reset.
#include "fake_audio.h"

#include "core/machine.h"
#include "core/reset.h"
#include "platform/headless/headless_host.h"
#include "sound/sound.h"
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace vokrel {
namespace {

class SoundDeviceTest : public SoundMachineTest {
protected:
    void PlayTone() {
        m.PortLatches[4] = 0x00;
        m.PortLatches[5] = 0x3F; // divider 0xF00, gate, interrupt enable
        m.PortLatches[6] = 0x3C;
    }

    // Runs in 10 T-state calls; returns how many calls reported the interrupt condition.
    int Run(int64_t tstates) {
        int irqs = 0;
        for (int64_t t = 0; t < tstates; t += 10) irqs += SoundRun(m, 10);
        return irqs;
    }
};

TEST_F(SoundDeviceTest, OpenMakesTheWholeRingFreeAtFullVolumeLessOneStep) {
    m.sound.BufferIndex = 3;
    Sound_Create(m);
    EXPECT_EQ(audio.opens, 1);
    EXPECT_EQ(audio.volume, 0xF000);
    EXPECT_EQ(m.sound.BufferIndex, 0);
    for (const AudioBuffer& b : m.sound.SoundBuffers) EXPECT_TRUE(b.done.load());
    EXPECT_TRUE(host.Messages().empty());
}

// At a frame end the device is offered what the buffer being filled holds so far: only samples
// the machine owns, never a buffer the device still has, and nothing without a device.
TEST_F(SoundDeviceTest, FrameEndOffersTheSamplesOfTheBufferBeingFilled) {
    Sound_Create(m);
    SoundFrameEnd(m);
    EXPECT_TRUE(audio.offers.empty()) << "nothing to offer yet";
    SoundRun(m, 300 * SoundSamplePeriod);
    SoundFrameEnd(m);
    SoundRun(m, TStatesPerBuffer); // fills the first buffer, hands it over, 300 into the second
    SoundFrameEnd(m);
    using Offer = std::pair<const AudioBuffer*, int32_t>;
    EXPECT_EQ(audio.offers,
              (std::vector<Offer>{{&m.sound.SoundBuffers[0], 300}, {&m.sound.SoundBuffers[1], 300}}));

    audio.offers.clear();
    m.sound.SoundBuffers[1].done.store(false); // as a snapshot may leave it: the device's
    SoundFrameEnd(m);
    EXPECT_TRUE(audio.offers.empty());
    m.sound.SoundBuffers[1].done.store(true);
    SoundClose(m);
    SoundFrameEnd(m);
    EXPECT_TRUE(audio.offers.empty()) << "no device";
}

TEST_F(SoundDeviceTest, UnavailableDeviceIsReportedAndEverySampleDropped) {
    audio.openResult = false;
    Sound_Create(m);
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "A hangkártya nem érhető el!");
    EXPECT_EQ(messages[0].caption, "Sound_Create");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);

    PlayTone();
    EXPECT_GT(Run(3 * TStatesPerBuffer), 0) << "the interrupt still works";
    EXPECT_TRUE(audio.handedOver.empty());
    EXPECT_EQ(m.sound.WritePos, 0);

    SoundClose(m);
    EXPECT_EQ(audio.closes, 0) << "a device never opened is not closed";
    EXPECT_EQ(host.Messages().size(), 1u);
}

TEST_F(SoundDeviceTest, NoDeviceConfiguredRunsSilentlyWithoutMessage) {
    m.platform.audio = nullptr;
    Sound_Create(m);
    PlayTone();
    EXPECT_GT(Run(2 * TStatesPerBuffer), 0);
    EXPECT_EQ(m.sound.WritePos, 0);
    SoundClose(m);
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(SoundDeviceTest, CloseFailureIsReported) {
    audio.closeResult = false;
    Sound_Create(m);
    SoundClose(m);
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "A hangkártyát nem lehet lezárni!");
    EXPECT_EQ(messages[0].caption, "Sound_Create");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
}

TEST_F(SoundDeviceTest, CloseWaitsForBuffersStillPlaying) {
    audio.returnAtOnce = false;
    Sound_Create(m);
    PlayTone();
    Run(3 * TStatesPerBuffer);
    ASSERT_EQ(audio.handedOver.size(), 3u);
    // The device plays them out on its own thread.
    std::thread device([&] {
        for (AudioBuffer* b : audio.handedOver) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            b->done.store(true, std::memory_order_release);
        }
    });
    SoundClose(m);
    device.join();
    EXPECT_EQ(audio.closes, 1);
    EXPECT_TRUE(audio.allDoneAtClose);
    for (const AudioBuffer& b : m.sound.SoundBuffers) EXPECT_FALSE(b.done.load()) << "the ring is released";
}

TEST_F(SoundDeviceTest, CloseStopsWaitingForADeviceThatNeverReturns) {
    test::FakeClockHost clock; // moves only when someone sleeps: waits with a time limit run instantly
    m.platform.host = &clock;
    audio.returnAtOnce = false;
    Sound_Create(m);
    PlayTone();
    Run(TStatesPerBuffer);
    ASSERT_EQ(audio.handedOver.size(), 1u);
    SoundClose(m);
    EXPECT_EQ(audio.closes, 1);
    EXPECT_GE(clock.CounterNow(), 2'000'000) << "about 2 s of microseconds";
    EXPECT_LT(clock.CounterNow(), 2'100'000);
}

TEST_F(SoundDeviceTest, ResetKeepsTheGeneratorButSilencesItThroughThePorts) {
    Sound_Create(m);
    PlayTone();
    Run(TStatesPerBuffer + 5 * 141 + 77);
    m.sound.TonePhase = 9;
    const SoundState& s = m.sound;
    const int32_t counter = s.ToneCounter, phase = s.TonePhase, tick = s.SampleTick, pos = s.WritePos,
                  index = s.BufferIndex;
    ResetMachine(m);
    EXPECT_EQ(s.ToneCounter, counter);
    EXPECT_EQ(s.TonePhase, phase);
    EXPECT_EQ(s.SampleTick, tick);
    EXPECT_EQ(s.WritePos, pos);
    EXPECT_EQ(s.BufferIndex, index);
    m.sound.SoundBuffers[index].data[pos] = 0xAA;
    EXPECT_FALSE(SoundRun(m, 141)) << "cleared latches: no interrupt";
    EXPECT_EQ(s.WritePos, pos + 1);
    EXPECT_EQ(s.SoundBuffers[index].data[pos], 0) << "cleared latches: level 0";
}

} // namespace
} // namespace vokrel
