// The host cursor and mouse buttons, as the PS/2 mouse sees them when it builds a movement packet.
// The desktop program reads the real cursor over the video window; vokrel-headless and tests
// replay a script (headless_pointer.h).
#pragma once

#include <cstdint>

namespace vokrel {

struct PointerSample {
    bool inside = false; // the cursor lies in the video window's client area
    int32_t x = 0;       // client coordinates, x to the right,
    int32_t y = 0;       // y downwards; meaningful only while inside
    bool left = false;   // a button counts while it is down or has been pressed since the previous sample
    bool right = false;
};

class PointerSource {
public:
    virtual ~PointerSource() = default;

    // Called on the emulation thread each time the guest polls the mouse for a movement packet, a
    // few times per frame at most. `guestTStates` is the guest time of the poll (T-states since
    // the emulation started): a real cursor ignores it, a scripted one replays by it.
    virtual PointerSample Sample(uint64_t guestTStates) = 0;
};

} // namespace vokrel
