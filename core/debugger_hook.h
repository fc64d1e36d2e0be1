// The debugger's side of the emulation loop: what it looks at before every instruction, and the
// wait that holds the emulation thread while the machine is stopped. The windows that arm it and
// release the wait run on the GUI thread and talk to this state only.
//
// While anything is armed or the machine is stopped or asked to stop, the loop's attention word
// is raised (Machine::Attention), and before every instruction the loop asks DebuggerHook, which
// costs two flag tests, and with execution breakpoints armed one load from an address bitmap. With
// nothing armed the loop does not look at the debugger at all. Only when the debugger has something to do at
// this instruction (a breakpoint there, a stop, a watchpoint, a trace or a step out armed) does the
// instruction go through DebuggerPass, which checks, stops, writes the trace line and runs the instruction
// itself, on the watched bus while a watchpoint is armed.
//
// What is armed lives in two places: the lists and requests that other threads write (under
// `listMutex`, or while the machine is held), and the emulation thread's own tables built from
// them by DebuggerRearm between two instructions (after a hand-over, and whenever a held machine
// goes on).
#pragma once

#include "core/breakpoints.h"
#include "cpu/z80_state.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace vokrel {

struct Machine;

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

// Running to a place: over the instruction at PC (to the next one, with the stack back where it
// was), out of the routine (until a return leaves the stack above where it was), or to an address.
enum class StepMode : uint8_t { None, Over, Out, RunTo };
struct Stepping {
    StepMode mode = StepMode::None;
    uint16_t target = 0; // Over, RunTo
    uint16_t frame = 0;  // Over, Out: SP when it began
};

// Why the machine stopped last, as the debugger's windows tell it.
enum class StopCause : uint8_t { Requested, Breakpoint, DialogBreakpoint, Watchpoint, Step };
struct StopReason {
    StopCause cause = StopCause::Requested;
    int32_t id = 0;       // the entry that hit
    uint8_t access = 0;   // a watchpoint's access (AccessRead or AccessWrite)
    uint16_t address = 0; // a watchpoint's address or port
    uint8_t value = 0;    // the byte read or written
    uint16_t pc = 0;      // the instruction that made the access
};

// A trace being written: a line per instruction run (trace.h).
struct TraceRequest {
    std::FILE* file = nullptr; // owned from the hand-over on; closed by the emulation thread
    uint64_t count = 0;        // instructions to write
    std::string path;
};

struct DebuggerState {
    std::atomic<bool> BreakpointEnabled{false};
    std::atomic<int32_t> BreakpointAddress{0}; // -1: the address field was left empty
    std::atomic<int32_t> BreakpointMemory{0};  // PageId the address must lie in; 0 any
    std::atomic<int32_t> BreakpointRomPage{0}; // for IOMEM0 only: the SD board's ROM page
    std::atomic<bool> DebugStopped{false};
    StepEvent stepEvent;

    // False for drivers without a thread of their own (the runner, the page): a stop does not
    // wait, it ends the current RunUntil or RunInstructions with EmulationRunning clear and the
    // instruction not run; DebuggerContinue goes on from there.
    bool HoldOnStop = true;

    // The hex view's copy of the address space and the registers while the machine runs: asked
    // for by the GUI thread, taken by the emulation thread between two instructions.
    std::mutex snapshotMutex;
    std::unique_ptr<AddressSpace> snapshot; // made at the first request
    Z80State snapshotCpu{};
    bool snapshotReady = false;

    // Written by any thread under listMutex; DebuggerRearm takes them.
    std::mutex listMutex;
    std::vector<Breakpoint> list;
    int32_t nextId = 1;
    uint64_t listVersion = 0;
    Stepping pendingStep;
    TraceRequest pendingTrace;
    std::atomic<uint32_t> dialogHits{0}; // hits of the dialog's breakpoint

    // The trace's progress, for other threads to show.
    std::atomic<bool> tracing{false};
    std::atomic<uint64_t> traceWritten{0};
    std::atomic<bool> traceFailed{false};

