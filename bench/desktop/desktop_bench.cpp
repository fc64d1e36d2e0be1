// The desktop program as a user runs it, measured from outside in an X server (scripts/bench runs
// it inside xvfb-run): how long from start until the window is on screen and until it shows the
// firmware's first picture, and how much CPU both threads together use while the firmware runs at
// real time. With --no-picture the guest is one that shows none (it never ends a frame): only
// its CPU use at real time is measured.
//
//   desktop_bench RUN_DIR [SECONDS] [--no-picture]
#include "tests/ui/x11_session.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace vokrel::test;
using Clock = std::chrono::steady_clock;

namespace {

// User plus system CPU time of a process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// True once the window shows anything but black below its toolbar.
bool ShowsPicture(const Grab& grab) {
    for (int y = grab.height / 2; y < grab.height; y += 8) {
        for (int x = 8; x < grab.width - 8; x += 8) {
            if (grab.At(x, y) != 0) return true;
        }
    }
    return false;
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: desktop_bench RUN_DIR [SECONDS] [--no-picture]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::stod(argv[2]) : 20;
    const bool picture = !(argc > 3 && std::string(argv[3]) == "--no-picture");
    X11Session x;
    if (!x.Connected()) {
        std::fprintf(stderr, "desktop_bench: no X server\n");
        return 2;
    }
    const auto start = Clock::now();
    Program vokrel(std::string(VOKREL_BIN_DIR) + "/vokrel", {"--dir", argv[1]});
    const Window window = x.WaitForWindow("Vokrel", 20);
    const auto mapped = Clock::now();
    if (!window) return 1;
    while (picture && !ShowsPicture(x.GrabWindow(window)) && Clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto shown = Clock::now();

    std::this_thread::sleep_for(std::chrono::seconds(2)); // past the firmware's start
    const double cpuBefore = CpuSeconds(vokrel.Pid());
    const auto measureStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = CpuSeconds(vokrel.Pid()) - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - measureStart).count();
    x.RequestClose(window);
    const int status = vokrel.Wait(5);

    std::printf("%-44s %10s\n", "figure", "value");
    if (picture) {
        std::printf("%-44s %8.0f ms\n", "start to window on screen", Milliseconds(mapped - start));
        std::printf("%-44s %8.0f ms\n", "start to the first picture on screen", Milliseconds(shown - start));
        std::printf("%-44s %8.1f %%\n", "CPU of one core at real time (both threads)", 100 * cpu / wall);
    } else {
        std::printf("%-44s %8.1f %%\n", "CPU of one core, a guest without frames", 100 * cpu / wall);
    }
    std::printf("%-44s %10d\n", "exit status after the close box", status);
    return status == 0 ? 0 : 1;
}
