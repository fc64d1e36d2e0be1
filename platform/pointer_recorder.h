// The host cursor and buttons over the video picture, recorded from the host's mouse events for
// the GameCard's PS/2 mouse, as the desktop program and the browser page both get them. The thread
// that receives the events records; the emulation thread samples when the guest polls the mouse.
// Every field is a relaxed atomic.
#pragma once

#include "platform/pointer.h"

#include <atomic>

namespace vokrel {

class PointerRecorder : public PointerSource {
public:
    // The thread that receives the host's events.
    void Moved(int32_t x, int32_t y);
    void Left(); // the cursor left the video picture
    void Button(bool left, bool pressed);
    void ReleaseButtons(); // the window lost the focus or the mouse grab

    // Emulation thread.
    PointerSample Sample(uint64_t guestTStates) override;

private:
    std::atomic<bool> inside_{false};
    std::atomic<uint64_t> position_{0}; // x in the high half, y in the low half: read as one
    // A button counts while it is down or if it went down since the previous sample, so a click
    // shorter than the guest's poll interval is still seen.
    std::atomic<bool> leftDown_{false};
    std::atomic<bool> rightDown_{false};
    std::atomic<bool> leftClicked_{false};
    std::atomic<bool> rightClicked_{false};
};

} // namespace vokrel
