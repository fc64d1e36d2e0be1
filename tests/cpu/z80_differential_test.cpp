// Differential run against libz80ex, an independent Z80 core: long random instruction streams
// from the same random state on both, comparing registers, documented flags, memory, port writes
// and durations after every instruction. Fixed seeds keep it deterministic.
//
// Left out, because this core differs on purpose:
//   - HALT (it re-executes with PC moved back), interrupts, EI's delay: no requests are offered;
//   - ED opcodes that are consumed (the undocumented duplicates of NEG, RETN and IM, ED 70 and
//     ED 71, ED ED, ED FE) and LD R,A / LD A,R;
//   - DD/FD followed by DD, FD, ED or 76, and DD CB d op forms with a register target;
//   - the block I/O flags (F is not compared for INI..OTDR);
//   - R after DD CB d op (counted three times here);
//   - durations of the IXh/IXl forms (9 here), of index prefixes on opcodes without HL (0 here)
//     and of the last iteration of a block repeat (21 here).
// Bits 5 and 3 of F are never compared.
#include "cpu/disassembler.h"
#include "cpu/z80.h"
#include "cpu/z80_tables.h"

#include <gtest/gtest.h>

#include <z80ex/z80ex.h>

#include <array>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vokrel {
namespace {

// Both cores see the same port inputs: a fixed function of the 16-bit port address.
uint8_t PortValue(uint16_t port) {
    return uint8_t((port * 0x9E37u) >> 7) ^ 0x5A;
}

struct Memory {
    std::array<uint8_t, 65536> bytes{};
    std::vector<uint16_t> written;
    std::vector<std::pair<uint16_t, uint8_t>> portWrites;
    void Clear() {
        written.clear();
        portWrites.clear();
    }
};

struct OurBus {
    Memory& m;
    uint8_t ReadMemory(uint16_t a) { return m.bytes[a]; }
    void WriteMemory(uint16_t a, uint8_t v) {
        m.bytes[a] = v;
        m.written.push_back(a);
    }
    uint8_t ReadPort(uint16_t port) { return PortValue(port); }
    void WritePort(uint16_t port, uint8_t v) { m.portWrites.push_back({port, v}); }
    void CpuTrapHook(Z80State&) {}
};

Z80EX_BYTE RefRead(Z80EX_CONTEXT*, Z80EX_WORD a, int, void* user) {
    return static_cast<Memory*>(user)->bytes[a];
}
void RefWrite(Z80EX_CONTEXT*, Z80EX_WORD a, Z80EX_BYTE v, void* user) {
    auto* m = static_cast<Memory*>(user);
    m->bytes[a] = v;
    m->written.push_back(a);
}
Z80EX_BYTE RefIn(Z80EX_CONTEXT*, Z80EX_WORD port, void*) {
    return PortValue(port);
}
void RefOut(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE v, void* user) {
    static_cast<Memory*>(user)->portWrites.push_back({port, v});
}
Z80EX_BYTE RefInterruptVector(Z80EX_CONTEXT*, void*) {
    return 0xFF;
}

bool IsBlockIo(uint8_t op) {
    return (op & 0xE6) == 0xA2;
} // A2 A3 AA AB B2 B3 BA BB
bool IsBlockRepeat(uint8_t op) {
    return (op & 0xF4) == 0xB0;
}

// Opcode spaces, to check that the streams reach every one of them.
enum Space { Unprefixed, CbSpace, EdSpace, IndexSpace, IndexCbSpace, SpaceCount };

struct Instruction {
    Space space = Unprefixed;
    bool excluded = false;
    bool compareFlags = true;
    bool compareR = true;
    bool compareTStates = true;
    bool blockRepeat = false;
};

Instruction Classify(const Memory& m, uint16_t pc) {
    const auto at = [&](int i) { return m.bytes[uint16_t(pc + i)]; };
    Instruction k;
    const uint8_t b0 = at(0);
    if (b0 == 0x76) {
        k.excluded = true;
    } else if (b0 == 0xCB) {
        k.space = CbSpace;
    } else if (b0 == 0xED) {
        const uint8_t op = at(1);
        k.space = EdSpace;
        k.excluded = EdCycles[op] == 0 || op == 0x4F || op == 0x5F || op == 0x70;
        k.compareFlags = !IsBlockIo(op);
        k.blockRepeat = IsBlockRepeat(op);
    } else if (b0 == 0xDD || b0 == 0xFD) {
        const uint8_t op = at(1);
        k.space = op == 0xCB ? IndexCbSpace : IndexSpace;
        if (op == 0xDD || op == 0xFD || op == 0xED || op == 0x76) {
            k.excluded = true;
        } else if (op == 0xCB) {
            k.excluded = IndexCbCycles[at(3)] == 0;
            k.compareR = false;
        } else {
            k.compareTStates = IndexCycles[op] != 0 && IndexCycles[op] != 9;
        }
    }
    return k;
}

// An instruction of a randomly chosen opcode space, so that every prefix level is well covered.
void PlaceRandomInstruction(Memory& a, Memory& b, uint16_t pc, std::mt19937& rng) {
    static constexpr uint8_t Prefixes[][2] = {{0, 0},    {0, 0},    {0xCB, 0},    {0xED, 0},
                                              {0xDD, 0}, {0xFD, 0}, {0xDD, 0xCB}, {0xFD, 0xCB}};
    const auto& prefix = Prefixes[rng() % 8];
    uint8_t bytes[4];
    for (uint8_t& x : bytes) x = uint8_t(rng());
    int n = 0;
    if (prefix[0]) bytes[n++] = prefix[0];
    if (prefix[1]) bytes[n++] = prefix[1];
    for (int i = 0; i < 4; ++i) a.bytes[uint16_t(pc + i)] = b.bytes[uint16_t(pc + i)] = bytes[i];
}

std::string Describe(const Memory& m, uint16_t pc) {
    struct Reader {
        const Memory& m;
        uint8_t ReadMemory(uint16_t a) { return m.bytes[a]; }
    } reader{m};
    char text[16];
    const int length = Disassemble(text, pc, reader);
    std::ostringstream os;
    os << std::hex << "at " << pc << ":";
    for (int i = 0; i < length; ++i) os << " " << unsigned(m.bytes[uint16_t(pc + i)]);
    os << " (" << text << ")";
    return os.str();
}

class Z80Differential : public ::testing::TestWithParam<uint32_t> {
protected:
    Memory ours, theirs;
    Z80EX_CONTEXT* ref = nullptr;

