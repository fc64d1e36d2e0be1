// The disassembler's text and length for every opcode space and placeholder, and its
// agreement with the core about which opcodes exist.
#include "cpu/disassembler.h"
#include "cpu/z80_tables.h"
#include "cpu_fixture.h"

#include <cstring>
#include <string>

namespace vokrel::test {
namespace {

struct DisassemblyCase {
    std::vector<uint8_t> code;
    const char* text;
    int length;
};

// Copies the code to `at` with the address cast to 16 bits, so code placed near 0xFFFF continues
// at 0x0000, then returns the text and passes back the length the disassembler reports.
std::string Disassembly(RecordingBus& bus, const std::vector<uint8_t>& code, uint16_t at, int& length) {
    for (size_t i = 0; i < code.size(); ++i) bus.memory[uint16_t(at + i)] = code[i];
    char text[16];
    length = Disassemble(text, at, bus);
    return text;
}

// The expected texts show relative jumps as signed offsets (0xFE reads -02h). A prefix on an
// opcode without HL, such as DD 00, still counts in the length (2). A prefix followed by another
// prefix ends as a two-byte PFX_ placeholder.
TEST(Disassembler, TextsAndLengths) {
    const DisassemblyCase cases[] = {
        {{0x00}, "NOP", 1},
        {{0x01, 0x34, 0x12}, "LD BC,1234h", 3},
        {{0xD3, 0xFE}, "OUT (FEh),A", 2},
        {{0xDB, 0x58}, "IN A,(58h)", 2},
        {{0xE9}, "LD PC,HL", 1},
        {{0x08}, "EX AF,AF'", 1},
        {{0xC7}, "RST 00h", 1},
        {{0x18, 0xFE}, "JR -02h", 2},
        {{0x20, 0x05}, "JR NZ,+05h", 2},
        {{0x10, 0x80}, "DJNZ -80h", 2},
        {{0x38, 0x7F}, "JR C,+7Fh", 2},
        {{0x36, 0x80}, "LD (HL),80h", 2},
        {{0x3A, 0xCD, 0xAB}, "LD A,(ABCDh)", 3},
        {{0xCD, 0x00, 0x01}, "CALL 0100h", 3},
        {{0xCB, 0x37}, "SLL A", 2},
        {{0xCB, 0x7E}, "BIT 7,(HL)", 2},
        {{0xED, 0x43, 0x34, 0x12}, "LD (1234h),BC", 4},
        {{0xED, 0x6B, 0x34, 0x12}, "LD HL,(1234h)", 4},
        {{0xED, 0x00}, "DB EDh,00h", 2},
        {{0xED, 0x4C}, "DB EDh,4Ch", 2},
        {{0xED, 0xFE}, "DB EDh,FEh", 2},
        {{0xED, 0x70}, "IN F,(C)", 2},
        {{0xED, 0xB0}, "LDIR", 2},
        {{0xED, 0x4D}, "RETI", 2},
        {{0xDD, 0x21, 0x34, 0x12}, "LD IX,1234h", 4},
        {{0xFD, 0x64}, "LD IYh,IYh", 2},
        {{0xDD, 0x29}, "ADD IX,IX", 2},
        {{0xDD, 0xE9}, "LD PC,IX", 2},
        {{0xDD, 0xEB}, "EX DE,IX", 2},
        {{0xFD, 0xE3}, "EX (SP),IY", 2},
        {{0xDD, 0x36, 0xFE, 0x12}, "LD (IX+FEh),12h", 4},
        {{0xDD, 0x46, 0x80}, "LD B,(IX+80h)", 3},
        {{0xDD, 0x66, 0x05}, "LD H,(IX+05h)", 3},
        {{0xFD, 0x75, 0x01}, "LD (IY+01h),L", 3},
        {{0xDD, 0x26, 0x07}, "LD IXh,07h", 3},
        {{0xDD, 0x00}, "NOP", 2},
        {{0xDD, 0x10, 0xFE}, "DJNZ -02h", 3},
        {{0xDD, 0x76}, "HALT", 2},
        {{0xDD, 0xCB, 0xFE, 0x06}, "RLC (IX-02h)", 4},
        {{0xFD, 0xCB, 0x05, 0x46}, "BIT 0,(IY+05h)", 4},
        {{0xDD, 0xCB, 0x80, 0xFE}, "SET 7,(IX-80h)", 4},
        {{0xDD, 0xCB, 0x05, 0x00}, "RLC B", 4},
        {{0xDD, 0xDD}, "PFX_DD", 2},
        {{0xDD, 0xED}, "PFX_ED", 2},
        {{0xFD, 0xFD}, "PFX_FD", 2},
    };
    // One bus is shared by all cases and each case overwrites only its own bytes, so bytes past a
    // short case still hold values from earlier cases. The expected texts depend only on each
    // case's own bytes.
    RecordingBus bus;
    for (const DisassemblyCase& k : cases) {
        int length = 0;
        EXPECT_EQ(Disassembly(bus, k.code, 0x8000, length), k.text);
        EXPECT_EQ(length, k.length) << k.text;
    }
}

TEST(Disassembler, OperandsWrapAroundTheAddressSpace) {
    RecordingBus bus;
    int length = 0;
    // The opcode sits at 0xFFFE and the operand bytes at 0xFFFF and 0x0000, so the 1234h in the
    // text shows that the operand read wrapped.
    EXPECT_EQ(Disassembly(bus, {0xC3, 0x34, 0x12}, 0xFFFE, length), "JP 1234h");
    EXPECT_EQ(length, 3);
}

TEST(Disassembler, ReadsOnlyTheInstructionBytesAndWritesNothing) {
    RecordingBus bus;
    int length = 0;
    // The log is never cleared here, so it holds only what this one disassembly did on a fresh
    // bus.
    Disassembly(bus, {0xDD, 0x36, 0xFE, 0x12}, 0x8000, length);
    std::vector<Access> expected;
    // One read of each of the four instruction bytes, with the value stored there.
    for (uint16_t a = 0x8000; a < 0x8004; ++a) expected.push_back({Access::Read, a, bus.memory[a]});
    std::vector<Access> reads = bus.log;
    // Sorting by address and dropping equal neighbours lets the disassembler read a byte more than
    // once and in any order. Any write or port access, or any read outside 0x8000..0x8003, still
    // leaves an extra entry that breaks the equality.
    std::sort(reads.begin(), reads.end(),
              [](const Access& x, const Access& y) { return x.address < y.address; });
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    EXPECT_EQ(reads, expected);
}

// The ED texts and the ED durations must agree on what exists: an opcode the core executes has
// a mnemonic, one it consumes reads as data.
TEST(Disassembler, EdTableMatchesWhatTheCoreExecutes) {
    // The table is correct when the count of opcodes with a nonzero ED duration comes to 59.
    int executed = 0;
    for (int op = 0; op < 256; ++op) {
        // A mnemonic that starts with "DB EDh," marks an opcode the core only consumes, and
        // EdCycles holds 0 for exactly those opcodes.
        const bool data = std::strncmp(EdMnemonics[op], "DB EDh,", 7) == 0;
        EXPECT_EQ(data, EdCycles[op] == 0) << op;
        executed += EdCycles[op] != 0;
    }
    EXPECT_EQ(executed, 59);
}

// Every index form that has a duration of its own names the index register; the rest do not,
// except EX DE,IX, which is only a text: the core exchanges DE with HL.
TEST(Disassembler, IndexTableMatchesTheIndexDurations) {
    for (int op = 0; op < 256; ++op) {
        // A '%' in a mnemonic is the spot where the text names IX or IY. Opcode 0x76 has a
        // duration but reads as plain HALT. 0xEB has no duration but its text still names the
        // index register.
        const bool namesIndex = std::strchr(IndexMnemonics[op], '%') != nullptr;
        EXPECT_EQ(namesIndex, (IndexCycles[op] != 0 && op != 0x76) || op == 0xEB) << op;
        const bool memoryForm = std::strchr(IndexCbMnemonics[op], '%') != nullptr;
        // In the DD CB / FD CB space the memory forms are those whose low three bits are 6, such
        // as 0x46 and 0xFE. The rest, such as 0x00 shown as "RLC B", name no index register.
        EXPECT_EQ(memoryForm, (op & 7) == 6) << op;
    }
}

} // namespace
} // namespace vokrel::test
