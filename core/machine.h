// The whole emulated machine, owned by one value: the guest's state (guest_state.h), which is
// plain data, and the runtime around it: the settings, the platform the machine talks to, the
// emulation thread and the work handed to it, pacing, the devices' catch-up bookkeeping and the
// debugger. Operations on it are free functions taking the Machine (or the part they work on)
// first. A test builds as many machines as it likes; nothing here is global.
//
// Two threads touch a running machine: the emulation thread runs everything in the loop and owns
// the guest state and the loop's runtime; the GUI thread queues keys and other work, writes the
// reset request, the colour switch, the pacing switch and the debugger's controls, and reads what
// it displays. Those shared fields are relaxed atomics (or handed over under a lock); everything
// else belongs to the emulation thread while it runs.
#pragma once

#include "core/debugger_hook.h"
#include "core/guest_state.h"
#include "core/key_queue.h"
#include "core/settings.h"
#include "cpu/z80.h"
#include "platform/platform.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vokrel {

// Number of a guest memory block, as PageOf gives it.
enum PageId : uint8_t {
    PageAny = 0, // never produced by PageOf; "any block" as a breakpoint filter
    RAM_U0 = 1,
    RAM_U1 = 2,
    RAM_U2 = 3,
    RAM_U3 = 4,
    RAM_VID = 5,
    SYSROM = 6,
    EXTROM = 7,
    CARTROM = 8,
    IOMEM0 = 9,
    IOMEM1 = 10,
    IOMEM2 = 11,
    IOMEM3 = 12,
};
constexpr int PageIdCount = 13;

enum HandOver : uint32_t {
    HandOverCalls = 1,    // RunOnEmulationThread
    HandOverSockets = 2,  // SdSocketsApply from another thread
    HandOverKeys = 4,     // key steps for the matrix (key_queue.h)
    HandOverDebugger = 8, // breakpoints, watchpoints, a trace: DebuggerRearm
    HandOverRewind = 16,  // a second of guest time has passed: keep a snapshot (rewind.h)
};

enum AttentionBit : uint32_t {
    AttentionRequest = 1,
    AttentionGuest = 2,
};

struct RewindState;

struct Machine : GuestState {
    // The emulation thread changes the settings under settingsMutex while it runs; other threads
    // read a copy taken under it (settings_change.h). The socket settings are the GUI thread's.
    Settings settings;
    std::mutex settingsMutex;
    std::string StartDirectory; // every relative file name is resolved against it
    Platform platform;

    // The host addresses of the memory blocks (MemoryCreate fills it, ReadTable and WriteTable).
    std::array<uint8_t*, PageIdCount> PageTable{};
    // For each value of the paging latch and each page, the RAM or system ROM block the page reads
    // from, as the host address the block's first byte would have were the block to start at guest
    // address 0 (so that adding the guest address gives the byte's), or 0 where a read takes the
    // long way (memory.h).
    std::array<std::array<uintptr_t, 4>, 256> ReadTable{};
    // Likewise the user RAM block each page writes to, or 0 (video RAM, ROM, the windows).
    std::array<std::array<uintptr_t, 4>, 256> WriteTable{};

    // Controls other threads set for the emulation thread.
    std::atomic<bool> EmulationRunning{false};
    std::atomic<bool> ResetRequested{false}; // RequestReset sets it
    // Work other threads hand to the emulation thread (HandOver bits, HandOver sets them), taken
    // at the top of the next pass that looks at the attention word.
    std::atomic<uint32_t> HandOvers{0};
    // Attention bits: while none is set, a pass of the loop runs the instruction and counts its
    // time, and looks at nothing else; the loop looks at the word after each device event (at
    // least every DeviceCatchUpLimit, 10 ms, of guest time) and each pass that looked at it.
    // AttentionRequest is raised (with release order) by whatever asks the emulation thread for
    // something: a reset, a hand-over, the debugger's stop; AttentionGuest by the emulation thread
    // while the guest needs more than that: an interrupt request outstanding, Spectrum mode or its
    // switch, the debugger armed or stopped (raising it makes the instruction under way an event,
    // so the next pass looks). Every pass that finds a bit set looks at all of it.
    std::atomic<uint32_t> Attention{0};
    KeyQueue keyQueue;

