// The line machine of the PS/2 mouse: watching the guest's drive of the two open-collector lines
// for inhibit and request-to-send, clocking host bytes in, and clocking answer bytes out.
//
// A frame is a start bit 0, eight data bits least significant first, an odd parity bit and a stop
// bit 1. Receiving, the device samples the data line at ten rising clock edges (the host's start
// bit is already on the line when clocking begins) and acknowledges by holding data low for one
// more clock pulse. Sending, it puts the start bit on the line at once and changes the data line
// at each rising edge, so the guest samples every bit while the clock is low.
#include "cards/mouse.h"

#include "core/machine.h"

#include <bit>

namespace vokrel {

namespace {

// 1 when the byte holds an even number of ones, making the nine bits odd.
int OddParityBit(int byte) {
    return (std::popcount(unsigned(byte & 0xFF)) & 1) ^ 1;
}

// Start sending the byte in the low bits of shift: parity, stop bit and a trailing 1 that
// releases the data line after the stop bit go above it.
void StartSend(MouseState& s) {
    s.sendPending = false;
    s.devClock = true;
    s.devData = false; // start bit
    s.bitCount = 0;
    s.shift |= OddParityBit(s.shift) << 8 | 0x200 | 0x400;
    s.clockDivider = Ps2FrameStartDivider;
    s.lineState = LineSendHigh;
}

// Watches the clock line as both ends drive it: a guest holding it low long enough inhibits the
// device, with data low too it asks to send; a line left high long enough lets a pending send go.
void WatchLines(MouseState& s, const GameCard& card) {
    if (!(card.hostClock && s.devClock)) {
        s.idleCount = 0;
        if (s.lowCount > Ps2InhibitTicks) {
            s.devClock = true;
            s.devData = true;
            if (!card.hostData) {
                s.lineState = LineRequestSeen;
                s.lowCount = 0;
            }
        } else {
            ++s.lowCount;
        }
    } else {
        s.lowCount = 0;
        if (s.idleCount > Ps2IdleTicks) {
            if (s.sendPending) StartSend(s);
        } else {
            ++s.idleCount;
        }
    }
}

} // namespace

bool Ps2ClockStep(MouseState& s) {
    if (++s.clockDivider >= Ps2HalfPeriod) {
        s.clockDivider = 0;
        s.devClock = !s.devClock;
    }
    return s.devClock;
}

bool Ps2LineStep(Machine& m) {
    MouseState& s = m.mouse;
    const GameCard& card = m.gameCard;
    WatchLines(s, card);

    switch (s.lineState) {
    case LineIdle: break;
    case LineRequestSeen:
        if (card.hostClock && s.devClock) {
            s.clockDivider = Ps2FrameStartDivider;
            s.bitCount = 0;
            s.shift = 0;
            s.lineState = LineReceiveHigh;
        }
        break;
    case LineReceiveHigh:
        if (!Ps2ClockStep(s)) s.lineState = LineReceiveLow;
        break;
    case LineReceiveLow:
        if (Ps2ClockStep(s)) {
            const bool data = card.hostData && s.devData;
            s.shift = s.shift >> 1 | (data ? 0x200 : 0);
            ++s.bitCount;
            s.lineState = LineReceiveHigh;
            if (s.bitCount == 10) {
                // Acknowledge only a frame with odd parity over data and parity bit, and a stop bit.
                const bool parityOk = std::popcount(unsigned(s.shift & 0x1FF)) & 1;
                const bool stopOk = s.shift & 0x200;
                s.devData = !(parityOk && stopOk);
                s.lineState = LineAcknowledge;
            }
        }
        break;
    case LineAcknowledge:
        if (!Ps2ClockStep(s)) s.lineState = LineFinish;
        break;
    case LineSendHigh:
        if (!Ps2ClockStep(s)) s.lineState = LineSendLow;
        break;
    case LineSendLow:
        if (Ps2ClockStep(s)) {
            s.devData = s.shift & 1;
            s.shift >>= 1;
            ++s.bitCount;
            s.lineState = s.bitCount == 11 ? LineFinish : LineSendHigh;
        }
        break;
    case LineFinish:
        if (Ps2ClockStep(s)) {
            s.devData = true;
            s.lineState = LineIdle;
            return true; // complete, even when the parity check failed
        }
        break;
    default: s.lineState = LineIdle; break;
    }
    return false;
}

} // namespace vokrel
