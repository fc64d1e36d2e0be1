// How guest memory and port traffic reaches the cards in the four expansion slots. The memory
// map and the port map call these and nothing else of the cards, so every card plugs in here.
//
// Each slot n owns the 8 KB I/O-memory window of page IOMEM0 + n and the 16 ports
// 0x10 + 16n .. 0x1F + 16n. When both cards name one slot the SD interface answers memory and
// the GameCard has the last word on ports (a reset never leaves them sharing a slot).
#pragma once

#include "cards/game_card.h"
#include "cards/sd_interface.h"
#include "core/machine.h"

namespace vokrel {

// Reading a window has no side effects: the cards answer from their ROM and RAM.
inline uint8_t SlotIomemRead(const Machine& m, int32_t slot, uint16_t offset) {
    if (slot == m.settings.SDslotnum) return SdIomemRead(m, offset);
    if (slot == m.settings.GameCardSlot) return GameCardIomemRead(m, offset);
    return 0;
}

// The GameCard's window is read-only; writes into it or into an empty slot are dropped.
inline void SlotIomemWrite(Machine& m, int32_t slot, uint16_t offset, uint8_t value) {
    if (slot == m.settings.SDslotnum) SdIomemWrite(m, offset, value);
}

inline uint8_t SlotPortRead(Machine& m, int32_t slot, uint16_t port) {
    uint8_t result = 0;
    if (slot == m.settings.SDslotnum) result = SdRegisterRead(m, port);
    if (slot == m.settings.GameCardSlot) result = GameCardPortRead(m, port);
    return result;
}

inline void SlotPortWrite(Machine& m, int32_t slot, uint16_t port, uint8_t value) {
    if (slot == m.settings.SDslotnum) SdRegisterWrite(m, port, value);
    if (slot == m.settings.GameCardSlot) GameCardPortWrite(m, port, value);
}

} // namespace vokrel
