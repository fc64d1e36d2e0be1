// The key queue against a guest that reads its keyboard: a change waits until every row it touched
// has been read in two whole scans and the next applies as a scan begins, reads within a
// millisecond are one scan, a guest scanning other rows lets it go after four scans, one reading
// nothing holds it; focus loss lets go of the host's keys while typed text goes on.
#include "core/key_queue.h"

#include "core/host_keyboard.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/ports.h"
#include "support/pressed_keys.h"

#include <gtest/gtest.h>

namespace vokrel {
namespace {

using test::Position;
using test::Pressed;
using test::Scan;

// Row and bit of each key: A clears bit 6 of row 4, so row 4 reads 0xBF, as in keyboard_test; S is
// bit 2 of row 4 and Shift is bit 3 of row 6.
constexpr Position A{4, 6}, S{4, 2}, Shift{6, 3};

// Builds a step of one host message; typed marks the steps that belong to typed text, which
// QueueReleaseAll keeps while it lets go of the host's own keys.
KeyStep Step(int virtualKey, bool down, bool typed = false) {
    KeyStep step;
    step.keys[0] = {uint8_t(virtualKey), uint8_t(down ? KeyMessage::KeyDown : KeyMessage::KeyUp), false};
    step.count = 1;
    step.typed = typed;
    return step;
}

struct KeyQueueTest : testing::Test {
    Machine m;

    // Queues the steps and then takes whatever may start now; the first step of an idle queue
    // applies at once.
    void Queue(std::initializer_list<KeyStep> steps) {
        QueueKeySteps(m, std::span<const KeyStep>(steps.begin(), steps.size()));
        TakeKeySteps(m);
    }
    // One guest read: the clock moves first so the queue can tell one scan from the next, then the
    // row is selected through latch 3 and read from port 0x58.
    void ReadRow(uint8_t row, uint64_t afterTStates) {
        m.TotalTStates += afterTStates;
        m.PortLatches[3] = row;
        ReadPort(m, 0x58);
    }
};

// Trace: A is pressed at once; scans 1 and 2 see it, and the release applies as scan 3 begins; S
// waits until scans 3 and 4 have seen that release, so it applies as scan 5 begins.
TEST_F(KeyQueueTest, APressShorterThanTwoScansIsHeldUntilSeenAndTheNextWaitsForItsRelease) {
    Queue({Step('A', true), Step('A', false), Step('S', true), Step('S', false)});
    EXPECT_EQ(Pressed(m), (std::set<Position>{A})) << "the press at once";
    Scan(m);
    Scan(m);
    EXPECT_EQ(Pressed(m), (std::set<Position>{A})) << "seen by two scans, the second maybe not over";
    Scan(m);
    EXPECT_TRUE(Pressed(m).empty()) << "the third scan reads the release";
    Scan(m);
    Scan(m);
    EXPECT_EQ(Pressed(m), (std::set<Position>{S})) << "S after the release was seen";
}

// Here the press had two scans and 10 ms of host time behind it, so the release and the later
// press both skip the wait.
TEST_F(KeyQueueTest, AKeyHeldLongerIsLetGoAtOnce) {
    Queue({Step('A', true)});
    Scan(m);
    Scan(m);
    m.TotalTStates += TStatesPerSecond / 100; // the host holds it on
    Queue({Step('A', false)});
    EXPECT_TRUE(Pressed(m).empty());
    Scan(m);
    Scan(m);
    m.TotalTStates += TStatesPerSecond / 100;
    Queue({Step('S', true)});
    EXPECT_EQ(Pressed(m), (std::set<Position>{S})) << "a press after a seen release: no delay either";
}

TEST_F(KeyQueueTest, ReadsWithinAMillisecondAreOneScan) {
    Queue({Step('A', true), Step('A', false)});
    // Five reads 100 T-states apart and one a millisecond later make two scans, not six, so A
    // stays pressed; the next read a millisecond on is the third scan.
    for (int i = 0; i < 5; ++i) ReadRow(4, 100);
    ReadRow(4, TStatesPerSecond / 1000);
    EXPECT_EQ(Pressed(m), (std::set<Position>{A})) << "five reads in half a millisecond, then one more";
    ReadRow(4, TStatesPerSecond / 1000);
    EXPECT_TRUE(Pressed(m).empty()) << "the third scan";
}

TEST_F(KeyQueueTest, AGuestScanningOtherRowsLetsTheQueueOnAfterFourScans) {
    Queue({Step('A', true), Step('A', false)});
    // Row 8 is all this guest reads; A's row 4 is never read, so the release waits for four whole
    // scans and applies on the fifth read.
    for (int scan = 0; scan < 4; ++scan) ReadRow(8, TStatesPerSecond / 50);
    EXPECT_EQ(Pressed(m), (std::set<Position>{A}));
    ReadRow(8, TStatesPerSecond / 50);
    EXPECT_TRUE(Pressed(m).empty()) << "after four whole scans";
}

TEST_F(KeyQueueTest, AGuestReadingNothingHoldsTheQueueSoThatNothingIsLost) {
    Queue({Step('A', true), Step('A', false), Step('S', true), Step('S', false)});
    // Ten seconds of guest time with no reads: taking steps again still leaves the release
    // waiting.
    m.TotalTStates += 10 * TStatesPerSecond;
    TakeKeySteps(m);
    EXPECT_EQ(Pressed(m), (std::set<Position>{A}));
    for (int scan = 0; scan < 5; ++scan) Scan(m);
    EXPECT_EQ(Pressed(m), (std::set<Position>{S}));
}

TEST_F(KeyQueueTest, AStepChangingNothingDoesNotWait) {
    Queue({Step('A', true), Step(hostkey::VkF1, true), Step('A', false)});
    for (int scan = 0; scan < 3; ++scan) Scan(m);
    EXPECT_TRUE(Pressed(m).empty()) << "F1 has no position: A's release follows A's press";
}

TEST_F(KeyQueueTest, FocusLossLetsGoOfTheHostsKeysAndTypedTextGoesOn) {
    Queue({Step(key::Shift, true), Step('A', true, true), Step('A', false, true), Step('S', true),
           Step('S', true, true), Step('S', false, true)});
    for (int scan = 0; scan < 3; ++scan) Scan(m);
    EXPECT_EQ(Pressed(m), (std::set<Position>{Shift, A})) << "the typed A, not yet seen";
    // Lets go of every host key: Shift is released and the host's S step is dropped, while the
    // typed steps stay queued.
    QueueReleaseAll(m);
    TakeKeySteps(m);
    EXPECT_EQ(Pressed(m), (std::set<Position>{A})) << "Shift let go; the typed A pressed again";
    std::vector<std::set<Position>> typed;
    // Records each distinct pressed set until the queue empties, giving the order in which the
    // typed keys reached the guest.
    while (m.keyQueue.waiting) {
        if (typed.empty() || typed.back() != Pressed(m)) typed.push_back(Pressed(m));
        Scan(m);
    }
    EXPECT_EQ(typed, (std::vector<std::set<Position>>{{A}, {}, {S}, {}})) << "the host's S is dropped";
}

TEST_F(KeyQueueTest, AResetForgetsEverythingQueued) {
    Queue({Step('A', true), Step('A', false), Step('S', true)});
    KeyboardReset(m);
    KeyQueueClear(m);
    for (int scan = 0; scan < 4; ++scan) Scan(m);
    EXPECT_TRUE(Pressed(m).empty());
}

} // namespace
} // namespace vokrel
