/*
 * Construction lets go of every guest key before memory and video setup.
 */
#include "core/machine.h"

#include "core/keyboard.h"
#include "core/memory.h"

namespace vokrel {

Machine::Machine() {
    KeyboardReset(*this);
    MemoryCreate(*this);
    VideoInit(*this);
}

Machine::~Machine() = default;

} // namespace vokrel
