// The host services the machine needs outside its own state: message boxes, the monotonic
// counter used for pacing and bus timing, and sleeping. The desktop program shows real
// message boxes; the headless host prints them and records them for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vokrel {

enum class MessageIcon { Error, Information };

class Host {
public:
    virtual ~Host() = default;

    // A message box owned by no window. On the desktop a box raised on the emulation thread holds
    // the guest until the user closes it; the headless host never waits.
    virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;

    // Monotonic high-resolution counter and its frequency in counts per second.
    virtual int64_t CounterNow() = 0;
    virtual int64_t CounterFrequency() = 0;

    // Sleeps for about the given number of milliseconds (the pacing only ever asks for whole ones).
    virtual void SleepMilliseconds(int32_t milliseconds) = 0;

    // Called on the emulation thread when the debugger stops the machine, before the thread waits
    // to be stepped or run: the desktop program opens the debugger and shows the state.
    virtual void DebuggerStopped() {}

    // A short note on what just happened (a snapshot saved, say), from any thread; the desktop
    // program shows it in its window title for a while. Never waits.
    virtual void ShowStatus(std::string_view /*text*/) {}
};

// std::chrono::steady_clock in nanoseconds and a real sleep: what both the desktop and the
// headless hosts use for time.
int64_t SteadyCounterNow();
constexpr int64_t SteadyCounterFrequency = 1'000'000'000;
void SteadySleepMilliseconds(int32_t milliseconds);

} // namespace vokrel
