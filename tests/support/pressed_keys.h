// The guest keyboard positions held down in a machine's matrix, for tests of key mappings.
#pragma once

#include "core/machine.h"

#include <cstdint>
#include <set>
#include <utility>

namespace vokrel::test {

using Position = std::pair<int, int>; // row, bit

inline std::set<Position> Pressed(const Machine& m) {
    std::set<Position> pressed;
    for (int row = 0; row < 16; ++row) {
        const uint8_t bits = m.KeyboardMatrix[row].load();
        for (int bit = 0; bit < 8; ++bit) {
            if (!(bits & (1 << bit))) pressed.insert({row, bit});
        }
    }
    return pressed;
}

} // namespace vokrel::test
