// A model of the parallel-port adapter with an SD cartridge behind it: it decodes the index and
// data strobes on the control lines into the adapter's registers and runs bus cycles against a
// 64 KB model of the cartridge's address space. It can also log every port operation with the
// waits between them, measured on the host's counter.
#pragma once

#include "platform/host.h"
#include "platform/parallel_port.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vokrel::sdtest {

struct PortEvent {
    enum Kind : char { Data = 'D', Control = 'C', Read = 'R', Wait = 'W' } kind;
    int value; // the byte written or read, or the wait in whole microseconds
    bool operator==(const PortEvent&) const = default;
};

// A host whose counter runs in nanoseconds and moves 100 ns each time it is read, so that busy
// waits end and their length can be measured exactly.
class SteppingClockHost final : public Host {
public:
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon) override {
        messages.emplace_back(std::string(text), std::string(caption));
    }
    int64_t CounterNow() override { return now += 100; }
    int64_t CounterFrequency() override { return 1'000'000'000; }
    void SleepMilliseconds(int32_t) override {}
    int64_t Peek() const { return now; }

    int64_t now = 0;
    std::vector<std::pair<std::string, std::string>> messages;
};

class SimulatedLptAdapter final : public ParallelPort {
public:
    explicit SimulatedLptAdapter(SteppingClockHost* clock = nullptr) : clock_(clock) { cartridge.fill(0); }

    void WriteData(uint8_t value) override;
    void WriteControl(uint8_t value) override;
    uint8_t ReadData() override;

    std::array<uint8_t, 65536> cartridge{};
    std::array<uint8_t, 16> registers{};
    std::vector<PortEvent> log;
    int readCycles = 0;
    int writeCycles = 0;

private:
    void Record(PortEvent::Kind kind, int value);

    SteppingClockHost* clock_;
    int64_t lastEvent_ = -1;
    uint8_t data_ = 0;
    uint8_t control_ = 0x0B;
    uint8_t index_ = 0;
    bool driving_ = false; // the adapter drives the data lines with the byte read
    uint8_t driven_ = 0;
};

} // namespace vokrel::sdtest
