#include "core/emulation.h"

#include "core/device_time.h"
#include "core/machine.h"
#include "core/machine_bus.h"
#include "core/reset.h"
#include "core/rewind.h"
#include "platform/host.h"

#include <algorithm>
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
        RaiseGuestAttention(m); // offered before every instruction until acknowledged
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
    HandOver(m, HandOverCalls);
}

void TakeHandOvers(Machine& m) {
    MachineAboutToChange(m); // the work may look at the devices or change anything
    const uint32_t work = m.HandOvers.exchange(0, std::memory_order_relaxed);
    if (work & HandOverSockets) SdApplyPendingSockets(m);
    if (work & HandOverKeys) TakeKeySteps(m);
    if (work & HandOverDebugger) DebuggerRearm(m);
    if ((work & HandOverRewind) && m.rewind) m.rewind->capture(m);
    if (work & HandOverCalls) {
        std::vector<std::function<void(Machine&)>> calls;
        {
            std::lock_guard lock(m.calls.mutex);
            calls.swap(m.calls.work);
        }
        for (auto& call : calls) call(m);
    }
}

namespace {

// No event further ahead than this: the devices are caught up at least this often, so that the
// sound device gets its buffers in time even from a guest that never ends a frame.
constexpr int64_t DeviceCatchUpLimit = TStatesPerSecond / 100;

// The mouse run on to guest time `until`, in pieces an int32_t holds.
void CatchUpMouseTo(Machine& m, uint64_t until) {
    while (m.MouseAt < until) {
        const int32_t t = int32_t(std::min<uint64_t>(until - m.MouseAt, 1u << 24));
        if (SlotFitted(m.settings.GameCardSlot)) MouseRun(m, t);
        m.MouseAt += uint64_t(t);
    }
}

// A pacing point: a frame end, or PacingInterval T-states without one.
void PacingPoint(Machine& m) {
    SoundFrameEnd(m);
    if (m.Pacing.load(std::memory_order_relaxed)) PaceFrame(m);
    m.GuestTime.store(m.TotalTStates, std::memory_order_relaxed);
    m.FrameTStates = 0;
    // A rewind snapshot is due: taken at the top of the next pass, with the instruction complete.
    if (m.rewind && m.TotalTStates >= m.rewind->nextAt) HandOver(m, HandOverRewind);
}

void FrameEnd(Machine& m) {
    // Three frame ends after the last change to what the picture is drawn from but video RAM, the
    // timing of a frame (set by registers latched at a frame start since) and its contents repeat:
    // what the next frame would draw is in the frame buffer already, but for the characters of
    // video RAM written since the last frame scanned them, which are drawn again. Spectrum FLASH
    // changes with the frame count, so a Spectrum picture is always drawn.
    if (m.SteadyFrames < 3) ++m.SteadyFrames;
    const bool repeats = m.SteadyFrames >= 3 && !m.SpectrumActive;
    m.crtc.SkipUnchanged = repeats;
    m.crtc.SkipDrawing = repeats && !m.VideoRamWritten;
    m.VideoRamWritten = false;
    PresentFrame(m);
    PacingPoint(m);
    ++m.FramesCompleted;
}

// The devices' share of one instruction of `t` T-states, as the straightforward form runs it after
// every instruction, with the interrupt line that follows from it.
void RunDevicesForInstruction(Machine& m, int32_t t) {
    if (SlotFitted(m.settings.GameCardSlot)) MouseRun(m, t);
    m.MouseAt += uint64_t(t);
    const bool soundIrq = SoundRun(m, t);
    bool cursorIrq = false;
    bool vsync = false;
    if (CrtcRun(m, t, cursorIrq, vsync)) FrameEnd(m);
    // A guest that ends no frame (its raster generator left unprogrammed, or without vertical
    // syncs) is paced all the same. A frame of at most PacingInterval T-states always ends first:
    // the instruction that ended the last one ended at or after its vertical sync.
    if (m.FrameTStates >= PacingInterval) PacingPoint(m);

    // The request follows the rising edge of the cursor and sound interrupts combined.
    const bool level = cursorIrq || soundIrq;
    if (!m.InterruptLevel && level) RaiseInterrupt(m);
    m.InterruptLevel = level;
    // In Spectrum mode the frame interrupt is offered for exactly the one instruction after the
    // vertical sync, and lost if interrupts are disabled then.
    if (m.SpectrumActive) m.InterruptPending = vsync;
    m.DevicesAt += uint64_t(t);
}

// Brings ClockCounter up to the present. It stops once it has wrapped negative, until the debugger
// restarts it; the instruction that wraps it is an event (PlanDeviceEvents), so that the counting
// up to it is that instruction's.
void CountClock(Machine& m) {
    if (m.TotalTStates <= m.ClockCountedTo) { // nothing since, or guest time set back from outside
        m.ClockCountedTo = m.TotalTStates;
        return;
    }
    const int32_t clock = m.ClockCounter.load(std::memory_order_relaxed);
    if (clock >= 0)
        m.ClockCounter.store(WrappingAdd(clock, int32_t(m.TotalTStates - m.ClockCountedTo)),
                             std::memory_order_relaxed);
    m.ClockCountedTo = m.TotalTStates;
}

// The loop stops at the earliest of the devices' events and the end of the run.
void SetDeviceEventAt(Machine& m) {
    m.DeviceEventAt = std::min({m.PictureSoundEventAt, m.MouseEventAt, m.RunLimit});
}

// Works out MouseEventAt after an instruction the mouse has run for.
void PlanMouseEvent(Machine& m) {
    const int64_t ahead = SlotFitted(m.settings.GameCardSlot) ? MouseEventTicks(m) : MouseNoEvent;
    m.MouseEventAt = m.TotalTStates + uint64_t(std::max<int64_t>(ahead, 0));
}

// Works out the event times after an instruction the devices have run for. The next instruction
// is run for at once when the interrupt line or a Spectrum frame interrupt must change after it.
void PlanDeviceEvents(Machine& m) {
    PlanMouseEvent(m);
    if ((m.SpectrumActive && m.InterruptPending) || m.InterruptLevel != SoundIrqLevel(m)) {
        m.PictureSoundEventAt = 0;
    } else {
        // The clock counter is up to date here; it wraps when it has counted past INT32_MAX.
        const int32_t clock = m.ClockCounter.load(std::memory_order_relaxed);
        const int64_t wrap =
            clock >= 0 ? int64_t(std::numeric_limits<int32_t>::max()) - clock + 1 : DeviceCatchUpLimit;
        const int64_t ahead =
            std::min({DeviceCatchUpLimit, CrtcEventTStates(m, DeviceCatchUpLimit), SoundEventTStates(m),
                      PacingInterval - int64_t(m.FrameTStates), wrap});
        m.PictureSoundEventAt = m.TotalTStates + uint64_t(std::max<int64_t>(ahead, 0));
    }
    SetDeviceEventAt(m);
}

// What a pass does between the work handed over and the debugger's hook.
[[gnu::always_inline]] inline void BeforeTheInstruction(Machine& m, MachineBus& bus) {
    const bool spectrum = m.SpectrumToggle && m.settings.SpectrumEmu;
    if (spectrum != m.SpectrumActive) {
        MachineAboutToChange(m); // the raster generator draws the other screen from here on
        m.SpectrumActive = spectrum;
    }
    // An outstanding request is offered before every instruction until the guest acknowledges it.
    if (m.InterruptPending) CpuInterrupt(m.cpu, bus, 0xFF);
}

// An instruction of `t` T-states that may hold an event: the ones before it are run for in one
// go, then it alone.
template <bool Deferred> [[gnu::noinline]] void RunDevicesAtEvent(Machine& m, int32_t t) {
    if constexpr (Deferred) {
        if (m.TotalTStates < m.PictureSoundEventAt) {
            // The mouse's event alone: it has no interrupt, so it is run by itself.
            CatchUpMouseTo(m, m.TotalTStates);
            PlanMouseEvent(m);
            SetDeviceEventAt(m);
            return;
        }
    }
    if constexpr (!Deferred) { // the straightforward form draws every frame whole
        m.crtc.SkipDrawing = false;
        m.crtc.SkipUnchanged = false;
    }
    CountClock(m);
    if (m.DevicesAt != m.TotalTStates - uint64_t(t)) CatchUpDevicesTo(m, m.TotalTStates - uint64_t(t));
    RunDevicesForInstruction(m, t);
    if constexpr (Deferred) {
        PlanDeviceEvents(m);
    } else {
        m.DeviceEventAt = 0;
        m.PictureSoundEventAt = 0;
    }
}

// An instruction's T-states counted in guest time and in the frame.
[[gnu::always_inline]] inline void AddTime(Machine& m, int32_t t) {
    m.FrameTStates = WrappingAdd(m.FrameTStates, t);
    m.TotalTStates += uint64_t(t);
}

// The end of every pass: the instruction's T-states counted, and the devices run for them when
// they hold an event (Deferred), or always.
template <bool Deferred> [[gnu::always_inline]] inline void CountTime(Machine& m, int32_t t) {
    AddTime(m, t);
    if constexpr (Deferred) {
        if (m.TotalTStates < m.DeviceEventAt) [[likely]]
            return;
    }
    RunDevicesAtEvent<Deferred>(m, t);
}

// True while the guest needs every pass to look at more than the instruction (AttentionGuest).
bool GuestNeedsAttention(const Machine& m) {
    const DebuggerState& d = m.debugger;
    return m.InterruptPending || m.SpectrumToggle || m.SpectrumActive || m.SpectrumTrap || d.HookArmed ||
           d.DebugStopped.load(std::memory_order_relaxed);
}

// The pass that looks at everything: a reset or work asked for by other threads, the Spectrum
// switch and its trap, the interrupt offer, the debugger. It leaves AttentionGuest raised while the
// guest still needs it.
template <bool Deferred> [[gnu::noinline]] int32_t AttentivePass(Machine& m) {
    MachineBus bus{m};
    CountClock(m); // anything below may look at the clock counter or set it
    // What other threads wrote before they raised AttentionRequest is seen from here on.
    if (m.Attention.load(std::memory_order_relaxed) & AttentionRequest)
        m.Attention.fetch_and(~uint32_t(AttentionRequest), std::memory_order_acquire);
    if (m.ResetRequested.load(std::memory_order_relaxed)) ResetMachine(m);
    // Work handed over by other threads: a socket change (which so takes effect even while the
    // guest leaves the board alone) and queued calls (tape loads, the debugger's copy of memory).
    if (m.HandOvers.load(std::memory_order_relaxed)) TakeHandOvers(m);
    BeforeTheInstruction(m, bus);
    int32_t t;
    if (DebuggerHook(m.debugger, m.cpu.PC)) [[unlikely]] {
        t = DebuggerPass(m); // checks, may stop, and runs the instruction itself
        if (t < 0) {
            RaiseGuestAttention(m); // stopped before it: this pass is to be run again
            return 0;
        }
    } else {
        t = CpuStep(m.cpu, bus);
    }
    // A Spectrum port read hands control to the Spectrum ROM's handler after the instruction.
    if (m.SpectrumActive && m.SpectrumTrap) {
        m.SpectrumTrap = false;
        CpuInterrupt(m.cpu, bus, NonMaskableCode);
    }
    CountTime<Deferred>(m, t);
    CountClock(m);
    const bool needed = GuestNeedsAttention(m);
    if (needed != bool(m.Attention.load(std::memory_order_relaxed) & AttentionGuest)) {
        if (needed)
            m.Attention.fetch_or(AttentionGuest, std::memory_order_relaxed);
        else
            m.Attention.fetch_and(~uint32_t(AttentionGuest), std::memory_order_relaxed);
    }
    return t;
}

// One pass of a run counted in instructions: while nothing asks for attention, the instruction
// and its time alone. Spectrum mode is off then (it keeps AttentionGuest raised, and only the
// attentive pass switches it), so memory goes through the paging tables without testing it.
void Pass(Machine& m) {
    if (m.Attention.load(std::memory_order_relaxed)) [[unlikely]] {
        AttentivePass<true>(m);
        return;
    }
    PlainPassBus bus{{m}};
    CountTime<true>(m, CpuStep(m.cpu, bus));
}

// A halted CPU with no request outstanding repeats its HALT, 4 T-states and one refresh each,
// until a device raises an interrupt; nothing else happens in those passes while no other thread
// hands anything over and the debugger looks neither at every instruction nor at this address
// (breakpoints elsewhere cannot hit while PC stays on the HALT). Passes up to the next device event and
// before `limit` are taken here in one go, with guest time, the clock counters and R moved on as
// they would have moved.
void SkipHaltedPasses(Machine& m, uint64_t limit) {
    const Z80State& cpu = m.cpu;
    // Nothing handed over or requested, and nothing the guest needs looked at but execution
    // breakpoints elsewhere.
    const uint32_t attention = m.Attention.load(std::memory_order_relaxed);
    const DebuggerState& d = m.debugger;
    if ((attention & AttentionRequest) ||
        ((attention & AttentionGuest) &&
         (m.InterruptPending || m.SpectrumActive || m.SpectrumToggle || d.everyInstruction ||
          d.armed.executeMap.Has(cpu.PC) || d.DebugStopped.load(std::memory_order_relaxed))))
        return;
    const uint64_t end = std::min(limit, m.DeviceEventAt);
    if (end <= m.TotalTStates + 4) return;
    // The HALT is fetched again every time: only from memory that reads without side effects.
    if (paging::BlockOf(m, cpu.PC) > SYSROM ||
        m.PageTable[paging::BlockOf(m, cpu.PC)][cpu.PC & 0x3FFF] != 0x76)
        return;
    // Every pass skipped ends before `end`, so none of them reaches an event or the limit.
    const uint64_t passes = (end - m.TotalTStates - 1) / 4;
    const uint64_t tstates = 4 * passes;
    m.cpu.R = uint8_t((cpu.R + passes) & 0x7F);
    m.cpu.TStateAdjust = 0;
    m.FrameTStates = int32_t(uint32_t(m.FrameTStates) + uint32_t(tstates));
    m.TotalTStates += tstates;
}

} // namespace

