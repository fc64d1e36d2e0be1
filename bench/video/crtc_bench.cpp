// CrtcRun over whole frames of the standard 50 Hz picture, fed the way the emulation loop feeds it:
// one call per instruction, with instruction-sized T-state counts. Reports character clocks per
// second and how many times faster than the real machine the raster generator alone runs.
#include "core/machine.h"
#include "video/crtc.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vokrel {
namespace {

constexpr double TStatesPerSecond = 3'125'000.0;
constexpr int32_t FrameTStates = 312 * 200;

// A spread of Z80 instruction lengths (mean 8.6 T-states), odd ones included.
constexpr int32_t InstructionTStates[] = {4, 7, 11, 4, 10, 4, 13, 6, 4, 8, 12, 7, 4, 17, 4, 7};

void ProgramStandardPicture(Machine& m) {
    const std::pair<int, uint8_t> registers[] = {{0, 99}, {1, 64}, {2, 75}, {4, 77}, {5, 0},
                                                 {6, 64}, {7, 67}, {9, 3},  {12, 0}};
    for (const auto& [reg, value] : registers) m.CrtcRegisters[size_t(reg)] = value;
}

enum Picture { TwoColour = 0, FourColour = 1, SixteenColour = 2, Spectrum = 3 };

void BM_CrtcRunStandardFrames(benchmark::State& state) {
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    const auto picture = Picture(state.range(0));
    const int32_t callSize = int32_t(state.range(1)); // 0: instruction-sized calls
    for (size_t i = 0; i < m.VideoRam.size(); ++i) m.VideoRam[i] = uint8_t(i * 13 + (i >> 6));
    for (size_t i = 0; i < m.SpectrumScreen.size(); ++i) m.SpectrumScreen[i] = uint8_t(i * 29 + 3);
    m.PortLatches[6] = picture == Spectrum ? 2 : uint8_t(picture);
    m.SpectrumActive = picture == Spectrum;
    m.PaletteRegisters = {0, 9, 12, 15};
    ProgramStandardPicture(m);
    if (picture == Spectrum) m.CrtcRegisters[6] = 48;

    bool cursorIrq = false, vsync = false;
    size_t next = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        for (int32_t t = 0; t < FrameTStates;) {
            const int32_t step =
                callSize ? callSize : InstructionTStates[next++ % std::size(InstructionTStates)];
            CrtcRun(m, step, cursorIrq, vsync);
            t += step;
        }
        ++frames;
        benchmark::DoNotOptimize(m.display.FrameBuffer->data());
    }
    const double guestSeconds = double(frames) * FrameTStates / TStatesPerSecond;
    state.counters["char_clocks_per_s"] =
        benchmark::Counter(double(frames) * FrameTStates / 2, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(guestSeconds, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CrtcRunStandardFrames)
    ->ArgNames({"picture", "call_tstates"})
    ->Args({TwoColour, 0})
    ->Args({FourColour, 0})
    ->Args({SixteenColour, 0})
    ->Args({Spectrum, 0})
    ->Args({SixteenColour, 2})
    ->Args({SixteenColour, 200})
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vokrel

BENCHMARK_MAIN();
