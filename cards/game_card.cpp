/*
 * Implements the card's reset, its ROM window and its register ports, plus the multi-tick sound
 * advance. Port reads and writes pick a register by the low four bits of the port. A
 * control-register write sets the bank and the sound switch together and recomputes the chip's
 * output level. Reset reloads the ROM image from the settings.
 */
#include "cards/game_card.h"

#include "core/image_loader.h"
#include "core/machine.h"

namespace vokrel {

namespace {

constexpr int32_t SoundRegister = 0;
constexpr int32_t IdentificationRegister = 2;
constexpr int32_t Ps2Register = 3;
constexpr int32_t ControlRegister = 15;

constexpr uint8_t Ps2ClockBit = 0x08;
constexpr uint8_t Ps2DataBit = 0x04;

// Bit 7 of the identification and PS/2 registers reports the card's mode switch.
uint8_t ModeBit(const Machine& m) {
    return m.settings.GameCardMode ? 0x80 : 0x00;
}

} // namespace

void GameCardCreate(Machine& m) {
    m.gameCard.soundEnabled = false;
    m.gameCard.chip.output = SoundChipMix(m.gameCard.chip);
}

// The ROM lives inside the Machine; there is nothing to release.
void GameCardDestroy(Machine&) {}

void GameCardReset(Machine& m) {
    GameCard& card = m.gameCard;
    LoadRomFile(m, card.rom.data(), m.settings.GameCardROM, GameCardRomSize);
    card.romBank = 7;
    card.soundEnabled = false;
    card.hostClock = true;
    card.hostData = true;
    card.chip.prescaler = 0;
}

uint8_t GameCardIomemRead(const Machine& m, uint16_t offset) {
    const GameCard& card = m.gameCard;
    // Bank number over the low 13 offset bits: bank 7 and offset 0x2005 give 0xE000 | 0x0005 =
    // 0xE005. Bank is at most 7, so the index stays inside the 64 KB ROM.
    return card.rom[uint32_t(card.romBank) << GameCardBankBits | (offset & 0x1FFF)];
}

uint8_t GameCardPortRead(Machine& m, uint16_t port) {
    switch (port & 0x0F) {
    case IdentificationRegister: return ModeBit(m) | 0x1F;
    case Ps2Register: {
        // Each line is high only while both ends release it.
        const bool clock = m.gameCard.hostClock && m.mouse.devClock;
        const bool data = m.gameCard.hostData && m.mouse.devData;
        // Bits 4, 1 and 0 always read as 1; only bit 7 and the two line bits vary.
        return ModeBit(m) | 0x10 | (clock ? Ps2ClockBit : 0) | (data ? Ps2DataBit : 0) | 0x03;
    }
    default: return 0xFF;
    }
}

void GameCardPortWrite(Machine& m, uint16_t port, uint8_t value) {
    GameCard& card = m.gameCard;
    switch (port & 0x0F) {
    case SoundRegister: SoundChipWrite(card.chip, value); break;
    case Ps2Register:
        card.hostClock = value & Ps2ClockBit;
        card.hostData = value & Ps2DataBit;
        break;
    case ControlRegister:
        // One write sets both switches: bits 0..2 choose the bank and bit 3 turns the sound on or
        // off.
        card.romBank = value & 7;
        card.soundEnabled = value & 0x08;
        card.chip.output = SoundChipMix(card.chip);
        break;
    default: break;
    }
}

uint8_t GameCardSoundAdvanceSteps(GameCard& card, int32_t ticks) {
    // Summed in 64 bits so a large tick count cannot overflow. The prescaler keeps the remainder
    // and the chip takes the whole steps: prescaler 10 plus 40 ticks gives 50, so 3 steps with
    // prescaler 2 left.
    const int64_t total = int64_t(card.chip.prescaler) + ticks;
    card.chip.prescaler = int32_t(total % SoundChipPrescale);
    SoundChipAdvance(card.chip, total / SoundChipPrescale);
    return card.chip.output;
}

} // namespace vokrel
