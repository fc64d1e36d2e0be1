// A scripted host cursor for vokrel-headless and tests: a list of timed cursor positions and
// button states, replayed by guest time.
//
// Script format, one step per line (blank lines and lines starting with '#' are skipped):
//
//     <guest seconds> <x> <y> [buttons]     the cursor is over the video window at client x, y
//     <guest seconds> out [buttons]         the cursor is outside the video window
//
// Seconds are guest time since the time origin, by default the start of the emulation (a decimal
// number, never decreasing from one line to the next); x and y are non-negative integers; buttons is a word
// of the letters L and R (left, right) naming the buttons held down. Each step holds until the next one;
// before the first the cursor is outside with no button down. As with a real mouse, a button that went down
// and up again between two polls still counts as pressed at the second poll.
#pragma once

#include "platform/pointer.h"

#include <string>
#include <string_view>
#include <vector>

namespace vokrel {

struct CursorStep {
    uint64_t at; // guest time in T-states
    bool inside;
    int32_t x;
    int32_t y;
    bool left;
    bool right;
};

// Parses a script; on failure `error` names the line and what is wrong with it.
bool ParseCursorScript(std::string_view text, double tstatesPerSecond, std::vector<CursorStep>& steps,
                       std::string& error);

// Reads and parses the script file at `path`, which must be a regular file of at most
// CursorScriptLimit bytes (a FIFO, a device or a directory is refused unread).
constexpr size_t CursorScriptLimit = size_t(16) << 20;
bool LoadCursorScript(const std::string& path, double tstatesPerSecond, std::vector<CursorStep>& steps,
                      std::string& error);

class ScriptedPointer : public PointerSource {
public:
    explicit ScriptedPointer(std::vector<CursorStep> steps) : steps_(std::move(steps)) {}

    // The guest time the script's times count from (a run that starts from a snapshot starts late);
    // presses before it are not news to the first sample.
    void SetTimeOrigin(uint64_t tstates) {
        origin_ = tstates;
        sampled_ = tstates > 0;
        previousSample_ = 0;
    }

    PointerSample Sample(uint64_t guestTStates) override;

private:
    std::vector<CursorStep> steps_;
    uint64_t origin_ = 0;
    bool sampled_ = false;
    uint64_t previousSample_ = 0;
};

} // namespace vokrel
