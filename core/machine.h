// The whole emulated machine: every piece of guest state, owned by one value. Operations on it
// are free functions taking the Machine (or the part they work on) first. A test builds as many
// machines as it likes; nothing here is global.
//
// Two threads touch a running machine: the emulation thread runs everything in the loop; the GUI
// thread queues keys for the keyboard matrix, writes the reset request, the colour switch and the debugger's
// controls, and reads what it displays. Those shared fields are relaxed atomics; everything else
// belongs to the emulation thread while it runs.
#pragma once

#include "cards/game_card.h"
#include "cards/mouse.h"
#include "cards/sd_interface.h"
#include "core/debugger_hook.h"
#include "core/key_queue.h"
#include "core/settings.h"
#include "cpu/z80.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "video/crtc.h"
#include "video/display.h"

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
    HandOverCalls = 1,   // RunOnEmulationThread
    HandOverSockets = 2, // SdSocketsApply from another thread
    HandOverKeys = 4,    // key steps for the matrix (key_queue.h)
};

struct Machine {
    // The emulation thread changes the settings under settingsMutex while it runs; other threads
    // read a copy taken under it (settings_change.h). The socket settings are the GUI thread's.
    Settings settings;
    std::mutex settingsMutex;
    std::string StartDirectory; // every relative file name is resolved against it
    Platform platform;

    Z80State cpu{};

    // Memory blocks (MemoryCreate clears the RAM and fills PageTable).
    std::array<uint8_t, 65536> MainRam{};
    std::array<uint8_t, 16384> VideoRam{};
    std::array<uint8_t, 16384> SysRom{};
    std::array<uint8_t, 8192> ExtRom{};
    std::array<uint8_t, 16384> CartRom{};
    std::array<uint8_t, 16384> SpectrumRom{};
    std::array<uint8_t, 8192> SpectrumScreen{};
    std::array<uint8_t*, PageIdCount> PageTable{};

    // Port arrays and the registers behind the special ports.
    std::array<uint8_t, 256> PortInputs{};
    std::array<uint8_t, 256> PortLatches{};
    uint8_t BorderColour = 0;
    std::array<uint8_t, 4> PaletteRegisters{};
    std::array<uint8_t, 32> CrtcRegisters{};

    // Machine flags. The loop alone drives the plain ones.
    std::atomic<bool> EmulationRunning{false};
    std::atomic<bool> ResetRequested{false};
    // Work other threads hand to the emulation thread (HandOver bits), taken at the top of the
    // next pass; while there is none a pass costs one relaxed load for all of it.
    std::atomic<uint32_t> HandOvers{0};
    std::atomic<bool> MonoDisplay{false};
    std::atomic<int32_t> ClockCounter{0};
    bool InterruptPending = false;
    bool SpectrumToggle = false;
    bool SpectrumActive = false;
    bool SpectrumTrap = false;
    bool InterruptLevel = false;

    // Keyboard matrix: one byte per row, a cleared bit is a pressed key. Written by the emulation
    // thread from the key queue a bit at a time, read by the guest through port 0x58 and by other
    // threads that show it.
    std::array<std::atomic<uint8_t>, 16> KeyboardMatrix;
    KeyQueue keyQueue;

    // Loop state of the emulation thread.
    int32_t FrameTStates = 0; // T-states since the last frame end, or since the last pacing without one
    int64_t FrameStart = 0;
    int32_t PacingError = 0;
    int64_t CounterFrequency = 1;
    std::atomic<bool> Pacing{true};     // pace to real time (tools and warp run unpaced)
    uint64_t TotalTStates = 0;          // guest time since EmulationStart
    uint64_t FramesCompleted = 0;       // frame ends since EmulationStart
    std::atomic<uint64_t> GuestTime{0}; // TotalTStates as of the last pacing, for other threads

    // The raster generator, the tone generator, the mouse and the GameCard's chip run behind the
    // CPU (device_time.h): DevicesAt is the guest time the first three have reached, MouseAt the
    // mouse's (never behind DevicesAt), and the event times the earliest guest time at which they
    // may do something the loop must see (0: at the end of the next instruction); DeviceEventAt is
    // the earlier of the two. None of these is part of a snapshot: a saved machine is caught up.
    uint64_t DevicesAt = 0;
    uint64_t MouseAt = 0;
    uint64_t DeviceEventAt = 0;
    uint64_t PictureSoundEventAt = 0; // raster generator and sound
    uint64_t MouseEventAt = 0;
    // Frame ends since anything the picture is drawn from last changed (counted up to 3). From the
    // third on every frame draws what the last one drew, and the raster generator leaves the frame
    // buffer alone (CrtcState::SkipDrawing).
    uint32_t SteadyFrames = 0;

    DebuggerState debugger;
    CrtcState crtc;
    DisplayState display;
    SoundState sound;
    SdInterface sd;
    GameCard gameCard;
    MouseState mouse;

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

} // namespace vokrel
