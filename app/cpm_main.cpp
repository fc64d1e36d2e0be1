// vokrel-cpm: runs a CP/M .COM program on the Z80 core with a flat 64 KB RAM.
//
//   vokrel-cpm [--max-tstates N] PROGRAM.COM
//
// The program is loaded at 0100h and started there. The BDOS entry at 0005h is served by the
// runner: function 2 prints E, function 9 prints the '$'-terminated string at DE, every other
// function returns without effect. A jump to 0000h (also a RET from the program's top level,
// which finds 0000h on the stack) ends the run. Console output goes to stdout; one summary line,
// "instructions=N tstates=N seconds=S", goes to stderr.
//
// Exit codes: 0 normal end, 2 bad arguments or an unloadable file, 3 the T-state limit was reached,
// 130 or 143 when SIGINT or SIGTERM stopped the program (the output so far and the summary line
// are still written).
#include "app/command_line.h"
#include "app/stop_signals.h"
#include "cpu/z80.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace vokrel {
namespace {

constexpr uint16_t WarmBoot = 0x0000;
constexpr uint16_t BdosEntry = 0x0005;
constexpr uint16_t ProgramStart = 0x0100;
// The top of usable memory: programs find it in the BDOS jump's operand at 0006h and size their
// stack and buffers by it. The BDOS itself would start here.
constexpr uint16_t MemoryTop = 0xFE00;
constexpr size_t MaxProgramSize = MemoryTop - ProgramStart;

struct CpmBus {
    std::array<uint8_t, 65536> memory{};

    uint8_t ReadMemory(uint16_t address) { return memory[address]; }
    void WriteMemory(uint16_t address, uint8_t value) { memory[address] = value; }
    uint8_t ReadPort(uint16_t) { return 0xFF; } // nothing is connected
    void WritePort(uint16_t, uint8_t) {}
    void CpuTrapHook(Z80State&) {}
};

enum ExitCode { ExitNormal = 0, ExitLimit = 3 };

// Reads the program into memory at 0100h; on failure prints why and returns false.
bool LoadProgram(CpmBus& bus, const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "vokrel-cpm: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // One byte more than fits tells a too-large file from one that fills memory exactly.
    const size_t read = std::fread(&bus.memory[ProgramStart], 1, MaxProgramSize + 1, file);
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "vokrel-cpm: cannot read %s: %s\n", path, std::strerror(error));
        return false;
    }
    if (read > MaxProgramSize) {
        std::fprintf(stderr, "vokrel-cpm: %s is too large: at most %zu bytes fit between 0100h and %04Xh\n",
                     path, MaxProgramSize, MemoryTop);
        return false;
    }
    return true;
}

// The zero page as CP/M leaves it for a program: a jump at 0005h whose operand is the top of
// usable memory, and a return address of 0000h on the stack.
void PrepareMachine(Z80State& cpu, CpmBus& bus) {
    bus.memory[BdosEntry] = 0xC3; // JP MemoryTop
    bus.memory[BdosEntry + 1] = uint8_t(MemoryTop);
    bus.memory[BdosEntry + 2] = uint8_t(MemoryTop >> 8);
    bus.memory[MemoryTop] = 0xC9; // RET, for a program that calls the BDOS address it read
    CpuReset(cpu);
    cpu.SP = MemoryTop - 2;
    bus.memory[cpu.SP] = uint8_t(WarmBoot);
    bus.memory[cpu.SP + 1] = uint8_t(WarmBoot >> 8);
    cpu.PC = ProgramStart;
}

// Serves the BDOS call the program has just made, then returns to it as the RET of a real BDOS
// would.
void Bdos(Z80State& cpu, CpmBus& bus) {
    const uint8_t function = uint8_t(cpu.BC);
    if (function == 2) {
        std::putchar(cpu.DE & 0xFF);
    } else if (function == 9) {
        // At most one pass over memory, should the terminator be missing.
        uint16_t address = cpu.DE;
        for (int n = 0; n < 65536 && bus.memory[address] != '$'; ++n) std::putchar(bus.memory[address++]);
    }
    const uint8_t low = bus.memory[cpu.SP++];
    cpu.PC = uint16_t(bus.memory[cpu.SP++] << 8 | low);
}

int Run(int argc, char** argv) {
    uint64_t maxTStates = UINT64_MAX;
    std::string path;
    CLI::App app{
        "Runs a CP/M program on the Z80 core alone, on a flat 64 KB RAM: loaded and started at\n"
        "0100h, BDOS functions 2 and 9 print, a jump to 0000h ends the run. Console output goes\n"
        "to standard output, \"instructions=N tstates=N seconds=S\" to standard error. Exit status:\n"
        "0 at the end of the program; 2 for bad arguments or a file that cannot be loaded; 3 when\n"
        "--max-tstates stopped it; 130 or 143 when SIGINT or SIGTERM did.",
        "vokrel-cpm"};
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    AddCountOption(app, "--max-tstates", maxTStates, "stop the program once it has run N T-states")
        ->type_name("N");
    app.add_option("program", path, "the program file")->required()->type_name("PROGRAM.COM");
    if (const auto status = ParseCommandLine(app, argc, argv)) return *status;

    static CpmBus bus; // 64 KB: kept off the stack
    Z80State cpu{};
    if (!LoadProgram(bus, path.c_str())) return ExitUsage;
    PrepareMachine(cpu, bus);

    std::atomic<bool> running{true};
    StopOnSignals(running);
    uint64_t instructions = 0, tstates = 0;
    int result = ExitNormal;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (cpu.PC == WarmBoot) break;
        if (cpu.PC == BdosEntry) {
            Bdos(cpu, bus);
            continue;
        }
        if (tstates >= maxTStates) {
            result = ExitLimit;
            break;
        }
        if (!running.load(std::memory_order_relaxed)) {
            result = SignalExitStatus(StopSignal());
            break;
        }
        tstates += uint64_t(CpuStep(cpu, bus));
        ++instructions;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fflush(stdout);
    if (result == ExitLimit) {
        std::fprintf(stderr, "vokrel-cpm: stopped at PC=%04X after the T-state limit\n", cpu.PC);
    } else if (result != ExitNormal) {
        std::fprintf(stderr, "vokrel-cpm: stopped at PC=%04X by a signal\n", cpu.PC);
    }
    std::fprintf(stderr, "instructions=%llu tstates=%llu seconds=%.3f\n",
                 static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(tstates),
                 seconds);
    return result;
}

} // namespace
} // namespace vokrel

int main(int argc, char** argv) {
    return vokrel::Run(argc, argv);
}
