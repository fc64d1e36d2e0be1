// The devices clocked by guest time (the raster generator, the tone generator, the PS/2 mouse and
// the GameCard's sound chip) run behind the CPU. The loop hands them an instruction's T-states
// only when something could tell the difference: at the next moment one of them may raise an
// interrupt or end a frame (Machine::DeviceEventAt, worked out ahead), and before anything reads
// or changes what they work from. Guest writes to their ports, to the Spectrum screen and to the
// video RAM bytes the raster generator has still to read up to now, a reset, a snapshot, the
// debugger's stop, work handed over from other threads and the end of every synchronous run
// (RunUntil, RunInstructions) catch them up first.
//
// Catching up runs the same device code over the same T-states as the straightforward form, which
// runs them after every instruction; only the calls are fewer and longer, and every one of these
// devices gives the same result however its T-states are split. The instructions caught up in one
// go are known to hold no event, so nothing is lost by not looking at them one by one.
#pragma once

#include "core/machine.h"

#include <algorithm>

namespace vokrel {

// Runs the devices from DevicesAt up to guest time `until`, none of whose instructions holds an
// event, and leaves the interrupt line as the last of them left it.
void CatchUpDevicesTo(Machine& m, uint64_t until);

// Brings the devices up to the present (TotalTStates): between two instructions, or inside one
// before the access that observes or changes them (that instruction's own T-states follow after it).
// The mouse runs ahead of the others between their events, never behind them, so DevicesAt alone
// tells whether anything is behind.
inline void CatchUpDevices(Machine& m) {
    if (m.DevicesAt != m.TotalTStates) CatchUpDevicesTo(m, m.TotalTStates);
}

// For a change to what the devices run from (their registers or controls): caught up first, and
// the next event worked out afresh after the instruction.
inline void DevicesAboutToChange(Machine& m) {
    CatchUpDevices(m);
    m.DeviceEventAt = 0;
    m.PictureSoundEventAt = 0;
}

// Runs the mouse alone up to the present.
void CatchUpMouse(Machine& m);

// For a change of the guest's drive of the PS/2 lines, which only the mouse sees: the mouse alone
// is caught up, and its next event worked out afresh after the instruction.
inline void MouseAboutToChange(Machine& m) {
    if (m.MouseAt != m.TotalTStates) CatchUpMouse(m);
    m.MouseEventAt = 0;
    m.DeviceEventAt = 0;
}

// For a change to what the picture is drawn from (video RAM, the Spectrum screen, border, palette,
// video mode, CRTC registers, the screen shown): caught up first, and frames are drawn again.
inline void PictureAboutToChange(Machine& m) {
    CatchUpDevices(m);
    m.SteadyFrames = 0;
    m.crtc.SkipDrawing = false;
    m.crtc.SkipUnchanged = false;
    m.CrtcReads.Valid = false; // the registers it was worked out from may change
}

// For a write to video RAM byte `offset`: caught up first only when the characters it has still
// to scan up to now read that byte; the rest of them are drawn the same with the new value. The
// timing stays as it was: the characters of these 64 bytes are drawn again in this frame and the
// next, after which the frame buffer holds them as scanned with the new value.
inline void VideoRamAboutToChange(Machine& m, uint16_t offset) {
    if (m.DevicesAt != m.TotalTStates &&
        CrtcMayReadVideoByte(m, int64_t(m.TotalTStates - m.DevicesAt), offset))
        CatchUpDevices(m);
    m.VideoRamWrittenInFrame[offset >> 6] = m.FramesCompleted;
    m.VideoRamWritten = true;
    m.crtc.SkipDrawing = false;
}

// Both of the above: a change to what the raster generator times its events by, or to anything.
inline void MachineAboutToChange(Machine& m) {
    PictureAboutToChange(m);
    m.DeviceEventAt = 0;
    m.PictureSoundEventAt = 0;
}

// After the devices' state was set from outside (a restored snapshot, a fresh start): nothing is
// pending, the next event is worked out after the next instruction and frames are drawn again.
inline void DevicesSettled(Machine& m) {
    m.ClockCountedTo = m.TotalTStates;
    m.DevicesAt = m.TotalTStates;
    m.MouseAt = m.TotalTStates;
    m.DeviceEventAt = 0;
    m.PictureSoundEventAt = 0;
    m.SteadyFrames = 0;
    m.crtc.SkipDrawing = false;
    m.crtc.SkipUnchanged = false;
    m.CrtcReads.Valid = false;
}

} // namespace vokrel
