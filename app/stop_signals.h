// SIGINT and SIGTERM end a run of the command-line programs in order: the handler only records
// the signal and clears the run flag it was given; the program sees the flag, stops at the next
// point where it looks, and finishes as at its normal end. The exit status then tells the signal.
//
// A process has one set of signal handlers, so the flag and the signal caught are the one piece of
// process-wide state here.
#pragma once

#include <atomic>

namespace vokrel {

// From now on SIGINT and SIGTERM are recorded and clear `running`. Each signal gets its default
// action back once caught, so that a second Ctrl-C ends a run that does not stop.
void StopOnSignals(std::atomic<bool>& running);

// The signal that asked the run to stop, or 0.
int StopSignal();

// The exit status of a run ended by `signal`, as a shell reports it: 130 for SIGINT, 143 for
// SIGTERM.
constexpr int SignalExitStatus(int signal) {
    return 128 + signal;
}

} // namespace vokrel
