/*
 * Feeds a model adapter from the port's writes. Strobes on the control lines either select a
 * register index or load a register. An index strobe followed by the trigger value runs one read
 * or write cycle on the cartridge array. Reads return the driven byte only while the port's input
 * bit is set. Every operation also passes through Record into the log.
 */
#include "simulated_lpt_adapter.h"

namespace vokrel::sdtest {

namespace {
constexpr uint8_t IndexStrobe = 0x0A;
constexpr uint8_t DataStrobe = 0x09;
constexpr uint8_t TriggerEnd = 0x03;
constexpr uint8_t InputBit = 0x20;
} // namespace

// With a clock attached, a gap of at least 1000 ns since the previous event is logged first as a
// Wait of whole microseconds, truncated, so 2,500 ns gives Wait 2. Peek does not advance the
// counter, and the first event only starts the measurement.
void SimulatedLptAdapter::Record(PortEvent::Kind kind, int value) {
    if (clock_) {
        const int64_t now = clock_->Peek();
        if (lastEvent_ >= 0 && now - lastEvent_ >= 1000)
            log.push_back({PortEvent::Wait, int((now - lastEvent_) / 1000)});
        lastEvent_ = now;
    }
    log.push_back({kind, value});
}

void SimulatedLptAdapter::WriteData(uint8_t value) {
    Record(PortEvent::Data, value);
    data_ = value;
}

void SimulatedLptAdapter::WriteControl(uint8_t value) {
    Record(PortEvent::Control, value);
    if (value == IndexStrobe) {
        index_ = data_ & 0x0F;
        if (index_ == 12) driving_ = false; // end of the read cycle
    } else if (value == DataStrobe) {
        registers[index_] = data_;
    } else if (value == TriggerEnd && control_ == IndexStrobe) {
        // This is reached only when the trigger value follows an index strobe. The address is
        // register 10 high and register 9 low, and the latched index together with register 11
        // chooses a read or a write cycle.
        const uint16_t address = uint16_t(registers[10] << 8 | registers[9]);
        if (index_ == 4 && registers[11] == 0x90) {
            driven_ = cartridge[address];
            driving_ = true;
            ++readCycles;
        } else if (index_ == 8 && registers[11] == 0x80) {
            cartridge[address] = registers[8];
            ++writeCycles;
        }
    }
    control_ = value;
}

uint8_t SimulatedLptAdapter::ReadData() {
    // With the port's data lines turned to input the adapter's byte is seen; otherwise the port
    // reads back its own output latch.
    const uint8_t value = (control_ & InputBit) && driving_ ? driven_ : data_;
    Record(PortEvent::Read, value);
    return value;
}

} // namespace vokrel::sdtest
