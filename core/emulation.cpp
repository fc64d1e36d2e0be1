#include "core/emulation.h"

#include "core/machine.h"
#include "core/machine_bus.h"
#include "core/reset.h"
#include "platform/host.h"

#include <limits>

namespace vokrel {

namespace {

int32_t SaturatedAdd(int32_t a, int64_t b) {
    const int64_t sum = int64_t(a) + b;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(sum);
}

// Microseconds between two counter readings, taken as a 32-bit count. A gap too long for 32 bits
// (the machine held for over half an hour) saturates rather than wrapping to a negative time.
int32_t MicrosecondsBetween(const Machine& m, int64_t from, int64_t to) {
    const int64_t counts = to - from;
    const int64_t f = m.CounterFrequency;
    const int64_t seconds = counts / f; // split so that the product cannot overflow 64 bits
    if (seconds > 2148) return std::numeric_limits<int32_t>::max();
    if (seconds < -2148) return std::numeric_limits<int32_t>::min();
    return SaturatedAdd(0, seconds * 1'000'000 + (counts % f) * 1'000'000 / f);
}

// 32-bit two's complement addition, as the counters wrap.
int32_t WrappingAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

} // namespace

void RaiseInterrupt(Machine& m) {
    if (m.PortInputs[0x59] & InterruptIdleBit) {
        m.PortInputs[0x59] &= uint8_t(~InterruptIdleBit);
        m.InterruptPending = true;
    }
}

void PaceFrame(Machine& m) {
    Host& host = *m.platform.host;
    // 0.32 µs per T-state, truncated toward zero.
    const int32_t emulated = int32_t(int64_t(m.FrameTStates) * 32 / 100);
    const int64_t now = host.CounterNow();
    const int32_t real = MicrosecondsBetween(m, m.FrameStart, now);
    m.PacingError = SaturatedAdd(m.PacingError, int64_t(emulated) - real);
    if (real < emulated) {
        // Guest ahead: sleep whole milliseconds only above 1 ms, and carry an oversleep as a
        // negative error into the next frame.
        if (m.PacingError > 1000) {
            host.SleepMilliseconds(m.PacingError / 1000);
            m.PacingError =
                SaturatedAdd(m.PacingError, -int64_t(MicrosecondsBetween(m, now, host.CounterNow())));
        }
    } else if (m.PacingError < 0) {
        m.PacingError = 0; // a backlog is forgiven, never caught up
    }
    m.FrameStart = host.CounterNow(); // the pacing itself is not charged to the next frame
}

void RunOnEmulationThread(Machine& m, std::function<void(Machine&)> work) {
    {
        std::lock_guard lock(m.calls.mutex);
        m.calls.work.push_back(std::move(work));
    }
    m.HandOvers.fetch_or(HandOverCalls, std::memory_order_relaxed);
}

void TakeHandOvers(Machine& m) {
    const uint32_t work = m.HandOvers.exchange(0, std::memory_order_relaxed);
    if (work & HandOverSockets) SdApplyPendingSockets(m);
    if (work & HandOverCalls) {
        std::vector<std::function<void(Machine&)>> calls;
        {
            std::lock_guard lock(m.calls.mutex);
            calls.swap(m.calls.work);
        }
        for (auto& call : calls) call(m);
    }
}

int32_t EmulationPass(Machine& m) {
    MachineBus bus{m};
    if (m.ResetRequested.load(std::memory_order_relaxed)) ResetMachine(m);
    // Work handed over by other threads: a socket change (which so takes effect even while the
    // guest leaves the board alone) and queued calls (tape loads, the debugger's copy of memory).
    if (m.HandOvers.load(std::memory_order_relaxed)) TakeHandOvers(m);
    m.SpectrumActive = m.SpectrumToggle && m.settings.SpectrumEmu;

    // An outstanding request is offered before every instruction until the guest acknowledges it.
    if (m.InterruptPending) CpuInterrupt(m.cpu, bus, 0xFF);
    DebuggerHook(m, m.debugger, m.cpu.PC);
    const int32_t t = CpuStep(m.cpu, bus);
    // A Spectrum port read hands control to the Spectrum ROM's handler after the instruction.
    if (m.SpectrumActive && m.SpectrumTrap) {
        m.SpectrumTrap = false;
        CpuInterrupt(m.cpu, bus, NonMaskableCode);
    }

    // The clock counter stops once it has wrapped negative, until the debugger restarts it.
    const int32_t clock = m.ClockCounter.load(std::memory_order_relaxed);
    if (clock >= 0) m.ClockCounter.store(WrappingAdd(clock, t), std::memory_order_relaxed);
    m.FrameTStates = WrappingAdd(m.FrameTStates, t);
    m.TotalTStates += uint64_t(t);

    if (SlotFitted(m.settings.GameCardSlot)) MouseRun(m, t);
    const bool soundIrq = SoundRun(m, t);
    bool cursorIrq = false;
    bool vsync = false;
    if (CrtcRun(m, t, cursorIrq, vsync)) {
        PresentFrame(m);
        if (m.Pacing.load(std::memory_order_relaxed)) PaceFrame(m);
        m.GuestTime.store(m.TotalTStates, std::memory_order_relaxed);
        m.FrameTStates = 0;
        ++m.FramesCompleted;
    }

    // The request follows the rising edge of the cursor and sound interrupts combined.
    const bool level = cursorIrq || soundIrq;
    if (!m.InterruptLevel && level) RaiseInterrupt(m);
    m.InterruptLevel = level;
    // In Spectrum mode the frame interrupt is offered for exactly the one instruction after the
    // vertical sync, and lost if interrupts are disabled then.
    if (m.SpectrumActive) m.InterruptPending = vsync;
    return t;
}

void RunInstructions(Machine& m, uint64_t count) {
    for (uint64_t i = 0; i < count && m.EmulationRunning.load(std::memory_order_relaxed); ++i)
        EmulationPass(m);
}

void RunUntil(Machine& m, uint64_t tstates) {
    while (m.TotalTStates < tstates && m.EmulationRunning.load(std::memory_order_relaxed)) EmulationPass(m);
}

void EmulationPrepare(Machine& m) {
    m.CounterFrequency = m.platform.host->CounterFrequency();
    DebuggerInit(m);
    m.cpu = Z80State{};
    MemoryCreate(m);
    Sound_Create(m);
    SdInterfaceCreate(m);
    GameCardCreate(m);
    MouseReset(m);
    m.TotalTStates = 0;
    m.FramesCompleted = 0;
    m.EmulationRunning.store(true, std::memory_order_relaxed);
}

void EmulationBegin(Machine& m) {
    ResetMachine(m);
    PresentFrame(m);
    m.FrameTStates = 0;
    m.FrameStart = m.platform.host->CounterNow();
    m.PacingError = 0;
}

void EmulationThread(Machine& m) {
    EmulationBegin(m);
    while (m.EmulationRunning.load(std::memory_order_relaxed)) EmulationPass(m);
}

void EmulationStart(Machine& m) {
    EmulationPrepare(m);
    m.emulationThread = std::thread([&m] { EmulationThread(m); });
}

void EmulationStop(Machine& m) {
    m.EmulationRunning.store(false, std::memory_order_relaxed);
    m.debugger.stepEvent.Set(); // a thread held by the debugger sees the cleared flag and leaves
    if (m.emulationThread.joinable()) m.emulationThread.join();
    MemoryDestroy(m);
    SoundClose(m);
    SdInterfaceDestroy(m);
    GameCardDestroy(m);
    DebuggerClose(m);
}

void DelayMicroseconds(Machine& m, int32_t microseconds) {
    if (microseconds <= 0) return;
    Host& host = *m.platform.host;
    const int64_t target = host.CounterNow() + int64_t(microseconds) * host.CounterFrequency() / 1'000'000;
    while (host.CounterNow() < target) {
    }
}

} // namespace vokrel
