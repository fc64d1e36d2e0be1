// The GameCard: a 64 KB ROM seen through its slot's 8 KB I/O-memory window in eight banks, an
// SN76489-style sound chip, an identification register, and the guest's side of a PS/2 port whose
// far end is the emulated mouse (mouse.h). GameCard owns the ROM, the bank and sound switches,
// the guest's drive of the two PS/2 lines and the sound chip.
//
// The slot's sixteen ports are the card's registers (register = port AND 0x0F): 0 the sound chip,
// 2 identification, 3 the PS/2 lines, 15 bank and sound switch; the others read 0xFF.
#pragma once

#include "cards/sound_chip.h"

#include <array>
#include <concepts>
#include <cstdint>

namespace vokrel {

struct Machine;

constexpr uint32_t GameCardRomSize = 65536;
constexpr int32_t GameCardBankBits = 13; // 8 KB banks

struct GameCard {
    std::array<uint8_t, GameCardRomSize> rom{};
    int32_t romBank = 0;       // 0..7, the bank the slot window shows
    bool soundEnabled = false; // the chip runs and sounds only while set
    bool hostClock = true;     // the guest's drive of the PS/2 clock line: true = released (high)
    bool hostData = true;      // the guest's drive of the PS/2 data line: true = released (high)
    SoundChip chip;

    // Every field, in snapshot order (core/state_fields.h).
    template <class V, class... S> static void Fields(V& v, S&... s) {
        v.Loaded("rom", s.rom...);
        v("romBank", s.romBank...);
        v("soundEnabled", s.soundEnabled...);
        v("hostClock", s.hostClock...);
        v("hostData", s.hostData...);
        v("chip", s.chip...);
    }
    bool operator==(const GameCard&) const = default;
};

void GameCardCreate(Machine& m);
void GameCardDestroy(Machine& m);
// Reloads the ROM image and returns the card to bank 7 with the chip silent and both PS/2 lines
// released. The chip's registers and counters keep their values.
void GameCardReset(Machine& m);

uint8_t GameCardIomemRead(const Machine& m, uint16_t offset);
uint8_t GameCardPortRead(Machine& m, uint16_t port);
void GameCardPortWrite(Machine& m, uint16_t port, uint8_t value);

// One T-state of the sound chip: the prescaler counts, and every sixteenth tick the chip steps.
// Returns the chip's output level, 0..100; 0 without advancing while the sound is off.
inline uint8_t GameCardSoundTick(GameCard& card) {
    if (!card.soundEnabled) return 0;
    if (++card.chip.prescaler >= SoundChipPrescale) {
        card.chip.prescaler = 0;
        SoundChipStep(card.chip);
    }
    return card.chip.output;
}

// Steps the chip for `ticks` T-states that cross at least one prescaler boundary.
uint8_t GameCardSoundAdvanceSteps(GameCard& card, int32_t ticks);

// `ticks` T-states of the sound chip at once: the same as GameCardSoundTick called `ticks` times,
// returning the level after the last of them (the current level for 0 ticks). The sound generator
// can take the T-states between two of its samples in one call.
inline uint8_t GameCardSoundAdvance(GameCard& card, int32_t ticks) {
    if (!card.soundEnabled) return 0;
    if (ticks <= 0) return card.chip.output;
    if (ticks < SoundChipPrescale - card.chip.prescaler) {
        card.chip.prescaler += ticks;
        return card.chip.output;
    }
    return GameCardSoundAdvanceSteps(card, ticks);
}

// Advances the sound chip by one T-state and returns its output level. The sound generator calls
// it for every T-state; it is a template only so that it can be defined here, before Machine is
// complete, and be inlined into that loop. It takes nothing but the Machine.
template <std::same_as<Machine> M> uint8_t GameCardSoundSample(M& m) {
    return GameCardSoundTick(m.gameCard);
}

} // namespace vokrel
