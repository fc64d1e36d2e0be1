// SoundRun against the plain per-T-state generator over random port programs: the same samples,
// the same buffer hand-overs, the same interrupt results and the same state after every call,
// with the GameCard's sound off, on, and switched while the tone plays.
#include "fake_audio.h"
#include "reference_sound_run.h"

#include "cards/game_card.h"
#include "core/machine.h"
#include "platform/headless/headless_host.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace vokrel {
namespace {

struct Rig {
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    HeadlessHost host{false};
    FakeAudio audio;
    size_t returned = 0; // buffers the device has given back so far

    explicit Rig(bool gameCard) {
        m.platform.host = &host;
        m.platform.audio = &audio;
        audio.returnAtOnce = false;
        if (gameCard) m.settings.GameCardSlot = 1;
        GameCardCreate(m);
        Sound_Create(m);
    }

    void ReturnOldest() {
        if (returned < audio.handedOver.size()) audio.handedOver[returned++]->done = true;
    }
};

void ExpectSameState(const Rig& a, const Rig& b, int step) {
    const SoundState& x = a.m.sound;
    const SoundState& y = b.m.sound;
    ASSERT_EQ(x.ToneCounter, y.ToneCounter) << "step " << step;
    ASSERT_EQ(x.TonePhase, y.TonePhase) << "step " << step;
    ASSERT_EQ(x.SampleTick, y.SampleTick) << "step " << step;
    ASSERT_EQ(x.WritePos, y.WritePos) << "step " << step;
    ASSERT_EQ(x.BufferIndex, y.BufferIndex) << "step " << step;
    ASSERT_EQ(a.audio.handedOver.size(), b.audio.handedOver.size()) << "step " << step;
    ASSERT_EQ(a.m.gameCard.chip.prescaler, b.m.gameCard.chip.prescaler) << "step " << step;
    ASSERT_EQ(a.m.gameCard.chip.output, b.m.gameCard.chip.output) << "step " << step;
}

// An instruction's length most of the time, now and then nothing, a negative count or a long
// stretch that crosses many reloads and samples in one call.
int32_t RandomLength(std::mt19937& random) {
    const uint32_t kind = random() % 20;
    if (kind == 0) return int32_t(random() % 8000);
    if (kind == 1) return -int32_t(random() % 5);
    if (kind == 2) return int32_t(random() % 3);
    return 4 + int32_t(random() % 20);
}

// Dividers near 4095 reload every few T-states and put reloads, samples and call ends on the
// same T-state often; 0xFFF freezes the phase.
void RandomPortWrite(std::mt19937& random, Machine& a, Machine& b) {
    const int port = 4 + int(random() % 3);
    uint8_t value = uint8_t(random());
    if (port == 5 && random() % 2) value |= 0x0F;
    if (port == 4 && random() % 4 == 0) value = 0xFF;
    a.PortLatches[port] = b.PortLatches[port] = value;
}

// The GameCard's control register (sound on or off) or a byte for its sound chip.
void RandomCardWrite(std::mt19937& random, Machine& a, Machine& b) {
    const uint16_t port = random() % 3 == 0 ? 0x2F : 0x20;
    const uint8_t value = uint8_t(random());
    GameCardPortWrite(a, port, value);
    GameCardPortWrite(b, port, value);
}

class EquivalenceTest : public ::testing::TestWithParam<bool> {};

TEST_P(EquivalenceTest, MatchesThePlainGeneratorOverRandomPrograms) {
    const bool gameCard = GetParam();
    for (uint32_t seed : {1u, 2u, 3u}) {
        Rig fast(gameCard), plain(gameCard);
        std::mt19937 random(seed);
        for (int step = 0; step < 15'000; ++step) {
            const uint32_t what = random() % 100;
            if (what < 15) {
                RandomPortWrite(random, fast.m, plain.m);
            } else if (what < 20 && gameCard) {
                RandomCardWrite(random, fast.m, plain.m);
            } else if (what < 24) {
                fast.ReturnOldest();
                plain.ReturnOldest();
            } else {
                const int32_t t = RandomLength(random);
                ASSERT_EQ(SoundRun(fast.m, t), ReferenceSoundRun(plain.m, t))
                    << "seed " << seed << " step " << step;
            }
            ExpectSameState(fast, plain, step);
        }
        ASSERT_GT(fast.audio.handedOver.size(), 10u);
        EXPECT_EQ(fast.audio.stream, plain.audio.stream) << "seed " << seed;
        for (int i = 0; i < SoundBufferCount; ++i) {
            EXPECT_EQ(fast.m.sound.SoundBuffers[i].data, plain.m.sound.SoundBuffers[i].data) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GameCard, EquivalenceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fitted" : "Absent"; });

} // namespace
} // namespace vokrel
