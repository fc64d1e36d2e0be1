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

enum class ScriptAction { Type, Key, Reset, Tape, Sd, Mono, Screenshot, Snapshot, Break, Trace };

struct ScriptStep {
    uint64_t at; // guest T-states after the start of the run
    ScriptAction action;
    std::string file;            // tape, sd (empty: none), screenshot, snapshot, trace
    std::vector<KeyStroke> keys; // type
    int keyCode = 0;             // key: the code of the matrix position
    bool on = false;             // key: down; mono: on
    int socket = 0;              // sd
    Breakpoint breakpoint;       // break
    uint64_t count = 0;          // trace
};

// The matrix position of a key name, as the code MatrixSetKey takes; -1 for no such name. The
// names: A..Z, 0..9, the accented letters Í Ö Ó Ü Ő Ú É Á Ű, the punctuation , . - and the
// machine's symbol keys * ^ @ ; [ ] < \, and Return Space Shift Control Alt Escape Delete
// CapsLock Left Right Up Down Home Insert.
int KeyPositionByName(std::string_view name);

// Parses a script; on failure `error` is "line N: what is wrong". `symbols` names addresses for break.
bool ParseEventScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error,
                      const SymbolTable* symbols = nullptr);

// Reads and parses a script file (a regular file of at most 16 MiB).
bool LoadEventScript(const std::string& path, std::vector<ScriptStep>& steps, std::string& error,
                     const SymbolTable* symbols = nullptr);

} // namespace vokrel
