// The emulation thread against the GUI thread: starting and stopping, the debugger's hold and
// step, the shared flags written from outside while the guest runs, and settings changed.
#include "core/emulation.h"
#include "core/host_keyboard.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/ports.h"
#include "core/settings_change.h"
#include "platform/headless/headless_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace vokrel {
namespace {

using namespace std::chrono_literals;

// Tells the test when the debugger has stopped the emulation thread.
class DebugHost : public HeadlessHost {
public:
    DebugHost() : HeadlessHost(false) {}
    void DebuggerStopped() override { stops.fetch_add(1); }
    std::atomic<int> stops{0};
};

template <class Condition> bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class EmulationThreadTest : public ::testing::Test {
protected:
    test::TempDir dir;
    DebugHost host;
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;

    EmulationThreadTest() {
        // A system ROM that spins, reading the keyboard: IN A,(0x58); JR back.
        dir.Write("sys.bin", std::string("\xDB\x58\x18\xFC", 4));
        m.settings.SysLowROMfile = m.settings.SysHighROMfile = m.settings.ExtROMfile = "sys.bin";
        m.platform.host = &host;
        m.StartDirectory = dir.str();
        m.Pacing = false;
    }
    ~EmulationThreadTest() override {
        if (m.emulationThread.joinable()) EmulationStop(m);
    }
};

TEST_F(EmulationThreadTest, StopsWhileRunningWithTheGuiWritingSharedState) {
    EmulationStart(m);
    for (int i = 0; i < 200; ++i) {
        KeyboardEvent(m, 'A', 0, i % 2 ? KeyMessage::KeyUp : KeyMessage::KeyDown);
        m.MonoDisplay = i % 3 == 0;
        if (i % 50 == 0) RequestReset(m);
        std::this_thread::sleep_for(100us);
    }
    EmulationStop(m);
    EXPECT_FALSE(m.emulationThread.joinable());
    EXPECT_GT(m.TotalTStates, 0u);
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(EmulationThreadTest, KeysQueuedByTheGuiReachTheSpinningGuestUntilNoneIsLeft) {
    EmulationStart(m);
    HostKeyboard keyboard(m);
    EXPECT_EQ(keyboard.Paste("12 ab\n"), 0u);
    for (int i = 0; i < 100; ++i) {
        const HostKey key{uint32_t(2 + i % 10), char32_t(U'1' + i % 9), '1' + i % 9};
        keyboard.Press(key, false);
        keyboard.Release(key, false);
        if (i % 40 == 0) keyboard.ReleaseAll();
        std::this_thread::sleep_for(50us);
    }
    // The guest reads row 0 (the digits) without a pause: the queue drains at its pace.
    std::atomic<bool> idle{false};
    ASSERT_TRUE(WaitFor([&] {
        RunOnEmulationThread(
            m, [&idle](Machine& mm) { idle = mm.keyQueue.steps.empty() && !mm.keyQueue.waiting; });
        std::this_thread::sleep_for(5ms);
        return idle.load();
    }));
    for (const auto& row : m.KeyboardMatrix) EXPECT_EQ(row.load(), 0xFF);
    EmulationStop(m);
}

TEST_F(EmulationThreadTest, AResetRequestedFromOutsideReachesTheSpinningGuest) {
    EmulationStart(m);
    ASSERT_TRUE(WaitFor([&] { return m.ClockCounter.load() > 100'000; })) << "the guest runs its fast passes";
    RequestReset(m);
    EXPECT_TRUE(WaitFor([&] { return !m.ResetRequested.load(); })) << "the loop never looked";
    EmulationStop(m);
}

TEST_F(EmulationThreadTest, DebuggerHoldsStepsAndIsReleasedByStop) {
    EmulationStart(m);
    DebuggerRequestStop(m); // Stop: held before the next instruction
    ASSERT_TRUE(WaitFor([&] { return host.stops.load() == 1; }));
    const uint16_t pc = m.cpu.PC;
    ASSERT_TRUE(pc == 0x0000 || pc == 0x0002);
    m.debugger.stepEvent.Set(); // Step: one instruction, then held again
    ASSERT_TRUE(WaitFor([&] { return host.stops.load() == 2; }));
    EXPECT_EQ(m.cpu.PC, pc ^ 2) << "the loop alternates between its two instructions";
    EmulationStop(m); // must return although the thread is held
    EXPECT_FALSE(m.emulationThread.joinable());
}

TEST_F(EmulationThreadTest, AHeldMachineSeesItsRunningFlagClearedAlone) {
    // As a signal handler stops a run: it may clear the flag but cannot wake the held thread.
    EmulationStart(m);
    DebuggerRequestStop(m);
    ASSERT_TRUE(WaitFor([&] { return host.stops.load() == 1; }));
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
        m.emulationThread.join();
        ended = true;
    });
    m.EmulationRunning = false;
    const auto asked = std::chrono::steady_clock::now();
    const bool endedAlone = WaitFor([&] { return ended.load(); });
    const auto took = std::chrono::steady_clock::now() - asked;
    if (!endedAlone) m.debugger.stepEvent.Set(); // let the test end all the same
    watcher.join();
    EXPECT_TRUE(endedAlone);
    EXPECT_LT(took, 1s);
    EmulationStop(m);
}

TEST_F(EmulationThreadTest, BreakpointStopsBeforeTheInstruction) {
    EmulationStart(m); // the debugger starts disarmed; arm it as the dialog's Run does
    m.debugger.BreakpointAddress = 0x0002;
    m.debugger.BreakpointEnabled = true;
    DebuggerChanged(m);
    ASSERT_TRUE(WaitFor([&] { return host.stops.load() == 1; }));
    EXPECT_EQ(m.cpu.PC, 0x0002);
    EXPECT_EQ(m.KeyboardMatrix[0], 0xFF) << "no key stays held while stopped";
    // Run: disarm and release; the thread runs on until stopped.
    m.debugger.BreakpointEnabled = false;
    m.debugger.DebugStopped = false;
    m.debugger.stepEvent.Set();
    ASSERT_TRUE(WaitFor([&] { return m.ClockCounter.load() > 1000; }));
    EmulationStop(m);
}

TEST_F(EmulationThreadTest, SocketChangesTakeEffectWhileTheGuestLeavesTheBoardAlone) {
    // The guest never touches the SD interface (none is even fitted in a slot).
    dir.Write("card.img", std::string(100 * 512, '\0'));
    EmulationStart(m);
    SdSocketsApply(m, {dir / "missing.img", dir / "card.img"}, {SdSocketImage, SdSocketImage}, 3);
    ASSERT_TRUE(WaitFor([&] { return !host.Messages().empty(); })) << "the change was never taken up";
    EXPECT_EQ(host.Messages()[0].text, "A megadott fájlt nem lehet megnyitni!");

    m.EmulationRunning = false; // stop the loop but keep the board, to look at it
    m.emulationThread.join();
    EXPECT_TRUE(m.sd.cards[1].attached);
    EXPECT_EQ(m.sd.cards[1].capacity, 100u);
    EXPECT_EQ(m.sd.status, SdStatusConfigApplied | SdStatusNotGamer);
    EmulationStop(m);
}

TEST_F(EmulationThreadTest, SettingsChangedWhileTheGuestRunsAreReadSafelyFromOutside) {
    dir.Write("card.rom", std::string(16, '\0'));
    m.settings.SDiomemROM = m.settings.GameCardROM = "card.rom";
    EmulationStart(m);
    // The emulation thread takes the changes and resets, moving a GameCard put in the SD
    // interface's slot; meanwhile this thread reads the settings in force and writes the socket
    // settings, which are its own.
    int moved = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string slot = std::to_string(i % 4);
        RunOnEmulationThread(m, [slot](Machine& machine) {
            ApplySettings(machine, {{"SDslotnum", slot}, {"GameCardSlot", slot}, {"GamerMode", "TRUE"}});
        });
        for (int j = 0; j < 20; ++j) {
            const Settings now = SettingsInForce(m);
            moved += now.GameCardSlot != now.SDslotnum;
            m.settings.SDImage1 = "card" + std::to_string(j) + ".img";
            std::this_thread::sleep_for(50us);
        }
    }
    ASSERT_TRUE(WaitFor([&] { return m.HandOvers.load() == 0; }));
    EmulationStop(m);
    EXPECT_GT(moved, 0);
    EXPECT_EQ(host.Messages().size(), 40u) << "each reset moved the GameCard once";
    EXPECT_EQ(m.settings.GameCardSlot, 2) << "the last one from slot 3 to 2";
}

} // namespace
} // namespace vokrel