    void SetUp() override {
        ref = z80ex_create(RefRead, &theirs, RefWrite, &theirs, RefIn, &theirs, RefOut, &theirs,
                           RefInterruptVector, nullptr);
    }
    void TearDown() override { z80ex_destroy(ref); }

    void CopyTo(const Z80State& c) {
        const std::pair<Z80_REG_T, uint16_t> regs[] = {{regAF, c.AF},
                                                       {regBC, c.BC},
                                                       {regDE, c.DE},
                                                       {regHL, c.HL},
                                                       {regAF_, c.AltAF},
                                                       {regBC_, c.AltBC},
                                                       {regDE_, c.AltDE},
                                                       {regHL_, c.AltHL},
                                                       {regIX, c.IX},
                                                       {regIY, c.IY},
                                                       {regPC, c.PC},
                                                       {regSP, c.SP},
                                                       {regI, c.I},
                                                       {regR, c.R},
                                                       {regR7, 0},
                                                       {regIM, ModeOf(c)},
                                                       {regIFF1, uint16_t(c.IFF & IFF1 ? 1 : 0)},
                                                       {regIFF2, uint16_t(c.IFF & IFF2 ? 1 : 0)}};
        for (const auto& [reg, value] : regs) z80ex_set_reg(ref, reg, value);
    }
    static uint16_t ModeOf(const Z80State& c) { return (c.IFF & IM2Bit) ? 2 : (c.IFF & IM1Bit) ? 1 : 0; }

    // Runs one whole instruction on the reference core, prefixes included.
    int RefStep() {
        int tstates = 0;
        do tstates += z80ex_step(ref);
        while (z80ex_last_op_type(ref) != 0);
        return tstates;
    }

