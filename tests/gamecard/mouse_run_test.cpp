// MouseRun takes stretches in which only counters move in one go; here it must leave the mouse
// exactly as the straightforward form does: the line machine and the command machine once per tick.
#include "cards/mouse.h"
#include "core/machine.h"
#include "ps2_test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>

namespace vokrel {
namespace {

void RunTickByTick(Machine& m, int32_t ticks) {
    for (int32_t i = 0; i < ticks; ++i) MouseCommandStep(m, Ps2LineStep(m));
}

struct Pair {
    std::unique_ptr<Machine> fast = std::make_unique<Machine>();
    std::unique_ptr<Machine> slow = std::make_unique<Machine>();

    Pair() {
        for (Machine* m : {fast.get(), slow.get()}) {
            m->settings.GameCardSlot = 0;
            MouseReset(*m);
        }
    }
    void Drive(bool clock, bool data) {
        for (Machine* m : {fast.get(), slow.get()}) {
            m->gameCard.hostClock = clock;
            m->gameCard.hostData = data;
        }
    }
    void Run(int32_t ticks) {
        MouseRun(*fast, ticks);
        RunTickByTick(*slow, ticks);
    }
};

// A host that mostly behaves (inhibits, requests to send, puts bits on the line while the clock is
// low) and sometimes does not, in instruction-sized and longer steps.
TEST(MouseRunTest, MatchesTheTickByTickMachines) {
    std::mt19937 rng(2024);
    Pair p;
    std::set<std::pair<int32_t, int32_t>> statesSeen; // line and command machine states between steps
    for (int step = 0; step < 150000; ++step) {
        const uint32_t r = rng() % 1000;
        const Machine& m = *p.fast;
        const bool clockLine = m.gameCard.hostClock && m.mouse.devClock;
        if (r < 3) {
            p.Drive(false, true); // inhibit
        } else if (r < 6) {
            p.Drive(false, false); // request to send
        } else if (r < 12) {
            p.Drive(true, rng() & 1); // release the clock, data either way
        } else if (r < 40 && !clockLine) {
            p.Drive(true, rng() & 1); // a data bit while the device holds the clock low
        } else if (r < 45) {
            p.Drive(rng() & 1, rng() & 1);
        }
        const int32_t ticks = r < 980 ? int32_t(rng() % 24) : int32_t(rng() % 2000);
        p.Run(ticks);
        ASSERT_EQ(p.fast->mouse, p.slow->mouse) << "step " << step;
        statesSeen.insert({m.mouse.lineState, m.mouse.protoState});
    }
    // The traffic reached every line state and the command states of commands without arguments
    // (random bits seldom spell 0xF3 or 0xE8; the exchanges below take the argument states).
    for (int32_t line = LineIdle; line <= LineFinish; ++line) {
        EXPECT_TRUE(
            std::any_of(statesSeen.begin(), statesSeen.end(), [&](auto s) { return s.first == line; }))
            << "line state " << line;
    }
    for (const int32_t proto : {ProtoWaitCommand, ProtoReceiveCommand, ProtoAnswer}) {
        EXPECT_TRUE(
            std::any_of(statesSeen.begin(), statesSeen.end(), [&](auto s) { return s.second == proto; }))
            << "command state " << proto;
    }
}

// A protocol host that looks at the lines only every few ticks, as a guest polling loop does.
TEST(MouseRunTest, ExchangesInInstructionSizedStepsMatchToo) {
    for (const int32_t chunk : {1, 4, 7, 11, 19, 23}) {
        Pair p;
        test::Ps2TestHost host(*p.fast, 0x13);
        host.chunk = chunk;
        host.mirror = p.slow.get();
        EXPECT_EQ(host.Exchange({0xFF}), (std::vector<uint8_t>{0xFA, 0xAA, 0x00})) << chunk;
        EXPECT_EQ(host.Exchange({0xF3, 0x28}), (std::vector<uint8_t>{0xFA, 0xFA})) << chunk;
        EXPECT_EQ(host.Exchange({0xEB}), (std::vector<uint8_t>{0xFA, 0x08, 0x00, 0x00})) << chunk;
        EXPECT_FALSE(host.diverged) << chunk;
    }
}

} // namespace
} // namespace vokrel
