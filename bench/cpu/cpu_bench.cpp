// Speed of the Z80 core in emulated MHz (T-states per host second) on a CP/M workload of ours
// (sieve, sorting, string handling, block moves, multiplication): on a flat 64 KB bus beside
// libz80ex on the same program, and through the machine's own memory and port maps.
#include "core/machine.h"
#include "core/machine_bus.h"
#include "cpu/z80.h"

#include <benchmark/benchmark.h>

#include <z80ex/z80ex.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vokrel {
namespace {

constexpr uint16_t BdosEntry = 0x0005;
constexpr uint16_t ProgramStart = 0x0100;
constexpr uint16_t StackTop = 0xFDFE; // holds the return address 0000h

const std::vector<uint8_t>& Workload() {
    static const std::vector<uint8_t> program = [] {
        std::ifstream in(VOKREL_BENCH_WORKLOAD, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return program;
}

// Lays out the program and the zero page in a 64 KB image: code at 0100h, a RET at the BDOS
// entry (the runner serves the call before it executes), 0000h on the stack.
template <class Store> void LoadWorkload(Store&& store) {
    for (size_t i = 0; i < Workload().size(); ++i) store(uint16_t(ProgramStart + i), Workload()[i]);
    store(BdosEntry, 0xC9);
    store(StackTop, 0x00);
    store(StackTop + 1, 0x00);
}

// What the program prints through BDOS function 9 ends in PASS when all its checks held.
struct Console {
    std::string text;
    template <class Read> void Bdos(uint8_t function, uint16_t de, Read&& read) {
        if (function != 9) return;
        for (int n = 0; n < 256 && read(de) != '$'; ++n) text += char(read(de++));
    }
};

void Report(benchmark::State& state, uint64_t tstates, const Console& console) {
    if (console.text != "PASS") state.SkipWithError(("the workload failed: " + console.text).c_str());
    // T-states per second of CPU time: "2.5G/s" is 2500 emulated MHz.
    state.counters["emulated_Hz"] = benchmark::Counter(double(tstates), benchmark::Counter::kIsRate);
}

// Runs the CP/M program to its jump to 0000h, serving BDOS calls; returns the T-states it took.
template <class Bus> uint64_t RunWorkload(Bus& bus, Console& console) {
    Z80State cpu{};
    CpuReset(cpu);
    cpu.PC = ProgramStart;
    cpu.SP = StackTop;
    uint64_t tstates = 0;
    while (cpu.PC != 0) {
        if (cpu.PC == BdosEntry) {
            console.Bdos(uint8_t(cpu.BC), cpu.DE, [&](uint16_t a) { return bus.ReadMemory(a); });
        }
        tstates += uint64_t(CpuStep(cpu, bus));
    }
    return tstates;
}

struct FlatBus {
    std::array<uint8_t, 65536> memory{};
    uint8_t ReadMemory(uint16_t address) { return memory[address]; }
    void WriteMemory(uint16_t address, uint8_t value) { memory[address] = value; }
    uint8_t ReadPort(uint16_t) { return 0xFF; }
    void WritePort(uint16_t, uint8_t) {}
    void CpuTrapHook(Z80State&) {}
};

void VokrelFlatBus(benchmark::State& state) {
    auto bus = std::make_unique<FlatBus>();
    uint64_t tstates = 0;
    Console console;
    for (auto _ : state) {
        bus->memory.fill(0);
        LoadWorkload([&](uint16_t a, uint8_t v) { bus->memory[a] = v; });
        console.text.clear();
        tstates += RunWorkload(*bus, console);
    }
    Report(state, tstates, console);
}
BENCHMARK(VokrelFlatBus)->Unit(benchmark::kMillisecond);

void VokrelMachineBus(benchmark::State& state) {
    auto machine = std::make_unique<Machine>();
    Machine& m = *machine;
    MachineBus bus{m};
    uint64_t tstates = 0;
    Console console;
    for (auto _ : state) {
        m.MainRam.fill(0);
        m.PortLatches[2] = 0xB0; // RAM_U0..RAM_U3 in pages 0..3
        LoadWorkload([&](uint16_t a, uint8_t v) { m.MainRam[a] = v; });
        console.text.clear();
        tstates += RunWorkload(bus, console);
    }
    Report(state, tstates, console);
}
BENCHMARK(VokrelMachineBus)->Unit(benchmark::kMillisecond);

// libz80ex calls back through function pointers for every memory and port access.
Z80EX_BYTE RefRead(Z80EX_CONTEXT*, Z80EX_WORD a, int, void* user) {
    return static_cast<uint8_t*>(user)[a];
}
void RefWrite(Z80EX_CONTEXT*, Z80EX_WORD a, Z80EX_BYTE v, void* user) {
    static_cast<uint8_t*>(user)[a] = v;
}
Z80EX_BYTE RefIn(Z80EX_CONTEXT*, Z80EX_WORD, void*) {
    return 0xFF;
}
void RefOut(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE RefVector(Z80EX_CONTEXT*, void*) {
    return 0xFF;
}

void Z80exFlatBus(benchmark::State& state) {
    auto memory = std::make_unique<std::array<uint8_t, 65536>>();
    uint8_t* ram = memory->data();
    Z80EX_CONTEXT* cpu =
        z80ex_create(RefRead, ram, RefWrite, ram, RefIn, nullptr, RefOut, nullptr, RefVector, nullptr);
    uint64_t tstates = 0;
    Console console;
    for (auto _ : state) {
        memory->fill(0);
        LoadWorkload([&](uint16_t a, uint8_t v) { ram[a] = v; });
        console.text.clear();
        z80ex_reset(cpu);
        z80ex_set_reg(cpu, regPC, ProgramStart);
        z80ex_set_reg(cpu, regSP, StackTop);
        for (uint16_t pc; (pc = z80ex_get_reg(cpu, regPC)) != 0;) {
            if (pc == BdosEntry && z80ex_last_op_type(cpu) == 0) {
                console.Bdos(uint8_t(z80ex_get_reg(cpu, regBC)), z80ex_get_reg(cpu, regDE),
                             [&](uint16_t a) { return ram[a]; });
            }
            tstates += uint64_t(z80ex_step(cpu));
        }
    }
    z80ex_destroy(cpu);
    Report(state, tstates, console);
}
BENCHMARK(Z80exFlatBus)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vokrel

BENCHMARK_MAIN();