    // The emulation thread's own, built by DebuggerRearm. HookArmed: anything to look at before an
    // instruction besides a stop; everyInstruction: every instruction goes through DebuggerPass.
    bool HookArmed = false;
    bool everyInstruction = false;
    bool watching = false;     // instructions run on the watched bus
    bool executeArmed = false; // a bit is set in the execution bitmap
    uint64_t armedVersion = ~uint64_t(0);
    ArmedBreakpoints armed;
    Stepping step;
    TraceRequest trace;
    StopReason stopReason;
    uint16_t instructionPc = 0; // of the instruction DebuggerPass runs
    // A driver without a thread resumes here: the instruction at `resumePc` at guest time
    // `resumeAt` runs without being checked again.
    bool resumeValid = false;
    uint16_t resumePc = 0;
    uint64_t resumeAt = 0;

    ~DebuggerState(); // closes a trace still open
};

void DebuggerInit(Machine& m);

// The copy of the address space for a running machine. RequestMemorySnapshot asks for a fresh copy,
// which the emulation thread makes at the top of a pass soon after (CopyMemorySnapshot);
// TakeMemorySnapshot hands it over once it is made (false until then), TakeCpuSnapshot the
// registers of the same moment. The copy reads as PeekMemory does: no side effects on the cards.
void RequestMemorySnapshot(Machine& m);
bool TakeMemorySnapshot(Machine& m, AddressSpace& out);
bool TakeCpuSnapshot(Machine& m, Z80State& out);
void CopyMemorySnapshot(Machine& m);
void DebuggerClose(Machine& m);

// Any thread: the dialog's breakpoint (or anything else the emulation thread arms from) changed.
// Its tables are rebuilt between two instructions, within 10 ms of guest time.
void DebuggerChanged(Machine& m);
// The emulation thread: rebuild its tables from the lists, the dialog's breakpoint and the
// requests.
void DebuggerRearm(Machine& m);

// Any thread: the machine stops before its next instruction.
void DebuggerRequestStop(Machine& m);

// Requests for a held machine (or, for the runner and the page, a stopped one), from the thread
// that drives the debugger, before it lets the machine go on. StepOver over a CALL, RST, DJNZ,
// HALT or a repeating block instruction runs to the next instruction (the stack back where it
// was); over anything else it is one step, and it returns false (the machine stays stopped after
// the one instruction). StepOut runs until a return leaves the stack above where it is now; RunTo
// until the instruction at `address`. Breakpoints stop them on the way.
bool DebuggerStepOver(Machine& m);
void DebuggerStepOut(Machine& m);
void DebuggerRunTo(Machine& m, uint16_t address);

// For drivers without a thread: let a stopped machine go on. Its next instruction runs without
// being checked again, and it runs on while DebugStopped is clear.
void DebuggerContinue(Machine& m);

// Starts a trace of `count` instructions into `path` (truncated); it ends there, at a stop, or
// when a new one starts. False with `error` when the file cannot be opened.
bool DebuggerStartTrace(Machine& m, const std::string& path, uint64_t count, std::string& error);
void DebuggerEndTrace(Machine& m);

// The slow path: checks, stops, traces and runs the instruction; returns its T-states, or -1
// when nothing ran (a stop of a driver without a thread, or the end of the program while held).
int32_t DebuggerPass(Machine& m);
bool DebuggerBreakpointHit(Machine& m, uint16_t pc);

// True when the instruction at `pc` must go through DebuggerPass. Two flag tests while nothing is
// armed and nothing stopped.
inline bool DebuggerHook(const DebuggerState& d, uint16_t pc) {
    if (!d.HookArmed && !d.DebugStopped.load(std::memory_order_relaxed)) [[likely]]
        return false;
    return d.DebugStopped.load(std::memory_order_relaxed) || d.everyInstruction || d.armed.executeMap.Has(pc);
}

} // namespace vokrel
