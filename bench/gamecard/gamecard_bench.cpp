// The GameCard's per-T-state work, fed as the machine feeds it, and the whole machine running a
// guest that plays the sound chip while polling the mouse. Reports T-states per second and, for
// the machine, the multiple of real time.
#include "cards/game_card.h"
#include "cards/mouse.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "platform/headless/headless_host.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace vokrel {
namespace {

constexpr int32_t TStatesPerIteration = 1024 * 141;

// A spread of Z80 instruction lengths (mean 8.6 T-states).
constexpr int32_t InstructionTStates[] = {4, 7, 11, 4, 10, 4, 13, 6, 4, 8, 12, 7, 4, 17, 4, 7};

void ReportRate(benchmark::State& state, double tstates) {
    state.counters["tstates_per_s"] = benchmark::Counter(tstates, benchmark::Counter::kIsRate);
}

std::unique_ptr<Machine> MachineWithCard() {
    auto m = std::make_unique<Machine>();
    m->settings.GameCardSlot = 2;
    GameCardCreate(*m);
    MouseReset(*m);
    return m;
}

void PlayChip(Machine& m) {
    for (const uint8_t byte : {0x8E, 0x0F, 0x90, 0xA5, 0x03, 0xB4, 0xE4, 0xF2})
        GameCardPortWrite(m, 0x30, byte);
    GameCardPortWrite(m, 0x3F, 0x08);
}

// The sound generator's loop: one call per T-state.
void BM_GameCardSoundSample(benchmark::State& state) {
    auto owner = MachineWithCard();
    Machine& m = *owner;
    PlayChip(m);
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int32_t t = 0; t < TStatesPerIteration; ++t) sum += GameCardSoundSample(m);
    }
    benchmark::DoNotOptimize(sum);
    ReportRate(state, double(state.iterations()) * TStatesPerIteration);
}
BENCHMARK(BM_GameCardSoundSample)->Unit(benchmark::kMicrosecond);

// The same T-states taken a stretch at a time, as between two samples of the sound generator.
void BM_GameCardSoundAdvance(benchmark::State& state) {
    auto owner = MachineWithCard();
    Machine& m = *owner;
    PlayChip(m);
    uint32_t sum = 0;
    const auto stretch = int32_t(state.range(0));
    for (auto _ : state) {
        for (int32_t t = 0; t < TStatesPerIteration; t += stretch)
            sum += GameCardSoundAdvance(m.gameCard, stretch);
    }
    benchmark::DoNotOptimize(sum);
    ReportRate(state, double(state.iterations()) * TStatesPerIteration);
}
BENCHMARK(BM_GameCardSoundAdvance)->ArgName("stretch")->Arg(9)->Arg(141)->Unit(benchmark::kMicrosecond);

// MouseRun once per instruction: with the lines idle, and while the mouse sends byte after byte.
void BM_MouseRun(benchmark::State& state) {
    const bool sending = state.range(0) != 0;
    auto owner = MachineWithCard();
    Machine& m = *owner;
    size_t next = 0;
    for (auto _ : state) {
        for (int32_t t = 0; t < TStatesPerIteration;) {
            if (sending && m.mouse.lineState == LineIdle && !m.mouse.sendPending) {
                m.mouse.shift = 0xFA;
                m.mouse.sendPending = true;
            }
            const int32_t step = InstructionTStates[next++ % std::size(InstructionTStates)];
            MouseRun(m, step);
            t += step;
        }
    }
    benchmark::DoNotOptimize(m.mouse);
    ReportRate(state, double(state.iterations()) * TStatesPerIteration);
}
BENCHMARK(BM_MouseRun)->ArgName("sending")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole machine running mouse_and_sound.asm, which plays the chip and polls the mouse. Without
// the card the same program spins reading a clock line that never rises: the machine's own speed.
void BM_MachineWithGameCard(benchmark::State& state) {
    const bool fitted = state.range(0) != 0;
    test::TempDir dir;
    std::filesystem::copy_file(std::string(VOKREL_GUEST_DIR) + "/mouse_and_sound.bin", dir / "guest.bin");
    dir.Write("empty.bin", std::string());
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    HeadlessHost host(false);
    m.platform.host = &host;
    m.StartDirectory = dir.str();
    m.Pacing = false;
    m.settings.SysLowROMfile = "guest.bin";
    m.settings.SysHighROMfile = "empty.bin";
    m.settings.ExtROMfile = "empty.bin";
    m.settings.GameCardSlot = fitted ? 2 : -1;
    m.settings.GameCardROM = "empty.bin";
    EmulationPrepare(m);
    EmulationBegin(m);
    constexpr uint64_t Stretch = TStatesPerSecond / 10;
    for (auto _ : state) RunUntil(m, m.TotalTStates + Stretch);
    if (fitted && (m.MainRam[0x4100] != 0 || m.MainRam[0x4000] != 0 || m.MainRam[0x4001] != 0xFA)) {
        state.SkipWithError("the guest did not talk to the mouse");
    }
    EmulationStop(m);
    const double tstates = double(state.iterations()) * double(Stretch);
    ReportRate(state, tstates);
    state.counters["realtime_multiple"] =
        benchmark::Counter(tstates / double(TStatesPerSecond), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MachineWithGameCard)->ArgName("fitted")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vokrel

BENCHMARK_MAIN();
