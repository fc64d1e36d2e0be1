/*
 * Implements the test host on top of the GameCard port. Drive writes the clock and data bits,
 * Clock and Data read the lines back, and Run advances the mouse in chunk-sized MouseRun calls
 * while counting ticks in now_. WaitClock is built on Run, and Send, Receive and Exchange are
 * built on WaitClock, so every time a test reads is a tick that Run counted. When mirror is set,
 * each Drive and Run is repeated on the mirror machine, one tick at a time through the line and
 * command machines, and any difference between the two mice sets diverged, which stays set.
 */
#include "ps2_test_host.h"

#include "cards/game_card.h"
#include "cards/mouse.h"

#include <algorithm>
#include <bit>

namespace vokrel::test {

int OddParity(uint8_t byte) {
    // Gives the bit that makes the total count of ones odd: 0x01 gives 0 and 0x00 gives 1.
    return (std::popcount(unsigned(byte)) & 1) ^ 1;
}

uint8_t Ps2Frame::Data() const {
    uint8_t value = 0;
    // Data bits sit in bits[1] to bits[8], least significant first, after the start bit.
    for (int i = 0; i < 8; ++i) value |= uint8_t(bits[1 + i] << i);
    return value;
}

bool Ps2Frame::WellFormed() const {
    return bits[0] == 0 && bits[9] == OddParity(Data()) && bits[10] == 1;
}

void Ps2TestHost::Drive(bool clock, bool data) {
    // Bit 3 is the clock and bit 2 the data; a set bit leaves that line high.
    GameCardPortWrite(m_, port_, uint8_t((clock ? 0x08 : 0) | (data ? 0x04 : 0)));
    if (mirror) GameCardPortWrite(*mirror, port_, uint8_t((clock ? 0x08 : 0) | (data ? 0x04 : 0)));
}

bool Ps2TestHost::Clock() const {
    return GameCardPortRead(m_, port_) & 0x08;
}
bool Ps2TestHost::Data() const {
    return GameCardPortRead(m_, port_) & 0x04;
}

void Ps2TestHost::Run(int64_t ticks) {
    while (ticks > 0) {
        // The last call may be short, so exactly ticks pass: 10 ticks with a chunk of 4 run as 4,
        // 4 and 2.
        const int32_t n = int32_t(std::min<int64_t>(ticks, chunk));
        MouseRun(m_, n);
        if (mirror) {
            for (int32_t i = 0; i < n; ++i) MouseCommandStep(*mirror, Ps2LineStep(*mirror));
            diverged = diverged || !(mirror->mouse == m_.mouse);
        }
        now_ += uint64_t(n);
        ticks -= n;
    }
}

bool Ps2TestHost::WaitClock(bool level, int64_t limit) {
    // The lines are looked at only between chunks, so a change is seen up to chunk - 1 ticks late,
    // and the check after the loop catches a change made by the last run.
    for (int64_t waited = 0; waited < limit; waited += chunk) {
        if (Clock() == level) return true;
        Run(chunk);
    }
    return Clock() == level;
}

Ps2SendResult Ps2TestHost::Send(uint8_t byte, std::optional<int> parity) {
    Ps2SendResult result;
    // The 320 ticks exceed the 314-tick inhibit the mouse needs before it will receive.
    Drive(false, true); // inhibit for longer than a device clock period...
    Run(320);
    Drive(false, false); // ...then data low: request to send, and the start bit
    Run(40);
    Drive(true, false);
    const int parityBit = parity ? *parity : OddParity(byte);
    for (int bit = 0; bit < 10; ++bit) {
        if (!WaitClock(false, 1000)) return result;
        // Bits 0 to 7 carry the data, bit 8 the parity and bit 9 the stop bit.
        const bool level = bit < 8 ? (byte >> bit) & 1 : bit == 8 ? parityBit : 1;
        Drive(true, level);
        if (!WaitClock(true, 1000)) return result;
    }
    result.clocked = true;
    if (!WaitClock(false, 1000)) return result;
    // Data is read at the eleventh falling edge; low there is the acknowledge.
    result.acknowledged = !Data();
    if (!WaitClock(true, 1000)) return result;
    // One more tick lets the device release data before it is read again.
    Run(1);
    result.releasedAfterAck = Data();
    return result;
}

std::optional<Ps2Frame> Ps2TestHost::Receive(int64_t limit) {
    Ps2Frame frame;
    for (int bit = 0; bit < 11; ++bit) {
        // Only the start bit may wait up to limit; each later bit must come within 1000 ticks.
        if (!WaitClock(false, bit == 0 ? limit : 1000)) return std::nullopt;
        frame.fallAt[bit] = now_;
        frame.bits[bit] = Data();
        if (!WaitClock(true, 1000)) return std::nullopt;
    }
    frame.firstFallAt = frame.fallAt[0];
    return frame;
}

std::vector<uint8_t> Ps2TestHost::Exchange(const std::vector<uint8_t>& bytes, std::vector<Ps2Frame>* frames) {
    std::vector<uint8_t> answer;
    for (const uint8_t byte : bytes) {
        if (!Send(byte).clocked) break;
        // Everything the device says before falling silent belongs to this byte.
        while (const auto frame = Receive(2000)) {
            answer.push_back(frame->Data());
            if (frames) frames->push_back(*frame);
        }
    }
    return answer;
}

} // namespace vokrel::test
