#include "core/key_queue.h"

#include "core/emulation.h"
#include "core/keyboard.h"
#include "core/machine.h"

#include <algorithm>

namespace vokrel {

namespace {

// Reads closer than this to the read that began a scan belong to that scan.
constexpr uint64_t ScanGap = TStatesPerSecond / 1000;
// Scans in which a changed row must be read; scans after which a change counts as seen anyway.
constexpr uint8_t RowScansToSee = 2;
constexpr uint32_t ScansToSee = 4;
constexpr int MatrixRows = 9;

bool Seen(const KeyQueue& q) {
    if (q.scansWaited >= ScansToSee) return true;
    for (int row = 0; row < MatrixRows; ++row) {
        if ((q.rows >> row & 1) && q.rowScans[size_t(row)] < RowScansToSee) return false;
    }
    return true;
}

// Applies `step`; when it changed the matrix, the queue waits until the guest has seen it.
void Apply(Machine& m, const KeyStep& step) {
    KeyQueue& q = m.keyQueue;
    std::array<uint8_t, MatrixRows> before;
    for (int row = 0; row < MatrixRows; ++row)
        before[size_t(row)] = m.KeyboardMatrix[size_t(row)].load(std::memory_order_relaxed);
    for (int i = 0; i < step.count; ++i) {
        const QueuedKey& k = step.keys[size_t(i)];
        KeyboardEvent(m, k.virtualKey, k.alt ? KeyFlagAltDown : 0, KeyMessage(k.message));
    }
    q.current = step;
    q.rows = 0;
    for (int row = 0; row < MatrixRows; ++row) {
        if (m.KeyboardMatrix[size_t(row)].load(std::memory_order_relaxed) != before[size_t(row)])
            q.rows |= uint16_t(1u << row);
        q.rowScans[size_t(row)] = 0;
        q.rowScan[size_t(row)] = q.scan - 1; // a read in the scan under way counts
    }
    q.scansWaited = 0;
    q.waiting = q.rows != 0;
}

void ApplySteps(Machine& m) {
    KeyQueue& q = m.keyQueue;
    while (!q.waiting && !q.steps.empty()) {
        const KeyStep step = q.steps.front();
        q.steps.pop_front();
        Apply(m, step);
    }
}

// Appends as many of `steps` as the limit leaves room for.
template <class Steps> void AppendWithin(Steps& to, std::span<const KeyStep> steps) {
    const size_t room = KeyQueueLimit - std::min(KeyQueueLimit, to.size());
    to.insert(to.end(), steps.begin(), steps.begin() + ptrdiff_t(std::min(room, steps.size())));
}

void ReleaseAll(Machine& m) {
    KeyQueue& q = m.keyQueue;
    std::erase_if(q.steps, [](const KeyStep& s) { return !s.typed; });
    KeyboardReset(m);
    // A typed key the guest has not seen yet is pressed again, so that no typed character is lost.
    const bool again = q.waiting && q.current.typed;
    q.waiting = false;
    if (again) Apply(m, KeyStep(q.current));
}

} // namespace

void QueueKeySteps(Machine& m, std::span<const KeyStep> steps) {
    {
        std::lock_guard lock(m.keyQueue.mutex);
        AppendWithin(m.keyQueue.handed, steps);
    }
    HandOver(m, HandOverKeys);
}

void QueueReleaseAll(Machine& m) {
    {
        std::lock_guard lock(m.keyQueue.mutex);
        std::erase_if(m.keyQueue.handed, [](const KeyStep& s) { return !s.typed; });
        m.keyQueue.releaseAll = true;
    }
    HandOver(m, HandOverKeys);
}

void TakeKeySteps(Machine& m) {
    KeyQueue& q = m.keyQueue;
    std::vector<KeyStep> handed;
    bool releaseAll = false;
    {
        std::lock_guard lock(q.mutex);
        handed.swap(q.handed);
        std::swap(releaseAll, q.releaseAll);
    }
    if (releaseAll) ReleaseAll(m);
    AppendWithin(q.steps, std::span<const KeyStep>(handed));
    // A key held past its seeing is let go at once, unless the guest is in the middle of a scan.
    if (q.waiting && Seen(q) && m.TotalTStates - q.scanBegan >= ScanGap) q.waiting = false;
    ApplySteps(m);
}

void KeyQueueRowRead(Machine& m) {
    KeyQueue& q = m.keyQueue;
    const uint64_t now = m.TotalTStates;
    if (now - q.scanBegan >= ScanGap) {
        // A scan begins, so the last one is over: a change it saw whole makes way for the next,
        // which every row of this scan reads.
        if (Seen(q)) {
            q.waiting = false;
            ApplySteps(m);
        }
        ++q.scan;
        ++q.scansWaited;
        q.scanBegan = now;
        if (!q.waiting) return;
    }
    const int row = m.PortLatches[3] & 0x0F;
    if (row < MatrixRows && (q.rows >> row & 1) && q.rowScan[size_t(row)] != q.scan) {
        q.rowScan[size_t(row)] = q.scan;
        ++q.rowScans[size_t(row)];
    }
}

void KeyQueueClear(Machine& m) {
    KeyQueue& q = m.keyQueue;
    q.steps.clear();
    q.waiting = false;
}

} // namespace vokrel
