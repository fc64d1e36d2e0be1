#include "core/debugger_hook.h"

#include "core/device_time.h"
#include "core/disassembly.h"
#include "core/emulation.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/trace.h"
#include "core/watched_bus.h"
#include "platform/host.h"
#include "video/display.h"

#include <algorithm>
#include <chrono>

namespace vokrel {

namespace {

// The trace's stdio buffer: a write to the file every so many bytes.
constexpr size_t TraceBufferBytes = size_t(1) << 20;

// The dialog's breakpoint and the list's execution breakpoints test the block mapped at the
// address the same way.
bool BlockMatches(Machine& m, uint16_t pc, int32_t memory, int32_t romPage) {
    if (memory == PageAny) return true;
    const PageId page = PageOf(m, pc);
    if (page != memory) return false;
    return page != IOMEM0 || SdRomPage(m) == romPage;
}

// What the hook looks at follows from what is armed.
void UpdateFlags(DebuggerState& d) {
    d.everyInstruction = d.watching || d.trace.file || d.step.mode == StepMode::Out;
    d.HookArmed = d.everyInstruction || d.executeArmed;
}

// A hit of an entry: counted when its condition holds; true from its stopAt-th hit on.
bool Counts(Machine& m, const Breakpoint& b, uint16_t address, uint8_t value) {
    if (!b.condition.Holds(m, address, value)) return false;
    const uint32_t hits = b.hits->fetch_add(1, std::memory_order_relaxed) + 1;
    return hits >= b.stopAt;
}

void Stop(DebuggerState& d, StopReason reason) {
    if (d.DebugStopped.load(std::memory_order_relaxed)) return; // the first reason stands
    d.stopReason = reason;
    d.DebugStopped.store(true, std::memory_order_relaxed);
}

// Before the instruction at `pc`, whose address is in the execution bitmap: does anything stop here?
void CheckExecution(Machine& m, uint16_t pc) {
    DebuggerState& d = m.debugger;
    if (d.BreakpointEnabled.load(std::memory_order_relaxed) && DebuggerBreakpointHit(m, pc)) {
        d.dialogHits.fetch_add(1, std::memory_order_relaxed);
        Stop(d, {StopCause::DialogBreakpoint, 0, 0, 0, 0, pc});
    }
    auto it = std::lower_bound(d.armed.execute.begin(), d.armed.execute.end(), pc,
                               [](const Breakpoint& b, uint16_t address) { return b.from < address; });
    for (; it != d.armed.execute.end() && it->from == pc; ++it) {
        if (BlockMatches(m, pc, it->memory, it->romPage) && Counts(m, *it, pc, PeekMemory(m, pc)))
            Stop(d, {StopCause::Breakpoint, it->id, 0, 0, 0, pc});
    }
    const Stepping& s = d.step;
    if (pc == s.target && (s.mode == StepMode::RunTo || (s.mode == StepMode::Over && m.cpu.SP >= s.frame)))
        Stop(d, {StopCause::Step, 0, 0, 0, 0, pc});
}

// The stop: the picture as far as the raster has drawn it, the windows told, keys let go; then
// the wait for Run or Step. False when nothing is to run now (a driver without a thread stops
// here, or the program ends while the machine is held).
bool HoldStopped(Machine& m) {
    DebuggerState& d = m.debugger;
    d.stepEvent.Reset();
    d.step = {};
    DebuggerEndTrace(m); // a trace runs until a stop
    UpdateFlags(d);
    KeyboardReset(m); // no key stays held while the machine is stopped
    KeyQueueClear(m);
    // The picture as far as the raster has drawn it, so that the window shows the held machine.
    DevicesAboutToChange(m);
    PresentFrame(m);
    // Once the stop is shown the thread touches nothing until it is released: the GUI thread may
    // change the held machine meanwhile (a tape loaded, a snapshot put back).
    if (m.platform.host) m.platform.host->DebuggerStopped();
    if (!d.HoldOnStop) {
        m.EmulationRunning.store(false, std::memory_order_relaxed);
        return false;
    }
    d.stepEvent.Wait(m.EmulationRunning);
    if (!m.EmulationRunning.load(std::memory_order_relaxed)) return false;
    d.stopReason = {};
    DebuggerRearm(m); // what was changed while the machine was held
    return true;
}

template <class Bus> int32_t Step(Machine& m) {
    Bus bus{m};
    return CpuStep(m.cpu, bus);
}

} // namespace

void StepEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    signal_.notify_all();
}

void StepEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

void StepEvent::Wait(const std::atomic<bool>& running) {
    std::unique_lock lock(mutex_);
    // A signal handler may clear `running` but cannot wake the wait: it is looked at every 20 ms.
    while (!signal_.wait_for(lock, std::chrono::milliseconds(20),
                             [&] { return set_ || !running.load(std::memory_order_relaxed); })) {
    }
}

DebuggerState::~DebuggerState() {
    if (trace.file) std::fclose(trace.file);
    if (pendingTrace.file) std::fclose(pendingTrace.file);
}

