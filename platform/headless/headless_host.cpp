/*
 * Records message boxes and status notes in two lists behind one mutex, so a test on another
 * thread can read or clear them while the emulation adds more; printing happens before the lock is
 * taken.
 */
#include "platform/headless/headless_host.h"

#include <cstdio>

namespace vokrel {

void HeadlessHost::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
    if (printMessages_) {
        // The %.*s form takes the length, so the views need no terminator.
        std::fprintf(stderr, "[%.*s] %.*s\n", int(caption.size()), caption.data(), int(text.size()),
                     text.data());
    }
    std::lock_guard lock(mutex_);
    messages_.push_back({std::string(text), std::string(caption), icon});
}

std::vector<RecordedMessage> HeadlessHost::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void HeadlessHost::ClearMessages() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    // Notes are cleared too, so one call resets everything a test reads.
    notes_.clear();
}

void HeadlessHost::ShowStatus(std::string_view text) {
    std::lock_guard lock(mutex_);
    notes_.emplace_back(text);
}

std::vector<std::string> HeadlessHost::Notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
}

} // namespace vokrel
