// The debugger's list of breakpoints and watchpoints, beside the one breakpoint of the "Debug"
// dialog (DebuggerState's Breakpoint* fields, which the list shows as its first entry):
//
//   execution      stops before the instruction at an address runs, optionally only while a
//                  given memory block is mapped there (and, for IOMEM0, a given ROM page of the
//                  SD board), as the dialog's breakpoint does
//   memory         stops after an instruction that read or wrote a byte in an address range
//                  (instruction fetches are not reads: an execution breakpoint sees those)
//   port           stops after an instruction that read or wrote a port in a range of port
//                  numbers (the low byte of the port address, which is what selects a port)
//
// Each has an optional condition (debug_expression.h; for watchpoints ADDR and VAL are the
// access's address and byte, a write's condition seeing memory before the write) and counts its
// hits, a hit being a match whose condition holds; it stops the machine from its `stopAt`-th hit
// on (1: at every hit).
//
// The list is edited by any thread (the GUI, the runner, the page) under a lock and handed to the
// emulation thread, which builds its own tables from it between two instructions (DebuggerRearm):
// an address bitmap for the execution breakpoints, so that an armed machine pays one load per
// instruction, and per-address and per-port bitmaps for the watchpoints, looked at only by the
// watched bus (watched_bus.h) that runs instructions while a watchpoint is armed.
#pragma once

#include "core/debug_expression.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vokrel {

struct Machine;

enum class BreakKind : uint8_t { Execute, Memory, Port };

// Which accesses a watchpoint sees.
enum BreakAccess : uint8_t { AccessRead = 1, AccessWrite = 2 };

struct Breakpoint {
    int32_t id = 0; // given by AddBreakpoint, from 1
    BreakKind kind = BreakKind::Execute;
    uint8_t access = 0; // watchpoints: AccessRead and/or AccessWrite
    bool enabled = true;
    uint16_t from = 0, to = 0; // execution: `from`; watchpoints: the range, both ends included
    int32_t memory = 0;        // execution: the PageId the address must lie in, 0 any block
    int32_t romPage = 0;       // execution in IOMEM0: the SD board's ROM page
    Expression condition;
    uint32_t stopAt = 1;
    // Hits so far, counted by the emulation thread; shared by every copy of the entry.
    std::shared_ptr<std::atomic<uint32_t>> hits = std::make_shared<std::atomic<uint32_t>>(0);

    uint32_t Hits() const { return hits->load(std::memory_order_relaxed); }
};

// The bitmaps the emulation thread looks at: a bit per address or port.
template <size_t Bits> struct BitMap {
    std::array<uint8_t, Bits / 8> bytes{};
    bool Has(uint32_t i) const { return (bytes[i >> 3] >> (i & 7)) & 1; }
    void Set(uint32_t i) { bytes[i >> 3] = uint8_t(bytes[i >> 3] | 1 << (i & 7)); }
    void Clear() { bytes.fill(0); }
};

// The emulation thread's copy of the enabled entries, rebuilt by DebuggerRearm.
struct ArmedBreakpoints {
    std::vector<Breakpoint> execute; // sorted by address
    std::vector<Breakpoint> memory;
    std::vector<Breakpoint> port;
    BitMap<0x10000> executeMap; // also the dialog's breakpoint and the stepping targets
    BitMap<0x10000> readMap, writeMap;
    BitMap<0x100> portReadMap, portWriteMap;
};

// The list, from any thread. Each change reaches the emulation thread before its next instruction
// (or, for a held machine, before the instruction it runs when it goes on).
int32_t AddBreakpoint(Machine& m, Breakpoint b); // returns the new entry's id
bool RemoveBreakpoint(Machine& m, int32_t id);
bool EnableBreakpoint(Machine& m, int32_t id, bool enabled);
void ClearBreakpoints(Machine& m);
void ResetBreakpointHits(Machine& m);
std::vector<Breakpoint> Breakpoints(Machine& m); // a copy, in the order added

// An execution breakpoint at `address` goes if there is one (any of them), or a plain one comes.
// Returns true when one is there afterwards.
bool ToggleBreakpointAt(Machine& m, uint16_t address);
// The id of an execution breakpoint at `address`, 0 for none (for the disassembly's marks).
int32_t BreakpointAt(Machine& m, uint16_t address);

// "ADDR[:COND]", the runner's --break and its event scripts' break: an execution breakpoint at an
// address field's address (symbols allowed) with an optional condition. False with `error` saying
// what is wrong.
bool ParseBreakText(std::string_view text, const SymbolTable* symbols, Breakpoint& b, std::string& error);

// One text for an entry's kind and place, as the debugger's lists show it: "végrehajtás 8000h",
// "memória írás 4000h-40FFh", "port olvasás 58h".
std::string DescribeBreakpoint(const Breakpoint& b);

} // namespace vokrel
