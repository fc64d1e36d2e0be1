// The command machine of the PS/2 mouse, its movement packets, and MouseRun, which drives the
// line machine (ps2_line.cpp) and the command machine tick by tick.
#include "cards/mouse.h"

#include "core/machine.h"
#include "platform/pointer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vokrel {

namespace {

constexpr uint8_t Acknowledge = 0xFA;
constexpr uint8_t ReadDataCommand = 0xEB;

// Commands that do more than acknowledge. Every other byte (set defaults 0xF6, disable 0xF5,
// remote mode 0xF0, scaling 1:1 0xE6, enable 0xF4 among them) is acknowledged and nothing else.
struct CommandAction {
    uint8_t command;
    int32_t count;         // answer bytes to send, or argument bytes to take
    int32_t stateAfterAck; // ProtoAnswer or ProtoArgument
    std::array<uint8_t, 3> answer;
};
constexpr CommandAction CommandActions[] = {
    {0xFF, 2, ProtoAnswer, {0xAA, 0x00}},       // reset: self-test passed, device ID 0
    {0xF3, 1, ProtoArgument, {}},               // set sample rate: the rate is taken and ignored
    {0xF2, 1, ProtoAnswer, {0x00}},             // get device ID: a standard mouse
    {ReadDataCommand, 3, ProtoAnswer, {}},      // read data: a movement packet
    {0xE9, 3, ProtoAnswer, {0x00, 0x00, 0x00}}, // status request
    {0xE8, 1, ProtoArgument, {}},               // set resolution: the resolution is taken and ignored
};

// Movement since the previous poll from the host cursor over the video window, in the three-byte
// PS/2 packet: flags and buttons, X, Y (up is positive). Outside the window nothing moves, and the
// first poll after the cursor comes in only marks where it is.
void BuildMovementPacket(Machine& m) {
    MouseState& s = m.mouse;
    PointerSource* pointer = m.platform.pointer;
    const PointerSample p = pointer ? pointer->Sample(m.TotalTStates) : PointerSample{};
    int64_t dx = 0;
    int64_t dy = 0;
    if (p.inside) {
        if (s.cursorValid) {
            dx = int64_t(p.x) - s.lastX;
            dy = int64_t(s.lastY) - p.y;
        }
        s.lastX = p.x;
        s.lastY = p.y;
        s.cursorValid = true;
    } else {
        s.cursorValid = false;
    }
    s.reply[0] = uint8_t((std::llabs(dy) > 255) << 7 | (std::llabs(dx) > 255) << 6 | (dy < 0) << 5 |
                         (dx < 0) << 4 | 0x08 | p.right << 1 | p.left);
    s.reply[1] = uint8_t(dx & 0xFF);
    s.reply[2] = uint8_t(dy & 0xFF);
}

void ActOnCommand(Machine& m) {
    MouseState& s = m.mouse;
    for (const CommandAction& a : CommandActions) {
        if (a.command != s.command) continue;
        s.count = a.count;
        s.stateAfterAck = a.stateAfterAck;
        if (a.command == ReadDataCommand) {
            BuildMovementPacket(m);
        } else if (a.stateAfterAck == ProtoAnswer) {
            std::copy_n(a.answer.begin(), a.count, s.reply.begin());
        }
        return;
    }
}

// How many ticks from now on only count time: the clock line keeps its level, no threshold of
// the line watch is reached, the device clock does not change and neither machine changes state.
// Such ticks are taken in one go by SkipQuietTicks.
int64_t QuietTicks(const Machine& m) {
    const MouseState& s = m.mouse;
    const GameCard& card = m.gameCard;
    const bool clockHigh = card.hostClock && s.devClock;
    int64_t quiet = std::numeric_limits<int64_t>::max();

    if (clockHigh) {
        if (s.sendPending) quiet = s.idleCount > Ps2IdleTicks ? 0 : Ps2IdleTicks + 1 - s.idleCount;
    } else if (s.lowCount <= Ps2InhibitTicks) {
        quiet = Ps2InhibitTicks + 1 - s.lowCount;
    } else if (!(card.hostData && s.devClock && s.devData)) {
        quiet = 0; // an inhibit that still has lines to release or a request to send to take
    }

    // While a frame moves the device clock ticks; each state waits for one level of it.
    const int64_t beforeEdge = std::max(0, Ps2HalfPeriod - 1 - s.clockDivider);
    switch (s.lineState) {
    case LineIdle: break;
    case LineRequestSeen:
        if (clockHigh) quiet = 0;
        break;
    case LineReceiveHigh:
    case LineAcknowledge:
    case LineSendHigh: quiet = s.devClock ? std::min(quiet, beforeEdge) : 0; break;
    case LineReceiveLow:
    case LineSendLow:
    case LineFinish: quiet = s.devClock ? 0 : std::min(quiet, beforeEdge); break;
    default: quiet = 0; break;
    }

    // The command machine moves on its own only to queue an acknowledge or to notice a command
    // coming in; otherwise it waits for a completed byte, which only a line event brings.
    if (s.protoState == ProtoAcknowledge ||
        (s.protoState == ProtoWaitCommand && s.lineState == LineReceiveLow)) {
        quiet = 0;
    }
    return quiet;
}

void SkipQuietTicks(Machine& m, int64_t ticks) {
    MouseState& s = m.mouse;
    if (m.gameCard.hostClock && s.devClock) {
        s.lowCount = 0;
        if (s.idleCount <= Ps2IdleTicks)
            s.idleCount = int32_t(std::min<int64_t>(s.idleCount + ticks, Ps2IdleTicks + 1));
    } else {
        s.idleCount = 0;
        if (s.lowCount <= Ps2InhibitTicks) s.lowCount += int32_t(ticks);
    }
    if (s.lineState >= LineReceiveHigh && s.lineState <= LineFinish) s.clockDivider += int32_t(ticks);
}

} // namespace

