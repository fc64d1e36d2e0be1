// The guest keyboard positions held down in a machine's matrix, for tests of key mappings, and a
// guest that scans its keyboard as the firmware does, so that queued keys reach the matrix.
#pragma once

#include "core/emulation.h"
#include "core/key_queue.h"
#include "core/machine.h"
#include "core/ports.h"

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

// One scan of the guest keyboard 20 ms after the last: rows 0..8 read through port 0x58.
inline void Scan(Machine& m) {
    m.TotalTStates += TStatesPerSecond / 50;
    for (uint8_t row = 0; row < 9; ++row) {
        m.PortLatches[3] = row;
        ReadPort(m, 0x58);
    }
}

// Takes the queued key steps and scans until the last of them has been seen.
inline void Settle(Machine& m) {
    TakeKeySteps(m);
    while (m.keyQueue.waiting) Scan(m);
}

} // namespace vokrel::test
