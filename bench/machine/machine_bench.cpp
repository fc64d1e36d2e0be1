// The whole machine, unthrottled, on a busy guest (busy.asm: picture with the cursor interrupt,
// a tone with its interrupt, video RAM rewritten all the time) and on two idle ones (spin_picture:
// the 50 Hz 4-colour picture and a loop; spin_unprogrammed: a loop, the CRT controller never
// programmed). Reports the multiple of real time: guest seconds emulated per host second, on one
// host core. The busy guest runs once more with the debugger armed: 100 execution breakpoints at
// places it never reaches (the address bitmap's one load per instruction), and one write
// watchpoint that never hits (every instruction on the watched bus). The rewind snapshot a second
// (compressed) on the busy guest: its time, as a share of one core at real time, and its size,
// for the minute that is kept.
#include "core/breakpoints.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "core/rewind.h"
#include "platform/headless/headless_host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace vokrel {
namespace {

constexpr uint64_t FrameTStates = 62'500; // 20 ms of guest time

struct BenchMachine {
    std::filesystem::path dir;
    HeadlessHost host{false};
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();

    BenchMachine(int32_t gameCardSlot, const char* guest) {
        char pattern[] = "/tmp/vokrel-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        dir = pattern;
        std::filesystem::copy_file(std::filesystem::path(VOKREL_GUEST_DIR) / guest, dir / "guest.bin");
        Machine& m = *machine;
        m.platform.host = &host;
        m.StartDirectory = dir.string();
        m.Pacing = false;
        m.settings.SysLowROMfile = m.settings.SysHighROMfile = m.settings.ExtROMfile = "guest.bin";
        m.settings.GameCardSlot = gameCardSlot;
        EmulationPrepare(m);
        EmulationBegin(m);
        RunUntil(m, TStatesPerSecond / 10); // past the set-up
    }
    ~BenchMachine() {
        EmulationStop(*machine);
        std::filesystem::remove_all(dir);
    }
};

void Run(benchmark::State& state, int32_t gameCardSlot, const char* guest = "busy.bin",
         void (*arm)(Machine&) = nullptr) {
    BenchMachine bench(gameCardSlot, guest);
    Machine& m = *bench.machine;
    if (arm) arm(m);
    const uint64_t start = m.TotalTStates;
    for (auto _ : state) RunUntil(m, m.TotalTStates + FrameTStates);
    const double guestSeconds = double(m.TotalTStates - start) / double(TStatesPerSecond);
    state.counters["x_realtime"] = benchmark::Counter(guestSeconds, benchmark::Counter::kIsRate);
    state.counters["emulated_MHz"] =
        benchmark::Counter(double(m.TotalTStates - start) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Machine(benchmark::State& state) {
    Run(state, -1);
}
void BM_MachineWithGameCard(benchmark::State& state) {
    Run(state, 1);
}

void BM_MachineSpinningWithPicture(benchmark::State& state) {
    Run(state, -1, "spin_picture.bin");
}
void BM_MachineSpinningUnprogrammed(benchmark::State& state) {
    Run(state, -1, "spin_unprogrammed.bin");
}

void BM_RewindCapture(benchmark::State& state) {
    BenchMachine bench(1, "busy.bin");
    Machine& m = *bench.machine;
    RewindState rewind;
    RewindAttach(m, &rewind);
    for (auto _ : state) {
        RewindCapture(m);
        state.PauseTiming();
        RunUntil(m, m.TotalTStates + FrameTStates); // a picture and a sound buffer further
        state.ResumeTiming();
    }
    // One a second: at real time its time per second is the share of a core.
    state.counters["core_percent_at_realtime"] = benchmark::Counter(
        double(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_each"] = double(RewindBytes(rewind)) / double(rewind.entries.size());
    state.counters["MB_for_60_s"] = double(RewindBytes(rewind)) / double(rewind.entries.size()) * 60 / 1e6;
}

// The busy guest runs from 0000h to about 0100h and writes 4000h and the video RAM at 8000h.
void BM_MachineWith100Breakpoints(benchmark::State& state) {
    Run(state, -1, "busy.bin", [](Machine& m) {
        for (uint16_t i = 0; i < 100; ++i) {
            Breakpoint b;
            b.from = uint16_t(0x5000 + 7 * i);
            AddBreakpoint(m, std::move(b));
        }
    });
}
void BM_MachineWatchingAWrite(benchmark::State& state) {
    Run(state, -1, "busy.bin", [](Machine& m) {
        Breakpoint b;
        b.kind = BreakKind::Memory;
        b.access = AccessWrite;
        b.from = b.to = 0x6000;
        AddBreakpoint(m, std::move(b));
    });
}

BENCHMARK(BM_Machine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MachineSpinningWithPicture)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MachineSpinningUnprogrammed)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MachineWithGameCard)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MachineWith100Breakpoints)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MachineWatchingAWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RewindCapture)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace vokrel

BENCHMARK_MAIN();
