// What a machine shows and samples, recorded so that two runs can be compared: every frame
// presented (a hash of its pixels and the guest time), and a host cursor that moves with guest
// time and remembers when it was sampled.
#pragma once

#include "core/machine.h"
#include "platform/frame_format.h"
#include "platform/frame_sink.h"
#include "platform/pointer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vokrel::test {

class FrameLog : public FrameSink {
public:
    std::vector<std::pair<uint64_t, uint64_t>> frames; // (guest time, hash)
    const Machine* m = nullptr;
    void Present(const uint8_t* frame, const FrameBitmapInfo&) override {
        uint64_t hash = 1469598103934665603ull;
        for (size_t i = 0; i < FrameBufferSize; ++i) hash = (hash ^ frame[i]) * 1099511628211ull;
        frames.emplace_back(m->TotalTStates, hash);
    }
};

// A host cursor that moves with guest time, so that a packet built at another moment differs.
class MovingPointer : public PointerSource {
public:
    std::vector<uint64_t> times;
    PointerSample Sample(uint64_t guestTStates) override {
        times.push_back(guestTStates);
        return {true, int32_t(guestTStates / 97 % 500), int32_t(guestTStates / 131 % 400),
                (guestTStates & 1) != 0, false};
    }
};

} // namespace vokrel::test
