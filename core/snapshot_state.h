// The machine's parts as a snapshot holds them: one section per part, each a function that shows
// every field of its part to an archive (snapshot_archive.h), and checks, when loading, that
// every value it reads is one the machine could have been in (an index inside its array, a state
// the machine knows), so that a damaged or hand-made snapshot can never make the machine step
// outside its memory.
#pragma once

#include "core/snapshot_archive.h"

#include <span>

namespace vokrel {

struct Machine;

namespace snapshot {

struct Section {
    char tag[5]; // four characters
    void (*save)(Writer&, Machine&);
    void (*load)(Reader&, Machine&);
};

// The sections in file order, after the configuration section.
std::span<const Section> MachineSections();

} // namespace snapshot
} // namespace vokrel
