// A PS/2 host controller written from the protocol, for tests: it drives the clock and data lines
// through GameCard register 3 as a guest would, advances the mouse tick by tick, and records every
// frame bit by bit so that tests can check framing, parity and timing.
#pragma once

#include "core/machine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vokrel::test {

// One device-to-host frame as sampled while the clock was low: start, eight data bits least
// significant first, parity, stop.
struct Ps2Frame {
    std::array<int, 11> bits{};
    uint64_t firstFallAt = 0;          // tick of the first falling edge
    std::array<uint64_t, 11> fallAt{}; // tick of each falling edge
    uint8_t Data() const;
    bool WellFormed() const; // start 0, odd parity, stop 1
};

// What the device did with a host-to-device frame.
struct Ps2SendResult {
    bool clocked = false;          // the device clocked all ten bits in
    bool acknowledged = false;     // data held low through the eleventh clock pulse
    bool releasedAfterAck = false; // data high again after that pulse
};

class Ps2TestHost {
public:
    Ps2TestHost(Machine& m, uint16_t port) : m_(m), port_(port) {}

    // Advance the mouse `chunk` ticks per MouseRun call, as the emulation loop does once per
    // instruction; the host then looks at the lines only between chunks.
    int32_t chunk = 1;
    // A second machine driven the same way but tick by tick through the line and command
    // machines; `diverged` is set once its mouse differs from the first one's after a run.
    Machine* mirror = nullptr;
    bool diverged = false;

    void Drive(bool clock, bool data);
    bool Clock() const;
    bool Data() const;
    void Run(int64_t ticks);
    uint64_t Now() const { return now_; }

    // Runs until the clock line reads `level`; false if it does not within `limit` ticks.
    bool WaitClock(bool level, int64_t limit);

    // Sends a byte: inhibit, request to send, then each bit put on the data line while the device
    // holds the clock low. `parity` overrides the odd parity bit when given.
    Ps2SendResult Send(uint8_t byte, std::optional<int> parity = std::nullopt);

    // Receives a frame the device sends; nothing if the clock does not fall within `limit` ticks.
    std::optional<Ps2Frame> Receive(int64_t limit = 20000);

    // Sends the bytes of one command (the command, then each argument after its acknowledge) and
    // collects every byte the device answers until it falls silent.
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& bytes, std::vector<Ps2Frame>* frames = nullptr);

private:
    Machine& m_;
    uint16_t port_;
    uint64_t now_ = 0;
};

int OddParity(uint8_t byte);

} // namespace vokrel::test