    // Compares everything the instruction may have changed; returns a description of the first
    // difference, or an empty string.
    std::string Compare(const Z80State& c, const Instruction& k) {
        std::ostringstream os;
        os << std::hex;
        const auto check = [&](const char* name, unsigned mine, unsigned reference) {
            if (mine != reference) os << name << " ours " << mine << " libz80ex " << reference << "; ";
        };
        const uint16_t fMask = k.compareFlags ? 0xFFD7 : 0xFF00;
        check("AF", c.AF & fMask, z80ex_get_reg(ref, regAF) & fMask);
        check("BC", c.BC, z80ex_get_reg(ref, regBC));
        check("DE", c.DE, z80ex_get_reg(ref, regDE));
        check("HL", c.HL, z80ex_get_reg(ref, regHL));
        check("AF'", c.AltAF, z80ex_get_reg(ref, regAF_));
        check("BC'", c.AltBC, z80ex_get_reg(ref, regBC_));
        check("DE'", c.AltDE, z80ex_get_reg(ref, regDE_));
        check("HL'", c.AltHL, z80ex_get_reg(ref, regHL_));
        check("IX", c.IX, z80ex_get_reg(ref, regIX));
        check("IY", c.IY, z80ex_get_reg(ref, regIY));
        check("PC", c.PC, z80ex_get_reg(ref, regPC));
        check("SP", c.SP, z80ex_get_reg(ref, regSP));
        check("I", c.I, z80ex_get_reg(ref, regI));
        if (k.compareR) check("R", c.R & 0x7F, z80ex_get_reg(ref, regR) & 0x7F);
        check("IM", ModeOf(c), z80ex_get_reg(ref, regIM));
        check("IFF1", c.IFF & IFF1 ? 1 : 0, z80ex_get_reg(ref, regIFF1));
        check("IFF2", c.IFF & IFF2 ? 1 : 0, z80ex_get_reg(ref, regIFF2));
        for (const std::vector<uint16_t>* log : {&ours.written, &theirs.written})
            for (uint16_t a : *log) check("memory", ours.bytes[a], theirs.bytes[a]);
        if (ours.portWrites != theirs.portWrites) os << "port writes differ; ";
        return os.str();
    }
};

TEST_P(Z80Differential, RandomStreamsAgreeWithAnIndependentCore) {
    std::mt19937 rng(GetParam());
    constexpr int Streams = 30;
    constexpr int StepsPerStream = 2500;
    int compared[SpaceCount] = {};
    for (int stream = 0; stream < Streams; ++stream) {
        for (size_t i = 0; i < ours.bytes.size(); ++i) ours.bytes[i] = theirs.bytes[i] = uint8_t(rng());
        Z80State cpu{};
        cpu.AF = uint16_t(rng()), cpu.BC = uint16_t(rng()), cpu.DE = uint16_t(rng()),
        cpu.HL = uint16_t(rng());
        cpu.AltAF = uint16_t(rng()), cpu.AltBC = uint16_t(rng()), cpu.AltDE = uint16_t(rng());
        cpu.AltHL = uint16_t(rng()), cpu.IX = uint16_t(rng()), cpu.IY = uint16_t(rng());
        cpu.PC = uint16_t(rng()), cpu.SP = uint16_t(rng()), cpu.I = uint8_t(rng()),
        cpu.R = uint8_t(rng() & 0x7F);
        cpu.IFF = uint8_t(rng() & (IFF1 | IFF2 | IM1Bit)) | ((rng() & 1) ? IM2Bit : 0);
        if ((cpu.IFF & (IM1Bit | IM2Bit)) == (IM1Bit | IM2Bit)) cpu.IFF &= uint8_t(~IM1Bit);
        CopyTo(cpu);
        OurBus bus{ours};

        for (int step = 0; step < StepsPerStream; ++step) {
            if (rng() & 1) PlaceRandomInstruction(ours, theirs, cpu.PC, rng);
            Instruction k = Classify(ours, cpu.PC);
            while (k.excluded) {
                PlaceRandomInstruction(ours, theirs, cpu.PC, rng);
                k = Classify(ours, cpu.PC);
            }
            const uint16_t pc = cpu.PC;
            const std::string what = Describe(ours, pc);
            ours.Clear();
            theirs.Clear();
            const int32_t mine = CpuStep(cpu, bus);
            const int reference = RefStep();

            const std::string difference = Compare(cpu, k);
            ASSERT_TRUE(difference.empty()) << "seed " << GetParam() << " stream " << stream << " step "
                                            << step << ", " << what << ": " << difference;
            ++compared[k.space];
            const bool repeatEnded = k.blockRepeat && cpu.PC != pc;
            if (k.compareTStates && !repeatEnded) {
                ASSERT_EQ(mine, reference) << "T-states of " << what;
            }
            // Carry over what was not compared, so that it cannot show up later through
            // EX AF,AF' or PUSH AF: the undocumented F bits, and R after DD CB d op.
            z80ex_set_reg(ref, regAF, cpu.AF);
            z80ex_set_reg(ref, regR, cpu.R);
            z80ex_set_reg(ref, regR7, 0);
        }
    }
    for (int space = 0; space < SpaceCount; ++space)
        EXPECT_GT(compared[space], 1000) << "opcode space " << space;
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, Z80Differential, ::testing::Values(1u, 2u, 3u, 4u));

} // namespace
} // namespace vokrel
