// Snapshot files edited by hand, as anyone could edit one: a section found by its tag (after the
// 12 bytes of magic and format, each section is its tag, its layout version (not in format 1), its
// length, its CRC-32 and its bytes), changed in place, its CRC made to match again so that the
// reader looks at every value.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>

namespace vokrel::test {

// The bytes of section `tag`, or an empty span.
inline std::span<uint8_t> SnapshotSection(std::span<uint8_t> file, std::string_view tag) {
    const auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    if (file.size() < 12) return {};
    const size_t header = u32(8) == 1 ? 12 : 16; // tag, [version], length, CRC
    const size_t length = header - 8;            // where the length is
    for (size_t at = 12; at + header <= file.size() && u32(at + length) <= file.size() - at - header;
         at += header + u32(at + length)) {
        if (std::memcmp(&file[at], tag.data(), 4) == 0) return file.subspan(at + header, u32(at + length));
    }
    return {};
}

// Edits section `tag` and makes its CRC match. False when there is no such section.
inline bool EditSnapshotSection(std::span<uint8_t> file, std::string_view tag,
                                const std::function<void(std::span<uint8_t>)>& edit) {
    const std::span<uint8_t> section = SnapshotSection(file, tag);
    if (section.empty()) return false;
    edit(section);
    const uint32_t crc = uint32_t(crc32(0, section.data(), uInt(section.size())));
    for (int i = 0; i < 4; ++i) section.data()[i - 4] = uint8_t(crc >> (8 * i));
    return true;
}

// Arms the snapshot's breakpoint at the instruction the CPU stands on, in any memory block, as
// the desktop program's F5 saves a machine held there.
inline bool ArmSnapshotBreakpoint(std::span<uint8_t> file) {
    const std::span<uint8_t> cpu = SnapshotSection(file, "CPU ");
    if (cpu.size() < 14) return false;
    const uint8_t pcLow = cpu[12], pcHigh = cpu[13]; // after AF, BC, DE, HL, IX and IY
    // Enabled, the address (i32), the memory block (i32, 0: any).
    return EditSnapshotSection(file, "DBUG", [&](std::span<uint8_t> debug) {
        const uint8_t armed[9] = {1, pcLow, pcHigh, 0, 0, 0, 0, 0, 0};
        std::memcpy(debug.data(), armed, sizeof armed);
    });
}

} // namespace vokrel::test
