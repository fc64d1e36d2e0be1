// A host whose counter only moves when the test (or a sleep) moves it, for exact pacing tests.
// Message boxes are recorded as by the headless host.
#pragma once

#include "platform/headless/headless_host.h"

#include <vector>

namespace vokrel::test {

class FakeClockHost : public HeadlessHost {
public:
    FakeClockHost() : HeadlessHost(false) {}

    int64_t CounterNow() override { return now; }
    int64_t CounterFrequency() override { return 1'000'000; } // one count per microsecond
    void SleepMilliseconds(int32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        now += int64_t(milliseconds) * 1000 + oversleep;
    }

    int64_t now = 0;
    int64_t oversleep = 0; // microseconds every sleep lasts beyond what was asked
    std::vector<int32_t> sleeps;
};

} // namespace vokrel::test