void MouseReset(Machine& m) {
    MouseState& s = m.mouse;
    s.lowCount = 0;
    s.idleCount = 0;
    s.sendPending = false;
    s.devClock = true;
    s.devData = true;
    s.lineState = LineIdle;
    s.protoState = ProtoWaitCommand;
    s.lastX = 0;
    s.lastY = 0;
    s.cursorValid = false;
}

void MouseCommandStep(Machine& m, bool done) {
    MouseState& s = m.mouse;
    switch (s.protoState) {
    case ProtoWaitCommand:
        if (s.lineState == LineReceiveLow) s.protoState = ProtoReceiveCommand;
        break;
    case ProtoReceiveCommand:
        if (done) {
            s.command = uint8_t(s.shift & 0xFF);
            s.index = 0;
            s.stateAfterAck = ProtoWaitCommand;
            ActOnCommand(m);
            s.protoState = ProtoAcknowledge;
        }
        break;
    case ProtoAcknowledge:
        s.shift = Acknowledge;
        s.sendPending = true;
        s.protoState = s.stateAfterAck;
        break;
    case ProtoArgument:
        // The first transfer to finish is the acknowledge just sent.
        if (done) s.protoState = s.index >= s.count ? ProtoWaitCommand : ProtoReceiveArgument;
        break;
    case ProtoReceiveArgument:
        if (done) {
            s.reply[s.index] = uint8_t(s.shift & 0xFF); // index < count <= 1 here
            ++s.index;
            s.protoState = ProtoAcknowledge;
        }
        break;
    case ProtoAnswer:
        if (done) {
            if (s.index < s.count) {
                s.shift = s.reply[s.index];
                ++s.index;
                s.sendPending = true;
            } else {
                s.protoState = ProtoWaitCommand;
            }
        }
        break;
    default: break;
    }
}

int64_t MouseEventTicks(const Machine& m) {
    if (MouseAtRest(m.mouse, m.gameCard)) return MouseNoEvent;
    const int64_t quiet = QuietTicks(m);
    return quiet >= MouseNoEvent ? MouseNoEvent : quiet + 1;
}

void MouseRunTicks(Machine& m, int32_t ticks) {
    int64_t left = ticks;
    while (left > 0) {
        const int64_t quiet = std::min(QuietTicks(m), left);
        if (quiet > 0) {
            SkipQuietTicks(m, quiet);
            left -= quiet;
            continue;
        }
        MouseCommandStep(m, Ps2LineStep(m));
        --left;
    }
}

} // namespace vokrel