void DebuggerInit(Machine& m) {
    DebuggerState& d = m.debugger;
    d.BreakpointEnabled = false;
    d.BreakpointAddress = 0;
    d.BreakpointMemory = 0;
    d.BreakpointRomPage = 0;
    d.DebugStopped = false;
    d.stepEvent.Reset();
    d.step = {};
    d.resumeValid = false;
    d.stopReason = {};
    m.ClockCounter = 0;
    DebuggerRearm(m);
}

void RequestMemorySnapshot(Machine& m) {
    DebuggerState& d = m.debugger;
    {
        std::lock_guard lock(d.snapshotMutex);
        if (!d.snapshot) d.snapshot = std::make_unique<AddressSpace>();
        d.snapshotReady = false;
    }
    RunOnEmulationThread(m, CopyMemorySnapshot);
}

bool TakeMemorySnapshot(Machine& m, AddressSpace& out) {
    DebuggerState& d = m.debugger;
    std::lock_guard lock(d.snapshotMutex);
    if (!d.snapshotReady) return false;
    out = *d.snapshot;
    return true;
}

bool TakeCpuSnapshot(Machine& m, Z80State& out) {
    DebuggerState& d = m.debugger;
    std::lock_guard lock(d.snapshotMutex);
    if (!d.snapshotReady) return false;
    out = d.snapshotCpu;
    return true;
}

void CopyMemorySnapshot(Machine& m) {
    DebuggerState& d = m.debugger;
    std::lock_guard lock(d.snapshotMutex);
    if (!d.snapshot) return;
    for (uint32_t address = 0; address < d.snapshot->size(); ++address)
        (*d.snapshot)[address] = PeekMemory(m, uint16_t(address));
    d.snapshotCpu = m.cpu;
    d.snapshotReady = true;
}

void DebuggerClose(Machine& m) {
    m.debugger.stepEvent.Reset();
    DebuggerEndTrace(m);
}

void DebuggerChanged(Machine& m) {
    // The lock orders what the caller wrote before the emulation thread's rebuild, which takes it.
    { std::lock_guard lock(m.debugger.listMutex); }
    HandOver(m, HandOverDebugger);
}

void DebuggerRearm(Machine& m) {
    DebuggerState& d = m.debugger;
    ArmedBreakpoints& a = d.armed;
    {
        std::lock_guard lock(d.listMutex);
        if (d.armedVersion != d.listVersion) {
            d.armedVersion = d.listVersion;
            a.execute.clear();
            a.memory.clear();
            a.port.clear();
            for (const Breakpoint& b : d.list) {
                if (!b.enabled) continue;
                switch (b.kind) {
                case BreakKind::Execute: a.execute.push_back(b); break;
                case BreakKind::Memory: a.memory.push_back(b); break;
                case BreakKind::Port: a.port.push_back(b); break;
                }
            }
            std::stable_sort(a.execute.begin(), a.execute.end(),
                             [](const Breakpoint& x, const Breakpoint& y) { return x.from < y.from; });
            a.readMap.Clear();
            a.writeMap.Clear();
            a.portReadMap.Clear();
            a.portWriteMap.Clear();
            for (const Breakpoint& b : a.memory) {
                for (uint32_t i = b.from; i <= b.to; ++i) {
                    if (b.access & AccessRead) a.readMap.Set(i);
                    if (b.access & AccessWrite) a.writeMap.Set(i);
                }
            }
            for (const Breakpoint& b : a.port) {
                for (uint32_t i = b.from; i <= b.to; ++i) {
                    if (b.access & AccessRead) a.portReadMap.Set(i);
                    if (b.access & AccessWrite) a.portWriteMap.Set(i);
                }
            }
        }
        if (d.pendingStep.mode != StepMode::None) {
            d.step = d.pendingStep;
            d.pendingStep = {};
        }
        if (d.pendingTrace.file) {
            if (d.trace.file) DebuggerEndTrace(m);
            d.trace = std::move(d.pendingTrace);
            d.pendingTrace = {};
        }
    }
    a.executeMap.Clear();
    for (const Breakpoint& b : a.execute) a.executeMap.Set(b.from);
    const int32_t address = d.BreakpointAddress.load(std::memory_order_relaxed);
    if (d.BreakpointEnabled.load(std::memory_order_relaxed) && address >= 0 && address <= 0xFFFF)
        a.executeMap.Set(uint32_t(address));
    if (d.step.mode == StepMode::Over || d.step.mode == StepMode::RunTo) a.executeMap.Set(d.step.target);

    d.watching = !a.memory.empty() || !a.port.empty();
    d.executeArmed =
        !a.execute.empty() || d.step.mode == StepMode::Over || d.step.mode == StepMode::RunTo ||
        (d.BreakpointEnabled.load(std::memory_order_relaxed) && address >= 0 && address <= 0xFFFF);
    UpdateFlags(d);
    d.tracing.store(d.trace.file != nullptr, std::memory_order_relaxed);
    if (d.HookArmed) RaiseGuestAttention(m); // every instruction is looked at from the next one on
}

