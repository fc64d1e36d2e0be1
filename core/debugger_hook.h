// The debugger's side of the emulation loop: the breakpoint test made before every instruction
// and the wait that holds the emulation thread while the machine is stopped. The dialog that
// arms the breakpoint and releases the wait runs on the GUI thread and talks to this state only.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vokrel {

struct Machine;
struct Z80State;

// A manual-reset event: Set releases every waiter and stays set until Reset.
class StepEvent {
public:
    void Set();
    void Reset();
    // Waits until the event is set or `running` is found clear (the stop sequence clears it and
    // then sets the event; a signal handler only clears it, which is seen within 20 ms).
    void Wait(const std::atomic<bool>& running);

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool set_ = false;
};

using AddressSpace = std::array<uint8_t, 0x10000>;

struct DebuggerState {
    std::atomic<bool> BreakpointEnabled{false};
    std::atomic<int32_t> BreakpointAddress{0}; // -1: the address field was left empty
    std::atomic<int32_t> BreakpointMemory{0};  // PageId the address must lie in; 0 any
    std::atomic<int32_t> BreakpointRomPage{0}; // for IOMEM0 only: the SD board's ROM page
    std::atomic<bool> DebugStopped{false};
    StepEvent stepEvent;

    // The hex view's copy of the address space while the machine runs: asked for by the GUI
    // thread, taken by the emulation thread between two instructions.
    std::mutex snapshotMutex;
    std::unique_ptr<AddressSpace> snapshot; // made at the first request
    bool snapshotReady = false;
};

void DebuggerInit(Machine& m);

// The copy of the address space for a running machine. RequestMemorySnapshot asks for a fresh copy,
// which the emulation thread makes at the top of its next pass (CopyMemorySnapshot);
// TakeMemorySnapshot hands it over once it is made (false until then). The copy reads as
// PeekMemory does: no side effects on the cards.
void RequestMemorySnapshot(Machine& m);
bool TakeMemorySnapshot(Machine& m, AddressSpace& out);
void CopyMemorySnapshot(Machine& m);
void DebuggerClose(Machine& m);

// Breakpoint test and stop; the slow path lives out of line so that the common case costs two
// flag tests.
void DebuggerHookStop(Machine& m);
bool DebuggerBreakpointHit(Machine& m, uint16_t pc);

inline void DebuggerHook(Machine& m, DebuggerState& d, uint16_t pc) {
    const bool armed = d.BreakpointEnabled.load(std::memory_order_relaxed);
    if (!armed && !d.DebugStopped.load(std::memory_order_relaxed)) return;
    if (armed && DebuggerBreakpointHit(m, pc)) d.DebugStopped.store(true, std::memory_order_relaxed);
    if (d.DebugStopped.load(std::memory_order_relaxed)) DebuggerHookStop(m);
}

} // namespace vokrel
