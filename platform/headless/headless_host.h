// The host of tests and vokrel-headless: message boxes become one line "[caption] text" on
// stderr and an entry in a list that tests read, title notes an entry in another; time is the
// real monotonic clock.
#pragma once

#include "platform/host.h"

#include <mutex>
#include <vector>

namespace vokrel {

struct RecordedMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
};

class HeadlessHost : public Host {
public:
    explicit HeadlessHost(bool printMessages = true) : printMessages_(printMessages) {}

    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    int64_t CounterNow() override { return SteadyCounterNow(); }
    int64_t CounterFrequency() override { return SteadyCounterFrequency; }
    void SleepMilliseconds(int32_t milliseconds) override { SteadySleepMilliseconds(milliseconds); }

    std::vector<RecordedMessage> Messages() const;
    void ClearMessages();

    void ShowStatus(std::string_view text) override;
    std::vector<std::string> Notes() const;

private:
    bool printMessages_;
    mutable std::mutex mutex_;
    std::vector<RecordedMessage> messages_;
    std::vector<std::string> notes_;
};

} // namespace vokrel
