// Placeholder until the GameCard lands.
#pragma once

#include <cstdint>

namespace vokrel {

struct Machine;

struct GameCard {};

inline void GameCardCreate(Machine&) {}
inline void GameCardDestroy(Machine&) {}
inline void GameCardReset(Machine&) {}
inline uint8_t GameCardIomemRead(Machine&, uint16_t) { return 0; }
inline uint8_t GameCardPortRead(Machine&, uint16_t) { return 0; }
inline void GameCardPortWrite(Machine&, uint16_t, uint8_t) {}
// Advances the sound chip by one T-state and returns its output level.
inline uint8_t GameCardSoundSample(Machine&) { return 0; }

} // namespace vokrel
