#include "core/rewind.h"

#include "core/machine.h"
#include "core/snapshot.h"

#include <zlib.h>

namespace vokrel {

namespace {

// Each snapshot starts with its uncompressed length (u32, little-endian).
constexpr size_t LengthBytes = 4;

bool Compress(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    uLongf size = compressBound(uLong(in.size()));
    out.resize(LengthBytes + size);
    for (size_t i = 0; i < LengthBytes; ++i) out[i] = uint8_t(in.size() >> (8 * i));
    if (compress2(out.data() + LengthBytes, &size, in.data(), uLong(in.size()), Z_BEST_SPEED) != Z_OK)
        return false;
    out.resize(LengthBytes + size);
    out.shrink_to_fit();
    return true;
}

bool Decompress(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (in.size() < LengthBytes) return false;
    uLongf size = 0;
    for (size_t i = 0; i < LengthBytes; ++i) size |= uLongf(in[i]) << (8 * i);
    out.resize(size);
    return uncompress(out.data(), &size, in.data() + LengthBytes, uLong(in.size() - LengthBytes)) == Z_OK &&
           size == out.size();
}

uint64_t NextSecond(uint64_t tstates) {
    return (tstates / RewindInterval + 1) * RewindInterval;
}

} // namespace

void RewindAttach(Machine& m, RewindState* state) {
    if (state) {
        state->capture = RewindCapture;
        state->nextAt = 0;
    }
    m.rewind = state;
}

void RewindCapture(Machine& m) {
    RewindState* r = m.rewind;
    if (!r) return;
    r->nextAt = NextSecond(m.TotalTStates);
    std::string error;
    RewindState::Entry entry{m.TotalTStates, {}};
    // A machine that cannot be saved (a real SD board) has no way back.
    if (!MakeSnapshot(m, r->scratch, error) || !Compress(r->scratch, entry.bytes)) return;
    if (r->entries.size() == RewindDepth) r->entries.pop_front();
    r->entries.push_back(std::move(entry));
}

uint64_t RewindStep(Machine& m, uint64_t tstates, std::string& error) {
    RewindState* r = m.rewind;
    if (!r) return 0;
    // The snapshots are taken at the first pacing point of each second, a frame or so after its
    // start: the one nearest to `tstates` back is taken, within half an interval.
    const uint64_t now = m.TotalTStates;
    const uint64_t least = tstates > RewindInterval / 2 ? tstates - RewindInterval / 2 : 0;
    size_t found = r->entries.size();
    for (size_t i = r->entries.size(); i-- > 0;) {
        if (now >= r->entries[i].at && now - r->entries[i].at > least) {
            found = i;
            break;
        }
    }
    if (found == r->entries.size()) return 0;
    const uint64_t at = r->entries[found].at;
    const bool mono = m.MonoDisplay.load(std::memory_order_relaxed);
    DebuggerState& d = m.debugger;
    const bool armed = d.BreakpointEnabled.load(std::memory_order_relaxed);
    const int32_t address = d.BreakpointAddress.load(std::memory_order_relaxed);
    const int32_t memory = d.BreakpointMemory.load(std::memory_order_relaxed);
    const int32_t page = d.BreakpointRomPage.load(std::memory_order_relaxed);
    if (!Decompress(r->entries[found].bytes, r->scratch) || !RestoreSnapshot(m, r->scratch, error)) {
        r->entries.clear(); // the hardware changed since: there is no way back across that
        return 0;
    }
    m.MonoDisplay.store(mono, std::memory_order_relaxed);
    d.BreakpointEnabled.store(armed, std::memory_order_relaxed);
    d.BreakpointAddress.store(address, std::memory_order_relaxed);
    d.BreakpointMemory.store(memory, std::memory_order_relaxed);
    d.BreakpointRomPage.store(page, std::memory_order_relaxed);
    r->entries.resize(found + 1); // it stays: the next step back goes on from here
    r->nextAt = NextSecond(at);
    return now - at;
}

size_t RewindBytes(const RewindState& state) {
    size_t bytes = 0;
    for (const RewindState::Entry& e : state.entries) bytes += e.bytes.capacity();
    return bytes;
}

} // namespace vokrel
