// The timed event script of vokrel-headless (--events FILE): what happens to the machine during a
// run, one step a line:
//
//     <guest seconds> <action>
//
// Seconds count guest time from the start of the run (a decimal number, never decreasing from one
// line to the next). Blank lines and lines starting with '#' are skipped. The actions:
//
//     type TEXT              types TEXT (the rest of the line) as typing.h describes
//     key NAME down|up       presses or lets go of one position of the guest keyboard by name
//     reset                  resets the machine, as F9 does
//     tape FILE              loads a tape file into memory
//     sd 0|1 FILE|none       puts an image file into SD socket 0 or 1, or empties it
//     mono on|off            the grey or the colour picture
//     screenshot FILE        writes the picture as it stands to FILE (a 592 x 512 BMP)
//     snapshot FILE          saves a snapshot of the machine to FILE
//     break ADDR[:COND]      from then on the run ends before the instruction at ADDR runs, when
//                            COND holds (the rest of the line; --break's form)
//     trace FILE N           writes the next N instructions to FILE, one line each
#pragma once

#include "app/typing.h"
#include "core/breakpoints.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vokrel {

enum class ScriptAction : uint8_t { Type, Key, Reset, Tape, Sd, Mono, Screenshot, Snapshot, Break, Trace };

// One step, small whatever its line holds: its text lies in the script's.
struct ScriptStep {
    uint64_t at;         // guest T-states after the start of the run
    uint32_t textAt = 0; // type: the text; tape, sd (empty: none), screenshot, snapshot, trace: the file
    uint32_t textSize = 0;
    int32_t keyCode = 0; // key: the code of the matrix position; break: its place in breakpoints
    uint64_t count = 0;  // trace: instructions
    ScriptAction action;
    bool on = false;    // key: down; mono: on
    uint8_t socket = 0; // sd
};

struct EventScript {
    std::string text; // the file
    std::vector<ScriptStep> steps;
    std::vector<Breakpoint> breakpoints; // of the break steps

    std::string_view Text(const ScriptStep& step) const {
        return std::string_view(text).substr(step.textAt, step.textSize);
    }
};

// The matrix position of a key name, as the code MatrixSetKey takes; -1 for no such name. The
// names: A..Z, 0..9, the accented letters Í Ö Ó Ü Ő Ú É Á Ű, the punctuation , . - and the
// machine's symbol keys * ^ @ ; [ ] < \, and Return Space Shift Control Alt Escape Delete
// CapsLock Left Right Up Down Home Insert.
int KeyPositionByName(std::string_view name);

// Parses a script; on failure `error` is "line N: what is wrong". Its steps take a few bytes each
// beside the text, and a type step's key messages are made only while it types (TextTyping).
// `symbols` names addresses for break.
bool ParseEventScript(std::string text, EventScript& script, std::string& error,
                      const SymbolTable* symbols = nullptr);

// Reads and parses a script file (a regular file of at most 16 MiB).
bool LoadEventScript(const std::string& path, EventScript& script, std::string& error,
                     const SymbolTable* symbols = nullptr);

// What a run does, in time order: the key messages of the texts typed (`typed` from guest time
// `typedAt` on, and the script's type steps) and the script's other steps. At one guest time the
// key messages come first (those of `typed` before the script's, a script's in the order of its
// lines), then the other steps in the order of their lines. Each text is typed a character at a
// time, so that a long one costs no more than its place in the script.
class ScriptTimeline {
public:
    static constexpr uint64_t Never = UINT64_MAX;

    // `script` and `typed` (accepted by TypeText) must outlive this.
    ScriptTimeline(const EventScript& script, std::string_view typed, uint64_t typedAt);

    // The guest time of the next thing to do, or Never.
    uint64_t NextAt();
    // Takes the next thing to do if it is due at guest time `now`: a key message (`step` null) or
    // a step of the script. False when nothing is due.
    bool TakeDue(uint64_t now, KeyEventAt& key, const ScriptStep*& step);

private:
    struct Typist {
        uint64_t at;     // of its next key message
        uint32_t source; // 0: `typed`; n: the type step steps[n - 1]
        TextTyping typing;
    };
    struct Later {
        bool operator()(const Typist& a, const Typist& b) const;
    };
    std::string_view TextOf(uint32_t source) const;
    void Push(uint32_t source, TextTyping typing);
    size_t NextOf(size_t from, bool type) const; // the first type (or other) step from `from` on

    const EventScript& script_;
    std::string_view typed_;
    std::vector<Typist> typists_; // a heap: the earliest next message first, then the lowest source
    size_t nextType_;             // the next type step to begin typing
    size_t nextStep_;             // the next other step
};

} // namespace vokrel
