/*
 * Keeps the debugger's breakpoint list: every edit runs under the list mutex, raises listVersion
 * and is then handed to the emulation thread, while readers copy or scan the list under the same
 * lock. New entries get their ids from nextId and are normalised on the way in. It also turns
 * "ADDR[:COND]" text into an execution breakpoint and formats an entry's kind and place for the
 * debugger's lists.
 */
#include "core/breakpoints.h"

#include "core/machine.h"

#include <algorithm>
#include <cstdio>

namespace vokrel {

namespace {

// Runs `change` on the list under its lock, then tells the emulation thread.
template <class Change> auto Edit(Machine& m, Change change) {
    DebuggerState& d = m.debugger;
    // The version rises even when the change finds nothing, as with an unknown id. The lock is
    // dropped before HandOver, so the hand-over never runs while listMutex is held.
    std::unique_lock lock(d.listMutex);
    const auto result = change(d);
    ++d.listVersion;
    lock.unlock();
    HandOver(m, HandOverDebugger);
    return result;
}

std::vector<Breakpoint>::iterator Find(DebuggerState& d, int32_t id) {
    return std::find_if(d.list.begin(), d.list.end(), [id](const Breakpoint& b) { return b.id == id; });
}

} // namespace

int32_t AddBreakpoint(Machine& m, Breakpoint b) {
    return Edit(m, [&b](DebuggerState& d) {
        b.id = d.nextId++;
        // Entries are normalised: an execution entry covers one address, a reversed range is
        // swapped (4100h..4000h becomes 4000h..4100h), and a port range keeps only the low byte
        // (1258h becomes 58h).
        if (b.kind == BreakKind::Execute) b.to = b.from;
        if (b.to < b.from) std::swap(b.from, b.to);
        if (b.kind == BreakKind::Port) {
            b.from &= 0xFF;
            b.to &= 0xFF;
        }
        // A stopAt of 0 would mean stopping from the 0th hit; it is treated as 1, stopping at
        // every hit.
        if (b.stopAt == 0) b.stopAt = 1;
        d.list.push_back(std::move(b));
        return d.list.back().id;
    });
}

bool RemoveBreakpoint(Machine& m, int32_t id) {
    return Edit(m, [id](DebuggerState& d) {
        const auto it = Find(d, id);
        if (it == d.list.end()) return false;
        d.list.erase(it);
        return true;
    });
}

bool EnableBreakpoint(Machine& m, int32_t id, bool enabled) {
    return Edit(m, [id, enabled](DebuggerState& d) {
        const auto it = Find(d, id);
        if (it == d.list.end()) return false;
        it->enabled = enabled;
        return true;
    });
}

void ClearBreakpoints(Machine& m) {
    Edit(m, [](DebuggerState& d) {
        d.list.clear();
        return true;
    });
}

void ResetBreakpointHits(Machine& m) {
    DebuggerState& d = m.debugger;
    std::lock_guard lock(d.listMutex);
    // Every copy of an entry shares its counter, so the emulation thread's armed copies see the
    // reset at once; the list itself does not change, so nothing is handed over.
    for (Breakpoint& b : d.list) b.hits->store(0, std::memory_order_relaxed);
    d.dialogHits.store(0, std::memory_order_relaxed);
}

std::vector<Breakpoint> Breakpoints(Machine& m) {
    DebuggerState& d = m.debugger;
    std::lock_guard lock(d.listMutex);
    return d.list;
}

int32_t BreakpointAt(Machine& m, uint16_t address) {
    DebuggerState& d = m.debugger;
    std::lock_guard lock(d.listMutex);
    for (const Breakpoint& b : d.list) {
        if (b.kind == BreakKind::Execute && b.from == address) return b.id;
    }
    return 0;
}

bool ToggleBreakpointAt(Machine& m, uint16_t address) {
    return Edit(m, [address](DebuggerState& d) {
        const auto before = d.list.size();
        // Removes every execution entry at the address, whatever its memory block or ROM page, and
        // adds a plain one only when none was removed.
        std::erase_if(d.list, [address](const Breakpoint& b) {
            return b.kind == BreakKind::Execute && b.from == address;
        });
        if (d.list.size() != before) return false;
        Breakpoint b;
        b.id = d.nextId++;
        b.from = b.to = address;
        d.list.push_back(std::move(b));
        return true;
    });
}

bool ParseBreakText(std::string_view text, const SymbolTable* symbols, Breakpoint& b, std::string& error) {
    const size_t colon = text.find(':');
    // The entry is cleared first, so nothing from an earlier parse survives. Without a colon,
    // substr(0, npos) takes the whole text as the address.
    b = {};
    b.kind = BreakKind::Execute;
    if (!ParseAddressText(text.substr(0, colon), symbols, nullptr, b.from, error)) return false;
    b.to = b.from;
    return colon == std::string_view::npos ||
           b.condition.Compile(text.substr(colon + 1), NumberBase::Decimal, symbols, error);
}

std::string DescribeBreakpoint(const Breakpoint& b) {
    char place[32];
    const bool range = b.from != b.to;
    // Port ranges hold only a low byte, so two hex digits cover them; addresses need four.
    const int digits = b.kind == BreakKind::Port ? 2 : 4;
    if (range) {
        std::snprintf(place, sizeof place, "%0*Xh-%0*Xh", digits, unsigned(b.from), digits, unsigned(b.to));
    } else {
        std::snprintf(place, sizeof place, "%0*Xh", digits, unsigned(b.from));
    }
    std::string text;
    switch (b.kind) {
    case BreakKind::Execute: text = "végrehajtás"; break;
    case BreakKind::Memory: text = "memória"; break;
    case BreakKind::Port: text = "port"; break;
    }
    if (b.kind != BreakKind::Execute) {
        if (b.access == (AccessRead | AccessWrite)) {
            text += " olvasás/írás";
        } else {
            text += (b.access & AccessRead) ? " olvasás" : " írás";
        }
    }
    return text + " " + place;
}

} // namespace vokrel
