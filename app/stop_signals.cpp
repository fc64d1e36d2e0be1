#include "app/stop_signals.h"

#include <csignal>

namespace vokrel {

namespace {

// Lock-free atomics are what a signal handler may touch.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
std::atomic<std::atomic<bool>*> runFlag{nullptr};
std::atomic<int> caughtSignal{0};

void OnStopSignal(int signal) {
    caughtSignal.store(signal);
    if (std::atomic<bool>* running = runFlag.load()) running->store(false);
}

} // namespace

void StopOnSignals(std::atomic<bool>& running) {
    runFlag.store(&running);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND; // system calls go on; a second signal ends the process
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() {
    return caughtSignal.load();
}

} // namespace vokrel