void CatchUpMouse(Machine& m) {
    CatchUpMouseTo(m, m.TotalTStates);
}

void RestoredWhileHeld(Machine& m) {
    MachineBus bus{m};
    BeforeTheInstruction(m, bus);
}

void CatchUpDevicesTo(Machine& m, uint64_t until) {
    if (m.DevicesAt >= until) { // guest time set back from outside: nothing to run
        m.DevicesAt = until;
        m.MouseAt = until;
        return;
    }
    CatchUpMouseTo(m, until);
    while (m.DevicesAt < until) {
        const int32_t t = int32_t(std::min<uint64_t>(until - m.DevicesAt, 1u << 24));
        SoundRun(m, t);
        bool cursorIrq = false;
        bool vsync = false;
        // A frame end is an event, never among these instructions; should one come all the same,
        // the frame is still presented and counted.
        for (int32_t left = t; CrtcRun(m, left, cursorIrq, vsync); left = 0) FrameEnd(m);
        m.DevicesAt += uint64_t(t);
    }
    // Each of these instructions left the interrupt line where the tone generator holds it and,
    // in Spectrum mode, no frame interrupt on offer.
    m.InterruptLevel = SoundIrqLevel(m);
    if (m.SpectrumActive) m.InterruptPending = false;
}

// A single pass looks at everything, and a run raises AttentionGuest for its first: the caller may
// have changed the machine since the last pass.
int32_t EmulationPass(Machine& m) {
    return AttentivePass<true>(m);
}