void DebuggerRequestStop(Machine& m) {
    m.debugger.DebugStopped.store(true, std::memory_order_relaxed);
    RequestAttention(m);
}

bool DebuggerStepOver(Machine& m) {
    DebuggerState& d = m.debugger;
    const Instruction in = DisassemblePeeked(m, m.cpu.PC);
    if (!StepsOver(in)) return false; // one instruction, as Step
    {
        std::lock_guard lock(d.listMutex);
        d.pendingStep = {StepMode::Over, uint16_t(in.address + in.length), m.cpu.SP};
    }
    d.DebugStopped.store(false, std::memory_order_relaxed);
    return true;
}

void DebuggerStepOut(Machine& m) {
    DebuggerState& d = m.debugger;
    {
        std::lock_guard lock(d.listMutex);
        d.pendingStep = {StepMode::Out, 0, m.cpu.SP};
    }
    d.DebugStopped.store(false, std::memory_order_relaxed);
}

void DebuggerRunTo(Machine& m, uint16_t address) {
    DebuggerState& d = m.debugger;
    {
        std::lock_guard lock(d.listMutex);
        d.pendingStep = {StepMode::RunTo, address, 0};
    }
    d.DebugStopped.store(false, std::memory_order_relaxed);
}

void DebuggerContinue(Machine& m) {
    DebuggerState& d = m.debugger;
    d.stopReason = {};
    d.resumeValid = true;
    d.resumePc = m.cpu.PC;
    d.resumeAt = m.TotalTStates;
    DebuggerRearm(m);
    m.EmulationRunning.store(true, std::memory_order_relaxed);
}

bool DebuggerStartTrace(Machine& m, const std::string& path, uint64_t count, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "A nyomkövetés fájlja nem írható: " + path;
        return false;
    }
    std::setvbuf(file, nullptr, _IOFBF, TraceBufferBytes);
    DebuggerState& d = m.debugger;
    {
        std::lock_guard lock(d.listMutex);
        if (d.pendingTrace.file) std::fclose(d.pendingTrace.file);
        d.pendingTrace = {file, std::max<uint64_t>(count, 1), path};
    }
    d.traceWritten.store(0, std::memory_order_relaxed);
    d.traceFailed.store(false, std::memory_order_relaxed);
    d.tracing.store(true, std::memory_order_relaxed);
    HandOver(m, HandOverDebugger);
    return true;
}

void DebuggerEndTrace(Machine& m) {
    DebuggerState& d = m.debugger;
    if (!d.trace.file) return;
    if (std::fclose(d.trace.file) != 0) d.traceFailed.store(true, std::memory_order_relaxed);
    d.trace = {};
    d.tracing.store(false, std::memory_order_relaxed);
    UpdateFlags(d);
}

bool DebuggerBreakpointHit(Machine& m, uint16_t pc) {
    const DebuggerState& d = m.debugger;
    if (int32_t(pc) != d.BreakpointAddress.load(std::memory_order_relaxed)) return false;
    return BlockMatches(m, pc, d.BreakpointMemory.load(std::memory_order_relaxed),
                        d.BreakpointRomPage.load(std::memory_order_relaxed));
}

void WatchedAccess(Machine& m, uint8_t access, bool port, uint16_t address, uint8_t value) {
    DebuggerState& d = m.debugger;
    const auto& list = port ? d.armed.port : d.armed.memory;
    const uint16_t place = port ? uint16_t(address & 0xFF) : address;
    for (const Breakpoint& b : list) {
        if (!(b.access & access) || place < b.from || place > b.to) continue;
        if (Counts(m, b, address, value))
            Stop(d, {StopCause::Watchpoint, b.id, access, address, value, d.instructionPc});
    }
}

int32_t DebuggerPass(Machine& m) {
    DebuggerState& d = m.debugger;
    uint16_t pc = m.cpu.PC;
    // The first instruction after a driver without a thread goes on from a stop is not checked again.
    const bool resumed = d.resumeValid && pc == d.resumePc && m.TotalTStates == d.resumeAt;
    d.resumeValid = false;
    if (!resumed) {
        if (d.armed.executeMap.Has(pc)) CheckExecution(m, pc);
        if (d.DebugStopped.load(std::memory_order_relaxed)) {
            if (!HoldStopped(m)) return -1;
            pc = m.cpu.PC; // the held machine may have been put back to another moment
        }
    }
    d.instructionPc = pc;
    if (d.trace.file) TraceInstruction(m);
    bool returns = false;
    if (d.step.mode == StepMode::Out) returns = Returns(DisassemblePeeked(m, pc));
    const int32_t t = d.watching ? Step<WatchedBus>(m) : Step<MachineBus>(m);
    // Out of the routine: a return that left the stack above where it was when the step began.
    if (returns && m.cpu.SP > d.step.frame) Stop(d, {StopCause::Step, 0, 0, 0, 0, pc});
    return t;
}

} // namespace vokrel
