// The emulation loop: the start and stop sequences around the emulation thread, the pass the
// thread runs once per guest instruction, the machine's interrupt request line and real-time
// pacing at frame ends (and, for a guest that ends none, every 20 ms of guest time).
//
// The same pass can be driven synchronously (EmulationPrepare, EmulationBegin, then RunFor or
// RunUntil) so that tests and tools run exactly the code the thread runs, deterministically.
#pragma once

#include <cstdint>
#include <functional>

namespace vokrel {

struct Machine;

// Builds the machine around the thread (debugger, CPU record, memory, sound, cards, mouse) and
// starts the emulation thread.
void EmulationStart(Machine& m);

// Clears the running flag, releases a thread the debugger holds, waits for the thread, then
// releases what EmulationStart created. Always returns.
void EmulationStop(Machine& m);

// The thread body: EmulationBegin, then passes until the running flag is found clear.
void EmulationThread(Machine& m);

// The synchronous form: EmulationPrepare does EmulationStart without starting a thread;
// EmulationBegin does what the thread does before its first pass (reset, first presentation,
// pacing reference).
void EmulationPrepare(Machine& m);
void EmulationBegin(Machine& m);

// The emulation thread takes up the work other threads handed over (Machine::HandOvers).
void TakeHandOvers(Machine& m);

// A snapshot was put back while the debugger holds the emulation thread, which is parked between
// its pass's interrupt offer and the instruction: the steps of a pass before the debugger's hook
// (the Spectrum switch, the interrupt offer) are taken for the restored machine, so that it runs
// on as from the moment it was saved.
void RestoredWhileHeld(Machine& m);

// Any thread: `work` runs on the emulation thread between two instructions, at the top of the
// next pass that looks at the attention word (within 10 ms of guest time), in the order queued
// (for a machine driven without a thread: at the first pass of the next run).
// Work that touches guest state from outside goes this way: tape loads, the debugger's memory copy,
// snapshots.
void RunOnEmulationThread(Machine& m, std::function<void(Machine&)> work);

// One pass of the loop: one guest instruction and everything clocked by it. Returns its T-states.
// The devices clocked by guest time may be left behind until something can tell (device_time.h):
// the CPU, memory, ports and the interrupt request are current after every pass, the raster
// generator, sound and mouse after CatchUpDevices.
int32_t EmulationPass(Machine& m);
// The same pass in its straightforward form: the devices run for every instruction as soon as it
// has run. The tests compare the two.
int32_t EmulationPassPerInstruction(Machine& m);

// Runs passes until `count` instructions have run or EmulationRunning is found clear, then catches
// the devices up.
void RunInstructions(Machine& m, uint64_t count);
// Runs passes until the machine's guest time reaches `tstates` (TotalTStates) or EmulationRunning
// is found clear, then catches the devices up.
void RunUntil(Machine& m, uint64_t tstates);

// The machine's interrupt request line: absorbed while a request is outstanding.
void RaiseInterrupt(Machine& m);

// Real-time pacing at a frame end: sleeps while guest time is more than 1 ms ahead of host time,
// carries the residue, forgives a backlog. A guest that ends no frame is paced the same way after
// every PacingInterval T-states (20 ms of guest time) without a frame end.
void PaceFrame(Machine& m);
constexpr int32_t PacingInterval = 62'500;

// Busy-waits on the host counter (bus timing of the parallel-port bridge). 0 or less returns at once.
void DelayMicroseconds(Machine& m, int32_t microseconds);

// Guest time: 3.125 MHz, 0.32 µs per T-state.
constexpr int64_t TStatesPerSecond = 3'125'000;
// No machine's guest time reaches this (some 46,000 years), so sums of guest times cannot overflow.
constexpr uint64_t GuestTimeLimit = uint64_t(1) << 62;

} // namespace vokrel
