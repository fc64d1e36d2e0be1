// Snapshots that are damaged or made by hand, with valid CRCs so that the reader looks at every
// value: one section of a real snapshot is replaced by the fuzzer's bytes (its CRC made to match),
// or the whole file is the fuzzer's. Whatever the reader accepts, the machine must then run on
// without touching memory it does not own.
#include "core/emulation.h"
#include "core/machine.h"
#include "core/snapshot.h"
#include "core/snapshot_state.h"
#include "platform/headless/headless_host.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vokrel;

struct Fixture {
    HeadlessHost host{false};
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    std::vector<uint8_t> base; // a snapshot of the machine after a few frames
    // Where each section's payload starts in `base`, and its length.
    std::vector<std::pair<size_t, size_t>> sections;

    Fixture() {
        Machine& m = *machine;
        m.platform.host = &host;
        m.Pacing = false;
        m.StartDirectory = "/nonexistent"; // no ROM images: the machine runs on blank ROMs
        EmulationPrepare(m);
        EmulationBegin(m);
        RunUntil(m, 200'000);
        std::string error;
        if (!MakeSnapshot(m, base, error)) std::abort();
        for (size_t at = 12; at + 12 <= base.size();) {
            uint32_t length = 0;
            std::memcpy(&length, &base[at + 4], 4);
            sections.emplace_back(at + 12, length);
            at += 12 + length;
        }
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = TheFixture();
    std::vector<uint8_t> file;
    if (size > 0 && data[0] < f.sections.size()) {
        // Section data[0] becomes the rest of the input, with a matching CRC.
        const auto [start, length] = f.sections[data[0]];
        file.assign(f.base.begin(), f.base.begin() + long(start));
        const uint32_t newLength = uint32_t(size - 1);
        const uint32_t crc = uint32_t(crc32(0L, data + 1, uInt(size - 1)));
        std::memcpy(&file[start - 8], &newLength, 4);
        std::memcpy(&file[start - 4], &crc, 4);
        file.insert(file.end(), data + 1, data + size);
        file.insert(file.end(), f.base.begin() + long(start + length), f.base.end());
    } else {
        file.assign(data, data + size);
    }
    std::string error;
    Machine& m = *f.machine;
    if (RestoreSnapshot(m, file, error)) {
        RunInstructions(m, 20'000);
        // Back to the known state for the next input.
        if (!RestoreSnapshot(m, f.base, error)) std::abort();
    }
    return 0;
}
