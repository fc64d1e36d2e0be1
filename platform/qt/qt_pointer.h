// The host cursor and buttons over the video window, for the GameCard's PS/2 mouse. The GUI thread
// records the cursor from the video window's mouse events; the emulation thread samples it when
// the guest polls the mouse. Every field is a relaxed atomic.
#pragma once

#include "platform/pointer.h"

#include <atomic>

namespace vokrel {

class QtPointer : public PointerSource {
public:
    // GUI thread.
    void Moved(int32_t x, int32_t y);
    void Left(); // the cursor left the video window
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
