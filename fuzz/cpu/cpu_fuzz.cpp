// Fuzzes the Z80 core and the disassembler: random registers and memory, a run of steps with
// interrupt requests in between, and a disassembly at every PC. Aborts if a step returns a
// negative duration or a disassembly is longer than 15 characters or outside 1..4 bytes.
#include "cpu/disassembler.h"
#include "cpu/z80.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using vokrel::Z80State;

struct FuzzBus {
    std::array<uint8_t, 65536> memory{};
    uint8_t portInput = 0;
    uint8_t ReadMemory(uint16_t address) { return memory[address]; }
    void WriteMemory(uint16_t address, uint8_t value) { memory[address] = value; }
    uint8_t ReadPort(uint16_t port) { return uint8_t(port >> 8) ^ portInput; }
    void WritePort(uint16_t, uint8_t value) { portInput = value; }
    void CpuTrapHook(Z80State&) {}
};

// Consumes the input front to back; zeros once it runs out.
struct Input {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (!size) return 0;
        --size;
        return *data++;
    }
    uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
};

void CheckDisassembly(FuzzBus& bus, uint16_t address) {
    char text[16];
    std::memset(text, 0x7F, sizeof text);
    const int length = vokrel::Disassemble(text, address, bus);
    if (length < 1 || length > 4 || std::memchr(text, '\0', sizeof text) == nullptr) std::abort();
}

} // namespace

// The reports of unrecognized opcodes go to standard output; keep libFuzzer's own output readable.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzBus bus;
    Input in{data, size};
    Z80State cpu{};
    cpu.AF = in.Word(), cpu.BC = in.Word(), cpu.DE = in.Word(), cpu.HL = in.Word();
    cpu.IX = in.Word(), cpu.IY = in.Word(), cpu.PC = in.Word(), cpu.SP = in.Word();
    cpu.AltAF = in.Word(), cpu.AltBC = in.Word(), cpu.AltDE = in.Word(), cpu.AltHL = in.Word();
    cpu.IFF = in.Byte() & 0x8F, cpu.I = in.Byte(), cpu.R = in.Byte() & 0x7F;
    cpu.ReportUnrecognized = in.Byte() & 1;
    const uint8_t interruptEvery = in.Byte();
    const uint16_t interruptCode = in.Word();

    // The rest of the input is the code at PC, repeated over the whole address space so that
    // jumps land on fuzzed bytes too.
    const uint8_t* code = in.data;
    const size_t codeSize = in.size;
    for (size_t i = 0; i < bus.memory.size(); ++i)
        bus.memory[uint16_t(cpu.PC + i)] = codeSize ? code[i % codeSize] : 0;

    for (int step = 0; step < 2000; ++step) {
        CheckDisassembly(bus, cpu.PC);
        if (interruptEvery && step % interruptEvery == 0) vokrel::CpuInterrupt(cpu, bus, interruptCode);
        if (vokrel::CpuStep(cpu, bus) < 0 || cpu.R > 0x7F) std::abort();
    }
    return 0;
}
