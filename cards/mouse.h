// The PS/2 mouse on the GameCard's port, emulated at the line level. The device generates the
// clock, takes host bytes bit by bit with their start, parity and stop bits, acknowledges them and
// answers the same way; above the line machine a command machine implements the mouse command set
// in remote mode, where every movement packet answers a read-data command and is built from the
// host cursor over the video window.
//
// MouseState owns the device's drive of the two open-collector lines, the line machine and the
// command machine. Time is counted in ticks, one per T-state.
#pragma once

#include "cards/game_card.h"

#include <array>
#include <concepts>
#include <cstdint>

namespace vokrel {

struct Machine;

// Line machine states.
enum Ps2Line : int32_t {
    LineIdle = 0,
    LineRequestSeen = 1, // the guest asked to send; clocking starts when it releases the clock
    LineReceiveHigh = 2,
    LineReceiveLow = 3,
    LineAcknowledge = 4,
    LineSendHigh = 5,
    LineSendLow = 6,
    LineFinish = 7,
};

// Command machine states.
enum MouseProto : int32_t {
    ProtoWaitCommand = 1,
    ProtoReceiveCommand = 2,
    ProtoAcknowledge = 3, // queue the 0xFA acknowledge, then go to stateAfterAck
    ProtoArgument = 4,
    ProtoReceiveArgument = 5,
    ProtoAnswer = 6,
};

// The device clock changes every 158 ticks while a frame moves: a 316-tick clock period, about
// 10 kHz at the guest clock.
constexpr int32_t Ps2HalfPeriod = 158;
// A guest holding the clock low for longer than this inhibits the device (longer than one device
// clock pulse, so the device's own pulses never count).
constexpr int32_t Ps2InhibitTicks = 314;
// The clock line must have been high for longer than this before the device starts sending.
constexpr int32_t Ps2IdleTicks = 157;
// The divider starts here at the beginning of a frame: the first falling edge comes 80 ticks later.
constexpr int32_t Ps2FrameStartDivider = 78;

struct MouseState {
    // Line level.
    bool devClock = true;     // device drive of the clock line, true = released (high)
    bool devData = true;      // device drive of the data line
    int32_t clockDivider = 0; // ticks since the device clock last changed, 0..157
    int32_t lowCount = 0;     // ticks the clock line has been low
    int32_t idleCount = 0;    // ticks the clock line has been high, counted up to 158
    int32_t lineState = LineIdle;
    int32_t bitCount = 0; // bits moved in the current frame
    int32_t shift = 0;    // frame being sent or received, 11 bits
    bool sendPending = false;

    // Command level.
    int32_t protoState = ProtoWaitCommand;
    int32_t stateAfterAck = ProtoWaitCommand;
    uint8_t command = 0;
    int32_t count = 0; // answer bytes to send, or argument bytes to receive
    int32_t index = 0; // answer bytes sent or argument bytes received so far
    std::array<uint8_t, 4> reply{};
    int32_t lastX = 0; // cursor at the previous movement packet, video-window client coordinates
    int32_t lastY = 0;
    bool cursorValid = false; // lastX/lastY hold a position inside the window

    // Every field, in snapshot order (core/state_fields.h).
    template <class V, class... S> static void Fields(V& v, S&... s) {
        v("devClock", s.devClock...);
        v("devData", s.devData...);
        v("clockDivider", s.clockDivider...);
        v("lowCount", s.lowCount...);
        v("idleCount", s.idleCount...);
        v("lineState", s.lineState...);
        v("bitCount", s.bitCount...);
        v("shift", s.shift...);
        v("protoState", s.protoState...);
        v("stateAfterAck", s.stateAfterAck...);
        v("count", s.count...);
        v("index", s.index...);
        v("lastX", s.lastX...);
        v("lastY", s.lastY...);
        v("sendPending", s.sendPending...);
        v("command", s.command...);
        v("reply", s.reply...);
        v("cursorValid", s.cursorValid...);
    }
    bool operator==(const MouseState&) const = default;
};

// Once per emulation start; a machine reset leaves the mouse alone.
void MouseReset(Machine& m);

// True while a tick changes nothing at all: no frame is moving and nothing waits to be sent, the
// clock line has been high long enough and nobody holds it, and the command machine waits for a
// byte. Only the guest driving a line ends this.
inline bool MouseAtRest(const MouseState& s, const GameCard& card) {
    return s.lineState == LineIdle && !s.sendPending && s.lowCount == 0 && s.idleCount > Ps2IdleTicks &&
           s.devClock && card.hostClock && s.protoState != ProtoAcknowledge;
}

// MouseRun's work when the mouse is not at rest.
void MouseRunTicks(Machine& m, int32_t ticks);

// Runs the line machine and then the command machine once per tick. The guest changes its lines
// only between calls, so stretches in which nothing but counters move are taken in one go. The
// emulation loop calls it for the instruction that holds the mouse's next event (MouseEventTicks)
// and for the quiet stretches before it, and the straightforward loop after every instruction;
// it is a template only so that it can be defined here, before Machine is complete, and the check
// for a mouse at rest costs no call. It takes nothing but the Machine.
template <std::same_as<Machine> M> void MouseRun(M& m, int32_t ticks) {
    if (!MouseAtRest(m.mouse, m.gameCard)) MouseRunTicks(m, ticks);
}

// Ticks from now until the first one that does more than count time (moves a line, a state or the
// command machine), including that tick; MouseNoEvent while the mouse is at rest. Until then the
// mouse can be run late without anyone seeing it.
constexpr int64_t MouseNoEvent = int64_t(1) << 40;
int64_t MouseEventTicks(const Machine& m);

// One tick of the line machine: true when a byte transfer in either direction has just completed.
bool Ps2LineStep(Machine& m);

// Counts one tick of the device clock divider and toggles the clock every 158; returns the clock.
bool Ps2ClockStep(MouseState& mouse);

// One tick of the command machine, after the line machine's tick; `done` is what that returned.
void MouseCommandStep(Machine& m, bool done);

} // namespace vokrel
