// The machine's parts as a snapshot holds them: one section per part, each a function that shows
// every field of its part to an archive (snapshot_archive.h), and checks, when loading, that
// every value it reads is one the machine could have been in (an index inside its array, a state
// the machine knows), so that a damaged or hand-made snapshot can never make the machine step
// outside its memory.
#pragma once

#include "core/snapshot_archive.h"

#include <cstdint>
#include <span>

namespace vokrel {

struct Machine;

namespace snapshot {

// A part of the machine in a snapshot. Its version grows when its layout changes; `load` is then
// given the version a file holds, and reads each older one as it was written.
struct Section {
    char tag[5]; // four characters
    uint32_t version;
    void (*save)(Writer&, Machine&);
    void (*load)(Reader&, Machine&, uint32_t version);
};

// The sections in file order, after the configuration section.
std::span<const Section> MachineSections();

} // namespace snapshot
} // namespace vokrel
