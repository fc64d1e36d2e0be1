#include "core/emulation.h"

#include "core/machine.h"
#include "platform/host.h"

namespace vokrel {

void DelayMicroseconds(Machine& m, int32_t microseconds) {
    if (microseconds <= 0) return;
    Host& host = *m.platform.host;
    const int64_t target = host.CounterNow() + int64_t(microseconds) * host.CounterFrequency() / 1'000'000;
    while (host.CounterNow() < target) {
    }
}

} // namespace vokrel
