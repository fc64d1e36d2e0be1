/*
 * Models the SD interface board: it maps a flash ROM and a banked RAM into two memory windows (the
 * SdIomem and SdCart functions), provides data, status and control registers, and passes data
 * bytes to two SdCard sockets. A basic board, a V21 board with more RAM banks and an LT board that
 * clocks SPI one bit per register read through socket 0 share the code. Socket changes from
 * another thread are queued under socketsMutex and applied by SdApplyPendingSockets, which each
 * register access calls first. With the SDLPT setting several registers and window ranges go to an
 * LPT bridge instead.
 */
#include "cards/sd_interface.h"

#include "core/image_loader.h"
#include "core/machine.h"

#include <thread>

namespace vokrel {

namespace {

enum class SdVariant { Basic, V21, LT };

// LT wins when both variants are set.
SdVariant VariantOf(const Settings& s) {
    if (s.SDinterfaceLT) return SdVariant::LT;
    return s.SDinterfaceV21 ? SdVariant::V21 : SdVariant::Basic;
}

uint8_t StatusBase(const Settings& s) {
    // The not-gamer bit is set unless GamerMode is on, and is rebuilt with status.
    return s.GamerMode ? 0 : SdStatusNotGamer;
}

// The ROM windows can address 64 KB; the flash ends at 40 KB and reads as erased beyond.
uint8_t FlashByte(const SdInterface& sd, uint32_t index) {
    return index < SdFlashSize ? sd.flash[index] : 0xFF;
}

// Data register: socket 0 answers while selected, socket 1 otherwise.
SdCard& DataCard(SdInterface& sd) {
    return sd.cards[0].selected ? sd.cards[0] : sd.cards[1];
}

void ApplySockets(Machine& m, const SdSocketRequest& request) {
    SdInterface& sd = m.sd;
    // Only sockets named in mask are re-attached; the other keeps its card.
    for (size_t i = 0; i < 2; ++i) {
        if (request.mask & (1u << i)) {
            SdCardAttach(m, sd.cards[i], request.paths[i], request.types[i], int32_t(i));
        }
    }
    // Status is rebuilt each time: config-applied goes up, no-card clears when either card is
    // attached, socket-0-empty clears when socket 0 holds a card, even one whose store failed to
    // open.
    sd.status =
        uint8_t(SdStatusSocket0Empty | SdStatusNoCard | SdStatusConfigApplied | StatusBase(m.settings));
    if (sd.cards[0].attached || sd.cards[1].attached) sd.status &= uint8_t(~SdStatusNoCard);
    if (!sd.cards[0].empty) sd.status &= uint8_t(~SdStatusSocket0Empty);
}

// LT: every read returns the board's state and the card's current data bit, then clocks one SPI
// bit: the guest's bit comes in from bit 15 of the address, the card's next bit moves up.
uint8_t LtRead(SdInterface& sd, uint16_t p) {
    SdCard& card = sd.cards[0];
    // Bit 7 always 1, the no-card bit in place, socket-0-empty moved down two bits, the not-gamer
    // bit, address bits 8..10 in bits 1..3, and in bit 0 the top bit of shiftOut, the card's
    // current output bit.
    const uint8_t result =
        uint8_t(0x80 | (sd.status & SdStatusNoCard) | ((sd.status & SdStatusSocket0Empty) >> 2) |
                (sd.status & SdStatusNotGamer) | (((p >> 8) & 7) << 1) | (sd.shiftOut >> 7));
    // Deselected, the output shifter clears so bit 0 reads 0; selected, the next bit moves into
    // bit 7.
    sd.shiftOut = card.selected ? uint8_t(sd.shiftOut << 1) : 0;
    // Worked: reads with address bit 15 set, set, then clear six times collect 0xC0; the first bit
    // is the most significant.
    sd.shiftIn = uint8_t((sd.shiftIn << 1) | (p >> 15));
    // Only after the eighth bit does the card get the byte, and its reply supplies the next eight
    // bits out; without select the count still runs but no exchange happens.
    if (++sd.bitCount == 8) {
        sd.bitCount = 0;
        if (card.selected) {
            SdCardExchange(card, sd.shiftIn);
            sd.shiftOut = card.reply;
        }
    }
    return result;
}

// LT control register: ROM bank in bits 4..6, RAM bank in bits 1..3, socket 0 select in bit 0.
void LtWrite(SdInterface& sd, uint8_t v) {
    SdCard& card = sd.cards[0];
    // romBank keeps bits 4..6 in place; ramBank moves bits 1..3 to bits 4..6 so that ramBank << 8
    // selects 4 KB pages.
    sd.romBank = v & 0x70;
    sd.ramBank = uint8_t((v & 0x0E) << 3);
    card.prevSelected = card.selected;
    card.selected = (v & 1) != 0;
    // A rising select restarts bit counting, so the next eight reads form a whole byte.
    if (card.selected && !card.prevSelected) sd.bitCount = 0;
}

} // namespace

void SdInterfaceCreate(Machine& m) {
    SdInterface& sd = m.sd;
    // Flash reads as erased until a ROM load fills it.
    sd.flash.fill(0xFF); // erased
    sd.ram.fill(0);
    sd.status = uint8_t(SdStatusSocket0Empty | SdStatusNoCard | StatusBase(m.settings));
    sd.autoRead = false;
    sd.shiftOut = 0;
    sd.shiftIn = 0;
    sd.bitCount = 0;
    for (SdCard& card : sd.cards) {
        // Both sockets start detached and deselected, and any queued socket request is dropped.
        SdCardDetach(card);
        card.selected = false;
        card.prevSelected = false;
        card.reply = 0xFF;
    }
    {
        std::lock_guard lock(sd.socketsMutex);
        sd.socketsRequest = {};
        sd.socketsPending.store(false, std::memory_order_relaxed);
    }
    if (m.settings.SDLPT) SD_InitLPT(m);
}

void SdInterfaceDestroy(Machine& m) {
    SdInterface& sd = m.sd;
    for (SdCard& card : sd.cards) SdCardDetach(card); // every completed write reaches the store
    {
        std::lock_guard lock(sd.socketsMutex);
        sd.socketsRequest = {};
        sd.socketsPending.store(false, std::memory_order_relaxed);
    }
    if (m.settings.SDLPT) LptBridgeShutdown(m);
}

void SdSocketsApply(Machine& m, const std::array<std::string, 2>& paths, const std::array<int32_t, 2>& types,
                    uint32_t mask) {
    // Apply at once when no emulation thread runs or when called on it; otherwise queue.
    const bool otherThreadRuns =
        m.emulationThread.joinable() && m.emulationThread.get_id() != std::this_thread::get_id();
    if (!otherThreadRuns) {
        ApplySockets(m, {paths, types, mask & 3});
        return;
    }
    SdInterface& sd = m.sd;
    std::lock_guard lock(sd.socketsMutex);
    // A change not yet taken up is merged: the later request wins for the sockets it names.
    for (size_t i = 0; i < 2; ++i) {
        if (mask & (1u << i)) {
            sd.socketsRequest.paths[i] = paths[i];
            sd.socketsRequest.types[i] = types[i];
        }
    }
    // Worked: a queued mask 1 then a call with mask 2 leave mask 3, socket 0 from the first call
    // and socket 1 from the second.
    sd.socketsRequest.mask |= mask & 3;
    sd.socketsPending.store(true, std::memory_order_relaxed);
    HandOver(m, HandOverSockets);
}

void SdSocketsApplySettings(Machine& m) {
    const Settings& s = m.settings;
    // A socket whose stored path is empty is left as it is rather than emptied.
    const uint32_t mask = (s.SDImage0.empty() ? 0u : 1u) | (s.SDImage1.empty() ? 0u : 2u);
    SdSocketsApply(m, {s.SDImage0, s.SDImage1}, {s.SDState0, s.SDState1}, mask);
}

void SdSocketsEmpty(Machine& m, uint32_t mask) {
    // Unlike SdSocketsApply this skips the queue and applies on the calling thread.
    ApplySockets(m, {{}, {SdSocketEmpty, SdSocketEmpty}, mask & 3});
}

void SdApplyPendingSockets(Machine& m) {
    SdInterface& sd = m.sd;
    // The flag is only an early exit; the request is taken and the flag cleared together under the
    // mutex.
    if (!sd.socketsPending.load(std::memory_order_relaxed)) return;
    SdSocketRequest request;
    {
        std::lock_guard lock(sd.socketsMutex);
        request = std::move(sd.socketsRequest);
        sd.socketsRequest = {};
        sd.socketsPending.store(false, std::memory_order_relaxed);
    }
    ApplySockets(m, request); // opens files and may show a box: outside the lock
}

uint8_t SdIomemRead(const Machine& m, uint16_t offset) {
    const SdInterface& sd = m.sd;
    // Offsets fold to 8 KB. The first 4 KB is flash paged by romBank << 8 (0x20 gives flash
    // 0x2000..0x2FFF); LT maps one 4 KB RAM page from ramBank, the others a 2 KB banked page, then
    // a fixed one.
    const uint32_t o = offset & 0x1FFF;
    if (o < 0x1000) return FlashByte(sd, uint32_t(sd.romBank) << 8 | o);
    if (m.settings.SDinterfaceLT) return sd.ram[uint32_t(sd.ramBank) << 8 | (o & 0x0FFF)];
    if (o < 0x1800) return sd.ram[uint32_t(sd.ramBank) << 8 | (o & 0x07FF)];
    return sd.ram[0x0800 | (o & 0x07FF)]; // the second 2 KB, whatever the bank
}

void SdIomemWrite(Machine& m, uint16_t offset, uint8_t value) {
    SdInterface& sd = m.sd;
    const uint32_t o = offset & 0x1FFF;
    if (o < 0x1000) return; // ROM
    if (m.settings.SDinterfaceLT) {
        sd.ram[uint32_t(sd.ramBank) << 8 | (o & 0x0FFF)] = value;
    } else if (o < 0x1800) {
        sd.ram[uint32_t(sd.ramBank) << 8 | (o & 0x07FF)] = value;
    } else {
        sd.ram[0x0800 | (o & 0x07FF)] = value;
    }
}

uint8_t SdCartRead(Machine& m, uint16_t address) {
    const Settings& s = m.settings;
    const SdInterface& sd = m.sd;
    const uint16_t o = address & 0x3FFF;
    // With SDLPT and UseCartMem the whole window goes to the bridge.
    if (s.SDLPT && s.UseCartMem) return LptBusRead(m, o);
    // 16 KB window: 8 KB of flash paged by romBank bits 5..7, RAM up to 0x3BFF, and the registers
    // in the top 1 KB.
    if (o < 0x2000) return FlashByte(sd, uint32_t(sd.romBank & 0xE0) << 8 | o);
    if (o < 0x3C00) return sd.ram[o & 0x1FFF];
    if (s.SDLPT) return LptBusRead(m, o);
    return SdRegisterRead(m, address);
}

uint8_t SdCartPeek(const Machine& m, uint16_t address) {
    const Settings& s = m.settings;
    const SdInterface& sd = m.sd;
    const uint16_t o = address & 0x3FFF;
    // Peeks have no side effects: bridge and register space read 0xFF, so no card is clocked.
    if (s.SDLPT && s.UseCartMem) return 0xFF;
    if (o < 0x2000) return FlashByte(sd, uint32_t(sd.romBank & 0xE0) << 8 | o);
    if (o < 0x3C00) return sd.ram[o & 0x1FFF];
    return 0xFF;
}

void SdCartWrite(Machine& m, uint16_t address, uint8_t value) {
    const Settings& s = m.settings;
    SdInterface& sd = m.sd;
    const uint16_t o = address & 0x3FFF;
    if (s.SDLPT && s.UseCartMem) {
        LptBusWrite(m, o, value);
        return;
    }
    if (o < 0x2000) return; // flash
    if (o < 0x3C00) {
        sd.ram[o & 0x1FFF] = value;
        return;
    }
    // Registers repeat every 4 bytes through the top 1 KB.
    const uint16_t reg = address & 3;
    // With SDLPT only register 2, the ROM bank, stays on the board.
    if (s.SDLPT && reg != 2) {
        LptBusWrite(m, o, value);
    } else if (reg == 3) {
        sd.autoRead = (value & 0x80) != 0; // in this mounting register 3 is no RAM bank latch
    } else {
        SdRegisterWrite(m, address, value);
    }
}

uint8_t SdRegisterRead(Machine& m, uint16_t port) {
    // A socket change queued by another thread lands here, between two register accesses.
    SdApplyPendingSockets(m);
    SdInterface& sd = m.sd;
    const Settings& s = m.settings;
    // The LT board decodes no register number: every read is a bit clock.
    if (VariantOf(s) == SdVariant::LT) return LtRead(sd, port);
    if (sd.autoRead) {
        // Auto-read: the read returns the reply and clocks the next byte out of the card.
        SdCard& card = DataCard(sd);
        // The value returned is the reply of the previous exchange; the new one waits for the next
        // read.
        const uint8_t reply = card.reply;
        SdCardExchange(card, 0xFF);
        return reply;
    }
    switch (port & 3) {
    case 0: return s.SDLPT ? LptBusRead(m, 0xFC00) : DataCard(sd).reply;
    case 1: return s.SDLPT ? LptBusRead(m, 0xFC01) : sd.status;
    // Registers 2 and 3 read as 0.
    default: return 0x00;
    }
}

void SdRegisterWrite(Machine& m, uint16_t port, uint8_t value) {
    SdApplyPendingSockets(m);
    SdInterface& sd = m.sd;
    const Settings& s = m.settings;
    const SdVariant variant = VariantOf(s);
    if (variant == SdVariant::LT) {
        LtWrite(sd, value);
        return;
    }
    switch (port & 3) {
    case 0: // data: both cards hear the byte; one that is not selected ignores it
        if (s.SDLPT) {
            LptBusWrite(m, 0xFC00, value);
        } else {
            SdCardExchange(sd.cards[0], value);
            SdCardExchange(sd.cards[1], value);
        }
        break;
    case 1: // control
        // prevSelected is set here so that the next data byte to a newly selected card sees the
        // edge and drops any half frame.
        for (SdCard& card : sd.cards) card.prevSelected = card.selected;
        sd.cards[0].selected = (value & 0x80) != 0;
        sd.cards[1].selected = (value & 0x40) != 0;
        // Writing bit 5 clears the config-applied bit that ApplySockets sets.
        if (value & 0x20) sd.status &= uint8_t(~SdStatusConfigApplied);
        sd.autoRead = (value & 0x08) != 0;
        if (s.SDLPT) LptBusWrite(m, 0xFC01, value);
        break;
    // Keeps bits 4..7: SdIomemRead pages 4 KB by them, SdCartRead uses only bits 5..7.
    case 2: sd.romBank = value & 0xF0; break;
    // Bits 3..5 on V21, bits 3..4 on the basic board; ramBank << 8 then steps in 2 KB pages.
    default: sd.ramBank = value & (variant == SdVariant::V21 ? 0x38 : 0x18); break;
    }
}

void SdCartRomLoad(Machine& m) {
    SdInterface& sd = m.sd;
    if (m.settings.CartROMfile.empty()) return;
    // At most SdFlashSize bytes go into the flash.
    LoadRomFile(m, sd.flash.data(), m.settings.CartROMfile, SdFlashSize);
    // On the LT board a new ROM also resets both banks, deselects socket 0 and restarts bit
    // counting.
    if (VariantOf(m.settings) == SdVariant::LT) {
        sd.romBank = 0;
        sd.ramBank = 0;
        sd.cards[0].selected = false;
        sd.cards[0].prevSelected = false;
        sd.bitCount = 0;
    }
}

void SdIomemRomLoad(Machine& m, int32_t slot) {
    LoadRomFile(m, m.sd.flash.data(), m.settings.SDiomemROM, SdIomemRomLimit);
    if (!SlotFitted(slot)) return;
    const int shift = 2 * slot;
    // Puts SdCardIdCode in this slot's two-bit field of port input 0x5A: slot 1 uses bits 2..3.
    m.PortInputs[0x5A] = uint8_t((m.PortInputs[0x5A] & ~(3 << shift)) | (SdCardIdCode << shift));
}

int32_t SdRomPage(const Machine& m) {
    // Bits 4..6 of romBank as a page number 0..7.
    return (m.sd.romBank >> 4) & 7;
}

} // namespace vokrel
