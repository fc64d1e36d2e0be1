// Snapshots that are damaged or made by hand, with valid CRCs so that the reader looks at every
// value: values inside one section of a real snapshot overwritten by the fuzzer's bytes (the
// section keeps its length, so every field is read), one section replaced by the fuzzer's bytes,
// or the whole file the fuzzer's; each section's CRC made to match. Whatever the reader accepts,
// the machine must then run on without touching memory it does not own.
#include "core/emulation.h"
#include "core/machine.h"
#include "core/ports.h"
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
        // A 50 Hz picture and a tone with its interrupt, so that the saved raster generator and
        // tone generator are ones at work, whose values the run after a restore uses.
        const uint8_t registers[][2] = {{0, 99}, {1, 64}, {2, 75}, {4, 77},
                                        {6, 64}, {7, 67}, {9, 3},  {11, 3}};
        for (const auto& r : registers) {
            WritePort(m, 0x70, r[0]);
            WritePort(m, 0x71, r[1]);
        }
        WritePort(m, 0x04, 0x80);
        WritePort(m, 0x05, 0x2E);
        RunUntil(m, 200'000);
        std::string error;
        if (!MakeSnapshot(m, base, error)) std::abort();
        // Each section: its tag, its layout's version, its length and its CRC-32, then its bytes.
        for (size_t at = 12; at + 16 <= base.size();) {
            uint32_t length = 0;
            std::memcpy(&length, &base[at + 8], 4);
            sections.emplace_back(at + 16, length);
            at += 16 + length;
        }
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

} // namespace

// The input: a first byte choosing what to do (modulo 2n + 1, n sections), then its bytes.
//   0 .. n-1     section k becomes the rest of the input
//   n .. 2n-1    in section k - n, the rest of the input overwrites its bytes from the offset its
//                first two bytes give (modulo the section's length)
//   2n           the rest of the input is the file
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = TheFixture();
    const size_t n = f.sections.size();
    std::vector<uint8_t> file(f.base);
    const size_t mode = size > 0 ? data[0] % (2 * n + 1) : 2 * n;
    if (mode < 2 * n) {
        const auto [start, length] = f.sections[mode % n];
        std::vector<uint8_t> section(f.base.begin() + long(start), f.base.begin() + long(start + length));
        if (mode < n) {
            section.assign(data + 1, data + size);
        } else if (size >= 3 && length > 0) {
            for (size_t i = 3, at = (data[1] | data[2] << 8) % length; i < size && at < length; ++i, ++at)
                section[at] = data[i];
        }
        const uint32_t newLength = uint32_t(section.size());
        const uint32_t crc = uint32_t(crc32(0L, section.data(), uInt(section.size())));
        file.resize(start);
        std::memcpy(&file[start - 8], &newLength, 4);
        std::memcpy(&file[start - 4], &crc, 4);
        file.insert(file.end(), section.begin(), section.end());
        file.insert(file.end(), f.base.begin() + long(start + length), f.base.end());
    } else {
        file.assign(data + (size > 0), data + size);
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
