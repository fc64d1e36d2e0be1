// The SD interface board: a 40 KB flash, 32 KB of RAM and two SD-card sockets driven over SPI.
// The guest sees one board state through two mountings: an expansion slot (an 8 KB I/O-memory
// window with a banked ROM half and a RAM half, and 16 ports of registers) and the cartridge page
// (8 KB banked flash, 7 KB RAM and a 1 KB register window). Three register sets exist: the basic
// one, V2.1 (a wider RAM bank field) and LT (one control register, SPI shifted a bit per read).
// With SDLPT the register traffic goes to a real board on the parallel port instead.
//
// Socket changes come from the GUI thread; the cards belong to the emulation thread. A change is
// left in a pending slot and taken up by the emulation thread at its next pass or register access
// (SdApplyPendingSockets), so it never overlaps a card exchange and the SPI path takes no lock.
#pragma once

#include "cards/lpt_bridge.h"
#include "cards/sd_card.h"
#include "core/state_fields.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vokrel {

struct Machine;

constexpr uint32_t SdFlashSize = 40960;
constexpr uint32_t SdRamSize = 32768;
constexpr uint32_t SdIomemRomLimit = 32768;

// Status byte bits.
constexpr uint8_t SdStatusSocket0Empty = 0x80;
constexpr uint8_t SdStatusNoCard = 0x40;
constexpr uint8_t SdStatusConfigApplied = 0x20; // cleared by the guest through control bit 5
constexpr uint8_t SdStatusNotGamer = 0x10;

// Code of the board in its slot's pair of bits of PortInputs[0x5A].
constexpr uint8_t SdCardIdCode = 2;

struct SdSocketRequest {
    std::array<std::string, 2> paths;
    std::array<int32_t, 2> types{};
    uint32_t mask = 0;
};

// What backs a socket: its stored form and type.
struct SdStore {
    int32_t socket;
    std::string path;
    int32_t type;
    bool operator==(const SdStore&) const = default;
};

// The board's side of the host: the real board on the parallel port, socket changes on their way
// from the GUI thread, and the stores this machine chose for its snapshots. A copy of the guest's
// state leaves it where it is.
struct SdHostSide {
    LptBridge lpt;
    // A socket change waiting for the emulation thread.
    std::atomic<bool> socketsPending{false};
    std::mutex socketsMutex;
    SdSocketRequest socketsRequest;
    // The stores in the sockets whenever this machine saved a snapshot: chosen by the user then,
    // so that a restore may open them again.
    std::vector<SdStore> savedStores;
};

struct SdInterface : HostOnly<SdHostSide> {
    std::array<uint8_t, SdFlashSize> flash{};
    std::array<uint8_t, SdRamSize> ram{};
    uint8_t romBank = 0; // kept across emulation starts, like ramBank
    uint8_t ramBank = 0;
    uint8_t status = 0;
    bool autoRead = false; // basic and V2.1: every register read clocks the next SPI byte
    uint8_t shiftOut = 0;  // LT: the card's reply, shifted out most significant bit first
    uint8_t shiftIn = 0;   // LT: bits from the guest
    uint8_t bitCount = 0;  // LT: bits since the last byte boundary
    std::array<SdCard, 2> cards;

    // Every field, in snapshot order (core/state_fields.h).
    template <class V, class... S> static void Fields(V& v, S&... s) {
        v.Host("host", Host(s)...);
        v.Loaded("flash", s.flash...);
        v("ram", s.ram...);
        v("romBank", s.romBank...);
        v("ramBank", s.ramBank...);
        v("status", s.status...);
        v("shiftOut", s.shiftOut...);
        v("shiftIn", s.shiftIn...);
        v("bitCount", s.bitCount...);
        v("autoRead", s.autoRead...);
        v("cards", s.cards...);
    }
    static const SdHostSide& Host(const SdInterface& s) { return s; }
    static SdHostSide& Host(SdInterface& s) { return s; }
};

void SdInterfaceCreate(Machine& m);
void SdInterfaceDestroy(Machine& m);

// Attaches or detaches the sockets whose bit is set in `mask` (bit 0 socket 0) and recomputes the
// status byte, setting its configuration-applied bit even when the mask is 0. Called from the GUI
// thread while the emulation thread runs, the change is handed over and applied there; called
// with no emulation thread running (or from that thread) it is applied at once.
void SdSocketsApply(Machine& m, const std::array<std::string, 2>& paths, const std::array<int32_t, 2>& types,
                    uint32_t mask);

// SdSocketsApply with the socket settings (SDImage0/1, SDState0/1), every socket with a path set:
// what the program does once after the emulation has started.
void SdSocketsApplySettings(Machine& m);

// Empties the sockets in `mask` at once, as SdSocketsApply applies an empty socket, without
// handing anything over: on the emulation thread, or while it is not running or held.
void SdSocketsEmpty(Machine& m, uint32_t mask);

// Takes up a pending socket change on the emulation thread; costs one relaxed load when there is
// none. The loop calls it when a change is handed over (HandOverSockets), so that it takes effect
// while the guest leaves the board alone; the board calls it before each register access too, for
// callers that drive the registers without the loop.
void SdApplyPendingSockets(Machine& m);

// The slot window, offset 0x0000..0x1FFF.
uint8_t SdIomemRead(const Machine& m, uint16_t offset);
void SdIomemWrite(Machine& m, uint16_t offset, uint8_t value);

// The cartridge page, full guest address.
uint8_t SdCartRead(Machine& m, uint16_t address);
// The cartridge page as a look without side effects: flash and RAM as read, the register window
// and everything a real board on the parallel port would answer as 0xFF.
uint8_t SdCartPeek(const Machine& m, uint16_t address);
void SdCartWrite(Machine& m, uint16_t address, uint8_t value);

// A register access: a slot port (full 16-bit port address) or an address of the cartridge's
// register window.
uint8_t SdRegisterRead(Machine& m, uint16_t port);
void SdRegisterWrite(Machine& m, uint16_t port, uint8_t value);

// Reset steps.
void SdCartRomLoad(Machine& m);
void SdIomemRomLoad(Machine& m, int32_t slot);

// The ROM page of the I/O-memory window, bits 4..6 of the ROM bank latch (the debugger's
// breakpoint filter reads it).
int32_t SdRomPage(const Machine& m);

} // namespace vokrel
