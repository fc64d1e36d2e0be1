/*
 * Monotonic nanosecond time and thread sleeping for the host, taken from the C++ standard library.
 */
#include "platform/host.h"

#include <chrono>
#include <thread>

namespace vokrel {

int64_t SteadyCounterNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadySleepMilliseconds(int32_t milliseconds) {
    // A zero or negative count returns at once, without calling sleep_for.
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace vokrel
