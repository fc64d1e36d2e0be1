// The guest's state: everything the emulated machine is at one moment between two instructions,
// as plain data. The CPU, every memory block, the ports and the registers behind them, the
// keyboard matrix, the raster generator and its picture, the tone generator, the cards and the
// loop's counters of guest time. Two guest states compare field by field and copy as values; a
// snapshot is a guest state in a file (with the little of the runtime a file keeps, snapshot.h).
//
// Owned by the emulation thread while it runs. Other threads touch only the Relaxed fields: the
// GUI thread writes the colour switch (MonoDisplay) and the debugger the clock counter, and they
// read the keyboard matrix and the counters they display. The host resources that live inside a
// part (the SD cards' stores, the sound ring, the SD board's hand-over from the GUI thread) are
// HostOnly: a copy of the guest state leaves them with their machine (state_fields.h).
//
// Every part lists its fields beside them (state_fields.h); a new field goes into its part's
// list, in the place it takes in a snapshot, and the state-list tests fail until it is there.
#pragma once

#include "cards/game_card.h"
#include "cards/mouse.h"
#include "cards/sd_interface.h"
#include "core/state_fields.h"
#include "cpu/z80_state.h"
#include "sound/sound.h"
#include "video/crtc.h"
#include "video/display.h"

#include <array>
#include <cstdint>

namespace vokrel {

struct GuestState {
    Z80State cpu{};

    // Memory blocks: RAM, and the ROM images loaded at reset.
    std::array<uint8_t, 65536> MainRam{};
    std::array<uint8_t, 16384> VideoRam{};
    std::array<uint8_t, 16384> SysRom{};
    std::array<uint8_t, 8192> ExtRom{};
    std::array<uint8_t, 16384> CartRom{};
    std::array<uint8_t, 16384> SpectrumRom{};
    std::array<uint8_t, 8192> SpectrumScreen{};

    // Port arrays and the registers behind the special ports.
    std::array<uint8_t, 256> PortInputs{};
    std::array<uint8_t, 256> PortLatches{};
    uint8_t BorderColour = 0;
    std::array<uint8_t, 4> PaletteRegisters{};
    std::array<uint8_t, 32> CrtcRegisters{};
    // Keyboard matrix: one byte per row, a cleared bit is a pressed key. Written by the emulation
    // thread from the key queue a bit at a time, read by the guest through port 0x58 and by other
    // threads that show it.
    std::array<Relaxed<uint8_t>, 16> KeyboardMatrix;
    Relaxed<bool> MonoDisplay; // the colour switch, which the guest reads
    bool InterruptPending = false;
    bool SpectrumToggle = false;
    bool SpectrumActive = false;
    bool SpectrumTrap = false;
    bool InterruptLevel = false;

    // Guest time, as the loop counts it.
    Relaxed<int32_t> ClockCounter; // the debugger's clock: runs until it wraps negative
    int32_t FrameTStates = 0;      // T-states since the last frame end, or since the last pacing without one
    uint64_t TotalTStates = 0;     // guest time since EmulationStart
    uint64_t FramesCompleted = 0;  // frame ends since EmulationStart

    CrtcState crtc;
    DisplayState display;
    SoundState sound;
    SdInterface sd;
    GameCard gameCard;
    MouseState mouse;

    // The field lists, in snapshot order: the memory, the ports, the loop's counters (in two
    // groups, around the pacing figure a snapshot keeps between them), then the parts.
    template <class V, class... S> static void MemoryFields(V& v, S&... s) {
        v.Loaded("SysRom", s.SysRom...);
        v.Loaded("ExtRom", s.ExtRom...);
        v.Loaded("CartRom", s.CartRom...);
        v.Loaded("SpectrumRom", s.SpectrumRom...);
        v("MainRam", s.MainRam...);
        v("VideoRam", s.VideoRam...);
        v("SpectrumScreen", s.SpectrumScreen...);
    }
    template <class V, class... S> static void PortFields(V& v, S&... s) {
        v("PortInputs", s.PortInputs...);
        v("PortLatches", s.PortLatches...);
        v("BorderColour", s.BorderColour...);
        v("PaletteRegisters", s.PaletteRegisters...);
        v("CrtcRegisters", s.CrtcRegisters...);
        v("KeyboardMatrix", s.KeyboardMatrix...);
        v("MonoDisplay", s.MonoDisplay...);
        v("InterruptPending", s.InterruptPending...);
        v("SpectrumToggle", s.SpectrumToggle...);
        v("SpectrumActive", s.SpectrumActive...);
        v("SpectrumTrap", s.SpectrumTrap...);
        v("InterruptLevel", s.InterruptLevel...);
    }
    template <class V, class... S> static void ClockFields(V& v, S&... s) {
        v("ClockCounter", s.ClockCounter...);
        v("FrameTStates", s.FrameTStates...);
    }
    template <class V, class... S> static void TimeFields(V& v, S&... s) {
        v("TotalTStates", s.TotalTStates...);
        v("FramesCompleted", s.FramesCompleted...);
    }
    template <class V, class... S> static void Fields(V& v, S&... s) {
        v("cpu", s.cpu...);
        MemoryFields(v, s...);
        PortFields(v, s...);
        ClockFields(v, s...);
        TimeFields(v, s...);
        v("crtc", s.crtc...);
        v("display", s.display...);
        v("sound", s.sound...);
        v("sd", s.sd...);
        v("gameCard", s.gameCard...);
        v("mouse", s.mouse...);
    }
};

} // namespace vokrel
