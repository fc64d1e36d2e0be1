// The page's host services: message boxes as page dialogs, notes beside the toolbar, time from
// the page's clock. A page cannot block its main thread, so a message box does not stop the guest
// inside the call: the page holds the guest from the end of the running callback until every open
// box is closed (Holding), which is as soon as the user could tell the difference.
#pragma once

#include "platform/host.h"

namespace vokrel {

class WebHost final : public Host {
public:
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;

    // performance.now() in microseconds.
    int64_t CounterNow() override;
    int64_t CounterFrequency() override { return 1'000'000; }

    // The page never sleeps: its frame callback paces the guest (platform/web/frame_clock.h).
    void SleepMilliseconds(int32_t) override {}

    // Beside the page's toolbar.
    void ShowStatus(std::string_view text) override;

    // The page closed one of the boxes.
    void MessageClosed() { openMessages_ -= openMessages_ > 0 ? 1 : 0; }
    bool Holding() const { return openMessages_ > 0; }

private:
    int openMessages_ = 0;
};

} // namespace vokrel
