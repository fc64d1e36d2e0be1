// SoundRun fed the way the emulation loop feeds it: one call per instruction, with
// instruction-sized T-state counts, a tone playing with its interrupt enabled and every buffer
// taken by the device at once. Reports T-states per second, how many times faster than the real
// machine it runs and the host time it costs per guest second, with the GameCard's sound off and on, beside
// the plain per-T-state generator.
#include "cards/game_card.h"
#include "core/machine.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_host.h"
#include "sound/sound.h"
#include "tests/sound/reference_sound_run.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vokrel {
namespace {

constexpr double TStatesPerSecond = 3'125'000.0;
constexpr int32_t TStatesPerIteration = 1024 * 141; // one full buffer

// A spread of Z80 instruction lengths (mean 8.6 T-states), odd ones included.
constexpr int32_t InstructionTStates[] = {4, 7, 11, 4, 10, 4, 13, 6, 4, 8, 12, 7, 4, 17, 4, 7};

enum Form { Fast = 0, Plain = 1 };

void BM_SoundRun(benchmark::State& state) {
    const auto form = Form(state.range(0));
    const bool gameCardSound = state.range(1) != 0;
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    HeadlessHost host(false);
    HeadlessAudio audio;
    m.platform.host = &host;
    m.platform.audio = &audio;
    Sound_Create(m);
    m.PortLatches[4] = 0x00;
    m.PortLatches[5] = 0x3F; // divider 0xF00: 763 Hz, gate, interrupt enable
    m.PortLatches[6] = 0x3C;
    if (gameCardSound) {
        m.settings.GameCardSlot = 1;
        GameCardCreate(m);
        for (uint8_t byte : {0x8E, 0x0F, 0x90, 0xE4, 0xF0}) GameCardPortWrite(m, 0x20, byte);
        GameCardPortWrite(m, 0x2F, 0x08); // sound on
    }

    size_t next = 0;
    int64_t irqs = 0;
    for (auto _ : state) {
        for (int32_t t = 0; t < TStatesPerIteration;) {
            const int32_t step = InstructionTStates[next++ % std::size(InstructionTStates)];
            irqs += form == Fast ? SoundRun(m, step) : ReferenceSoundRun(m, step);
            t += step;
        }
    }
    benchmark::DoNotOptimize(irqs);
    const double tstates = double(state.iterations()) * TStatesPerIteration;
    state.counters["tstates_per_s"] = benchmark::Counter(tstates, benchmark::Counter::kIsRate);
    const double guestSeconds = tstates / TStatesPerSecond;
    state.counters["x_realtime"] = benchmark::Counter(guestSeconds, benchmark::Counter::kIsRate);
    // Host time spent per guest second: the share of real time the generator takes.
    state.counters["host_time_per_guest_s"] =
        benchmark::Counter(guestSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SoundRun)
    ->ArgNames({"plain", "gamecard_sound"})
    ->Args({Fast, 0})
    ->Args({Fast, 1})
    ->Args({Plain, 0})
    ->Args({Plain, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vokrel

BENCHMARK_MAIN();
