// Stepping back: on our firmware typing at its prompt, with the SD card and the GameCard, the
// machine keeps a snapshot a second, no more than a minute of them; stepping back N seconds and
// running N seconds gives the same machine field by field; each step goes about a second further
// back.
#include "core/rewind.h"
#include "support/run_dir_machine.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

struct RewindingMachine : test::RunDirMachine {
    RewindState rewind;
    RewindingMachine() { RewindAttach(m, &rewind); }
};

TEST(Rewind, SteppingBackAndRunningAsLongGivesTheSameMachine) {
    RewindingMachine r;
    r.Run(1.5);
    for (int key : {int('H'), int('E'), int('L'), int('P'), key::Return}) r.Type(key);
    r.Run(5.3); // the keys are typed: stepping back does not undo the host's key presses
    ASSERT_GE(r.rewind.entries.size(), 7u);
    const uint64_t end = r.m.TotalTStates;
    auto before = std::make_unique<GuestState>(r.m);
    std::string error;
    const uint64_t back = RewindStep(r.m, 3 * TStatesPerSecond, error);
    EXPECT_GT(back, uint64_t(5 * TStatesPerSecond / 2));
    EXPECT_LT(back, uint64_t(7 * TStatesPerSecond / 2));
    EXPECT_EQ(r.m.TotalTStates, end - back);
    EXPECT_NE(FirstDifference<GuestState>(*before, r.m), "");
    RunUntil(r.m, end);
    EXPECT_EQ(FirstDifference<GuestState>(*before, r.m), "");
}

TEST(Rewind, KeepsTheLastMinuteAndEachStepGoesASecondFurther) {
    RewindingMachine r;
    r.Run(64.5);
    ASSERT_EQ(r.rewind.entries.size(), RewindDepth);
    EXPECT_GE(r.rewind.entries.front().at, uint64_t(4 * TStatesPerSecond)) << "the oldest were let go";
    EXPECT_LT(RewindBytes(r.rewind), size_t(30) << 20);
    std::string error;
    uint64_t total = 0;
    for (int step = 1; step <= 3; ++step) {
        const uint64_t back = RewindStep(r.m, TStatesPerSecond, error);
        EXPECT_GT(back, uint64_t(TStatesPerSecond / 2)) << step;
        EXPECT_LT(back, uint64_t(3 * TStatesPerSecond / 2)) << step;
        total += back;
    }
    EXPECT_GT(total, uint64_t(5 * TStatesPerSecond / 2));
    EXPECT_LT(total, uint64_t(7 * TStatesPerSecond / 2));
    // Nothing kept is that old: nothing changes.
    const uint64_t now = r.m.TotalTStates;
    EXPECT_EQ(RewindStep(r.m, 90 * uint64_t(TStatesPerSecond), error), 0u);
    EXPECT_EQ(r.m.TotalTStates, now);
}

} // namespace
} // namespace vokrel
