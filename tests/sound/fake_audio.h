// A sound device under the test's control: it records every buffer handed over and gives it back
// either at once or only when the test says so.
#pragma once

#include "core/machine.h"
#include "platform/audio_output.h"
#include "platform/headless/headless_host.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vokrel {

class FakeAudio : public AudioOutput {
public:
    bool openResult = true;
    bool closeResult = true;
    bool returnAtOnce = true; // set done again inside Write, like a device with room to spare

    int opens = 0;
    int closes = 0;
    int32_t volume = -1;                  // last SetVolume, -1 before any
    std::vector<AudioBuffer*> handedOver; // in hand-over order
    std::vector<uint8_t> stream;          // the bytes of every buffer handed over, in order
    bool allDoneAtClose = false;
    std::vector<std::pair<const AudioBuffer*, int32_t>> offers; // every Filling: buffer, filled

    bool Open() override {
        ++opens;
        return openResult;
    }
    void SetVolume(uint16_t v) override { volume = v; }
    void Write(AudioBuffer& buffer) override {
        handedOver.push_back(&buffer);
        stream.insert(stream.end(), buffer.data.begin(), buffer.data.begin() + buffer.length);
        if (returnAtOnce) buffer.done.store(true, std::memory_order_release);
    }
    void Filling(const AudioBuffer& buffer, int32_t filled) override { offers.emplace_back(&buffer, filled); }
    bool Close() override {
        ++closes;
        allDoneAtClose = true;
        for (AudioBuffer* b : handedOver) allDoneAtClose = allDoneAtClose && b->done.load();
        return closeResult;
    }
};

// T-states that fill one buffer of the ring: 1024 samples, one every 141 T-states (144,384).
constexpr int32_t TStatesPerBuffer = AudioBufferBytes * SoundSamplePeriod;

// A machine whose sound device is a FakeAudio, with message boxes recorded by a quiet host.
class SoundMachineTest : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    HeadlessHost host{false};
    FakeAudio audio;

    void SetUp() override {
        m.platform.host = &host;
        m.platform.audio = &audio;
    }
};

} // namespace vokrel