int32_t EmulationPassPerInstruction(Machine& m) {
    return AttentivePass<false>(m);
}

namespace {

// The caller may have changed the machine since the last pass (the clock counter among others):
// the first pass of a run looks at everything, and the next event is worked out afresh after it.
void BeginRun(Machine& m) {
    RaiseGuestAttention(m);
    m.DeviceEventAt = 0;
    m.PictureSoundEventAt = 0;
}

} // namespace

void RunInstructions(Machine& m, uint64_t count) {
    BeginRun(m);
    for (uint64_t i = 0; i < count && m.EmulationRunning.load(std::memory_order_relaxed); ++i) Pass(m);
    CatchUpDevices(m);
    CountClock(m);
}

// Runs plain passes up to the next event (a device's, the end of the run, or the guest's need for
// attention, which RaiseGuestAttention makes an event) and the devices at it.
[[gnu::always_inline]] inline void RunPlainPassesToEvent(Machine& m) {
    PlainPassBus bus{{m}};
    int32_t t;
    do {
        t = CpuStep(m.cpu, bus);
        AddTime(m, t);
    } while (m.TotalTStates < m.DeviceEventAt);
    RunDevicesAtEvent<true>(m, t);
}

// Between events the loop runs plain passes alone. The attention word, the running flag and a HALT
// are looked at after an event or a pass that looked around: a thread that asks for attention or
// clears the flag is seen within DeviceCatchUpLimit of guest time, and a HALT is an event.
void RunUntil(Machine& m, uint64_t tstates) {
    BeginRun(m);
    m.RunLimit = tstates;
    if (m.EmulationRunning.load(std::memory_order_relaxed)) {
        while (m.TotalTStates < tstates) {
            if (m.Attention.load(std::memory_order_relaxed)) [[unlikely]]
                AttentivePass<true>(m);
            else
                RunPlainPassesToEvent(m);
            if (!m.EmulationRunning.load(std::memory_order_relaxed)) break;
            if (m.cpu.IFF & HaltBit) SkipHaltedPasses(m, tstates);
        }
    }
    m.RunLimit = UINT64_MAX;
    CatchUpDevices(m);
    CountClock(m);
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
    DevicesSettled(m);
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
    RunUntil(m, std::numeric_limits<uint64_t>::max()); // until EmulationRunning is cleared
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
