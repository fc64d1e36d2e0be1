// Stepping back in time: while a machine keeps them, the emulation thread takes a snapshot of it
// every second of guest time at a pacing point (after a frame end, never inside an instruction),
// compresses it with zlib and keeps the last minute of them in memory. A step back puts the one
// about the asked time old back, drops the ones after it and carries on from there.
//
// The snapshots are the emulation thread's: RewindCapture and RewindStep run on it between two
// instructions (RunOnEmulationThread), or with no emulation thread running. The SD cards are not
// part of a snapshot: what the guest wrote to a card stays written.
#pragma once

#include "core/emulation.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vokrel {

struct Machine;

constexpr uint64_t RewindInterval = TStatesPerSecond; // one second of guest time
constexpr size_t RewindDepth = 60;                    // snapshots kept: the last minute

struct RewindState {
    struct Entry {
        uint64_t at = 0;            // the guest time it was taken at
        std::vector<uint8_t> bytes; // the snapshot, compressed
    };
    std::deque<Entry> entries;    // oldest first
    uint64_t nextAt = 0;          // guest time from which the next one is due
    std::vector<uint8_t> scratch; // the last uncompressed snapshot, kept for its allocation
    // RewindCapture, which the loop calls through this (the loop's library has no snapshots).
    void (*capture)(Machine&) = nullptr;
};

// Starts keeping snapshots (the first at the next pacing point); `state` outlives the machine's use
// of it. Null stops. With no emulation thread running, or on it.
void RewindAttach(Machine& m, RewindState* state);

// Takes the snapshot that is due; the loop asks for it (HandOverRewind) at the first pacing point
// at or after RewindState::nextAt, and takes it at the top of the next pass.
void RewindCapture(Machine& m);

// Steps back about `tstates` of guest time: the newest snapshot more than `tstates` less half a
// second old is put back. Returns the guest time stepped back, or 0 when no snapshot is that old
// (nothing changes then), or when the machine's hardware changed since: the snapshots are dropped
// and `error` says why.
// The colour switch and the debugger's breakpoint are the user's and stay as they are.
uint64_t RewindStep(Machine& m, uint64_t tstates, std::string& error);

// The memory the compressed snapshots take.
size_t RewindBytes(const RewindState& state);

} // namespace vokrel