    // Pacing to real time, the emulation thread's. The carried error goes into a snapshot with
    // the guest state, so that a restored run paces as the saved one would have.
    int64_t FrameStart = 0;
    int32_t PacingError = 0;
    int64_t CounterFrequency = 1;
    std::atomic<bool> Pacing{true};     // pace to real time (tools and warp run unpaced)
    std::atomic<uint64_t> GuestTime{0}; // TotalTStates as of the last pacing, for other threads

    // The raster generator, the tone generator, the mouse and the GameCard's chip run behind the
    // CPU (device_time.h): DevicesAt is the guest time the first three have reached, MouseAt the
    // mouse's (never behind DevicesAt), and the event times the earliest guest time at which they
    // may do something the loop must see (0: at the end of the next instruction); DeviceEventAt is
    // the earliest of the two and of RunLimit, where the running loop stops. None of these is part
    // of the guest state: a saved machine is caught up.
    uint64_t DevicesAt = 0;
    uint64_t MouseAt = 0;
    uint64_t DeviceEventAt = 0;
    uint64_t RunLimit = UINT64_MAX;
    uint64_t PictureSoundEventAt = 0; // raster generator and sound
    uint64_t MouseEventAt = 0;
    // The guest time ClockCounter has counted up to. The counter is brought up to date at device
    // events, by every pass that looks at everything and at the end of every synchronous run; the
    // instruction that wraps it negative is an event, so that it stops where counting instruction
    // by instruction would stop it.
    uint64_t ClockCountedTo = 0;
    // Frame ends since anything the picture is drawn from but video RAM last changed (counted up
    // to 3). From the third on every frame repeats the last one's timing and draws what it drew,
    // but for the video RAM written since: the raster generator draws only those characters
    // (CrtcState::SkipUnchanged), or leaves the frame buffer alone (CrtcState::SkipDrawing) when
    // no video RAM was written in the last frame or this one.
    uint32_t SteadyFrames = 0;
    bool VideoRamWritten = false; // in this frame
    // For each 64 bytes of video RAM (the characters of one run), the frame (FramesCompleted) of
    // the last guest write into them.
    std::array<uint64_t, 256> VideoRamWrittenInFrame{};
    CrtcVideoReads CrtcReads; // what the raster generator reads next (crtc.h)

    DebuggerState debugger;

    // Snapshots of the last minute for stepping back (rewind.h); null unless the program keeps them.
    RewindState* rewind = nullptr;

    // Work queued by RunOnEmulationThread.
    struct {
        std::mutex mutex;
        std::vector<std::function<void(Machine&)>> work;
    } calls;

    std::thread emulationThread;

    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
};

// Any thread: the emulation thread looks at everything at the top of its next pass. What the
// caller wrote before is seen there (the raise is a release, the pass's take an acquire).
inline void RequestAttention(Machine& m) {
    m.Attention.fetch_or(AttentionRequest, std::memory_order_release);
}

// Any thread: `work` (HandOver bits) is taken at the top of the emulation thread's next pass.
inline void HandOver(Machine& m, uint32_t work) {
    m.HandOvers.fetch_or(work, std::memory_order_relaxed);
    RequestAttention(m);
}

// Any thread: the machine is reset at the top of the emulation thread's next pass.
inline void RequestReset(Machine& m) {
    m.ResetRequested.store(true, std::memory_order_relaxed);
    RequestAttention(m);
}

// The emulation thread: the guest needs the long pass from the next one on (the pass that finds
// the reason gone lowers the bit again). The instruction under way is an event, after which the
// loop looks at the attention word.
inline void RaiseGuestAttention(Machine& m) {
    if (!(m.Attention.load(std::memory_order_relaxed) & AttentionGuest)) {
        m.Attention.fetch_or(AttentionGuest, std::memory_order_relaxed);
        m.DeviceEventAt = 0;
    }
}

} // namespace vokrel
