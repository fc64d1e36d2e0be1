// Key messages on their way from the host to the guest matrix. The guest reads its keyboard only
// now and then (the firmware scans it once a frame and counts a key as pressed once two scans in a
// row have seen it), while a host key can be pressed and let go between two scans. So the matrix
// changes one step at a time: after a step that changed it, the next waits until the guest has
// seen the change. A press shorter than that is held until seen; the next press waits for the
// release to be seen. A key held longer than that is let go as soon as the host lets go of it.
//
// Seen means: every row the step changed has been read through port 0x58 in two scans since, and
// the second of them is over. A scan is the guest's reading of its keyboard: reads less than a
// millisecond of guest time after the read that began a scan belong to that scan. The next step
// is applied when the next scan begins (or, for a key the host lets go of long after, at once), so
// no scan reads half a step: a key and the Shift pressed with it are read together. A guest that
// scans but leaves the changed rows alone has seen the change after four scans. A guest that does
// not read the keyboard at all holds the queue until it does, so nothing typed meanwhile is lost.
//
// Any thread queues steps (the GUI thread, or the page's); they are handed to the emulation thread
// at the top of a pass soon after (Machine::HandOvers), which alone touches the queue's own state and
// the matrix.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace vokrel {

struct Machine;

// One KeyboardEvent message, small: virtual keys and guest symbol codes fit in a byte.
struct QueuedKey {
    uint8_t virtualKey;
    uint8_t message; // KeyMessage
    bool alt;        // the Alt-held flag
};

// Messages that reach the matrix together.
struct KeyStep {
    std::array<QueuedKey, 6> keys{};
    uint8_t count = 0;
    bool typed = false; // typed text (a paste): it goes on when the host's keys are let go
};

struct KeyQueue {
    // Handed over by other threads, under the lock.
    std::mutex mutex;
    std::vector<KeyStep> handed;
    bool releaseAll = false;

    // The emulation thread's.
    std::deque<KeyStep> steps;
    KeyStep current;                   // the step applied last
    bool waiting = false;              // `current` changed the matrix and the guest has not seen it yet
    uint16_t rows = 0;                 // the rows it changed, one bit each
    std::array<uint8_t, 9> rowScans{}; // scans in which each of them has been read since
    std::array<uint32_t, 9> rowScan{}; // the scan in which each was last counted
    uint32_t scan = 0;                 // scans begun since the machine started
    uint32_t scansWaited = 0;
    uint64_t scanBegan = 0; // guest time of the read that began the scan
};

// Most steps the queue holds; further steps are dropped (a guest that never reads its keyboard).
constexpr size_t KeyQueueLimit = 1 << 18;

// Any thread: steps for the guest matrix, in order.
void QueueKeySteps(Machine& m, std::span<const KeyStep> steps);
// Any thread: the host's keys queued are dropped and every guest key is let go; typed text goes on.
void QueueReleaseAll(Machine& m);

// The emulation thread: takes the handed-over steps and applies what it may.
void TakeKeySteps(Machine& m);
// The emulation thread: the guest is about to read row PortLatches[3] through port 0x58 while a
// change waits.
void KeyQueueRowRead(Machine& m);
// The emulation thread: forgets every step, queued or waiting (the matrix was reset).
void KeyQueueClear(Machine& m);

} // namespace vokrel
