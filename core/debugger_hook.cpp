#include "core/debugger_hook.h"

#include "core/device_time.h"
#include "core/emulation.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/memory.h"
#include "platform/host.h"
#include "video/display.h"

#include <chrono>

namespace vokrel {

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
    // A signal handler may clear `running` but cannot wake the wait: it is looked at every 20 ms.
    std::unique_lock lock(mutex_);
    while (!signal_.wait_for(lock, std::chrono::milliseconds(20),
                             [&] { return set_ || !running.load(std::memory_order_relaxed); })) {
    }
}

void DebuggerInit(Machine& m) {
    DebuggerState& d = m.debugger;
    d.BreakpointEnabled = false;
    d.BreakpointAddress = 0;
    d.BreakpointMemory = 0;
    d.BreakpointRomPage = 0;
    d.DebugStopped = false;
    d.stepEvent.Reset();
    m.ClockCounter = 0;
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

void CopyMemorySnapshot(Machine& m) {
    DebuggerState& d = m.debugger;
    std::lock_guard lock(d.snapshotMutex);
    if (!d.snapshot) return;
    for (uint32_t address = 0; address < d.snapshot->size(); ++address)
        (*d.snapshot)[address] = PeekMemory(m, uint16_t(address));
    d.snapshotReady = true;
}

void DebuggerClose(Machine& m) {
    m.debugger.stepEvent.Reset();
}

bool DebuggerBreakpointHit(Machine& m, uint16_t pc) {
    const DebuggerState& d = m.debugger;
    if (int32_t(pc) != d.BreakpointAddress.load(std::memory_order_relaxed)) return false;
    const int32_t memory = d.BreakpointMemory.load(std::memory_order_relaxed);
    if (memory == PageAny) return true;
    const PageId page = PageOf(m, pc);
    if (page != memory) return false;
    return page != IOMEM0 || SdRomPage(m) == d.BreakpointRomPage.load(std::memory_order_relaxed);
}

void DebuggerHookStop(Machine& m) {
    DebuggerState& d = m.debugger;
    d.stepEvent.Reset();
    KeyboardReset(m); // no key stays held while the machine is stopped
    KeyQueueClear(m);
    // The picture as far as the raster has drawn it, so that the window shows the held machine.
    DevicesAboutToChange(m);
    PresentFrame(m);
    // Once the stop is shown the thread touches nothing until it is released: the GUI thread may
    // change the held machine meanwhile (a tape loaded, a snapshot put back).
    if (m.platform.host) m.platform.host->DebuggerStopped();
    d.stepEvent.Wait(m.EmulationRunning);
}

} // namespace vokrel
