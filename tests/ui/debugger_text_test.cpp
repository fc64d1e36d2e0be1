// What the debugger shows of a stopped machine and reads from its fields, the breakpoint's
// memory conditions, and the side-effect-free look at memory the hex view uses while the machine
// runs.
#include "cards/sd_interface.h"
#include "core/debugger_hook.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "core/memory.h"
#include "ui/debugger_text.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

struct DebuggerTextTest : testing::Test {
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    DebuggerTextTest() { MemoryCreate(m); }
    std::string Line(int n) {
        const std::string text = DebuggerStateText(m);
        size_t start = 0;
        for (int i = 0; i < n; ++i) start = text.find("\r\n", start) + 2;
        return text.substr(start, text.find("\r\n", start) - start);
    }
};

TEST_F(DebuggerTextTest, IsTheWholeStateByteForByte) {
    m.cpu.PC = 0x8000;
    m.VideoRam[0] = 0xC3; // JP 1234h, at 8000h in the video RAM of page 2
    m.VideoRam[1] = 0x34;
    m.VideoRam[2] = 0x12;
    m.cpu.AF = 0x1241;
    m.cpu.BC = 0xBC01;
    m.cpu.DE = 0xDE02;
    m.cpu.HL = 0x4803;
    m.cpu.IX = 0x1A04;
    m.cpu.IY = 0x1B05;
    m.cpu.SP = 0xFFF0;
    m.cpu.I = 0x3F;
    m.cpu.IFF = 0x8B;
    m.ClockCounter = 3'125'000;
    m.PortLatches[2] = 0x00; // SYS, U1, VID, CART
    EXPECT_EQ(DebuggerStateText(m),
              "8000: JP 1234h\r\n\r\n"
              "PC= 8000  AF= 1241  SF:0  ZF:1  HF:0  PF:0  NF:0  CF:1  I= 3F  IFF= 8B\r\n"
              "BC= BC01  DE= DE02  HL= 4803  IX= 1A04  IY= 1B05  SP= FFF0\r\n\r\n"
              "mem:  SYS,  U1, *VID,  CART\r\n\r\n"
              "Óraütemek: 3125000   Futási idő: 1.000000000 s");
}

TEST_F(DebuggerTextTest, MemoryLineMarksTheQuarterOfPcAndTheExtensionRom) {
    m.cpu.PC = 0x0100;
    m.PortLatches[2] = 0xE0; // SYS, U1, U2, and page 3 split between a slot window and EXTROM
    m.PortLatches[3] = 0x00; // slot 0
    EXPECT_EQ(Line(5), "mem: *SYS,  U1,  U2,  IOMEM0/EXT");
}

TEST_F(DebuggerTextTest, ClockCountThatOverflowedShowsQuestionMarks) {
    m.ClockCounter = -5;
    EXPECT_EQ(Line(7), "Óraütemek: ???   Futási idő: ??? s");
}

TEST(DebuggerFields, AddressReadsAsTyped) {
    struct Case {
        const char* text;
        int32_t address;
    };
    for (const Case& c :
         {Case{"", -1}, Case{"1234", 0x1234}, Case{"  0x1f", 0x1F}, Case{"+C010", 0xC010}, Case{"-10", -0x10},
          Case{"zz", 0}, Case{"0x", 0}, Case{"12g4", 0x12}, Case{"FFFFFFFF", 0x7FFFFFFF}, Case{"   ", 0}}) {
        EXPECT_EQ(ReadAddressField(c.text), c.address) << '"' << c.text << '"';
    }
    // Only the first 45 characters count.
    EXPECT_EQ(ReadAddressField(std::string(44, ' ') + "12"), 1);
    EXPECT_EQ(ReadRomPageField(" 2"), 2);
    EXPECT_EQ(ReadRomPageField("-3x"), -3);
    EXPECT_EQ(ReadRomPageField("lap"), 0);
    EXPECT_EQ(AddressFieldText(-1), "FFFFFFFF") << "an empty address";
    EXPECT_EQ(AddressFieldText(0x2A), "002A");
}

struct BreakpointCase {
    const char* name;
    int32_t address;
    int32_t memory; // PageId
    int32_t romPage;
    uint8_t p2, p3;
    uint8_t romBank;
    uint16_t pc;
    bool hits;
};

void PrintTo(const BreakpointCase& c, std::ostream* out) {
    *out << c.name;
}

class BreakpointConditionTest : public testing::TestWithParam<BreakpointCase> {};

TEST_P(BreakpointConditionTest, HitsOnlyWhereItsBlockIsMapped) {
    const BreakpointCase& c = GetParam();
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    m.settings.SDslotnum = 0;
    m.PortLatches[2] = c.p2;
    m.PortLatches[3] = c.p3;
    m.sd.romBank = c.romBank;
    m.debugger.BreakpointAddress = c.address;
    m.debugger.BreakpointMemory = c.memory;
    m.debugger.BreakpointRomPage = c.romPage;
    EXPECT_EQ(DebuggerBreakpointHit(m, c.pc), c.hits);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Breakpoints, BreakpointConditionTest, testing::Values(
    //              name             address memory  page p2    p3    bank  pc      hits
    BreakpointCase{"AnyBlock",        0x1234, PageAny, 0,  0x00, 0x00, 0x00, 0x1234, true},
    BreakpointCase{"OtherAddress",    0x1234, PageAny, 0,  0x00, 0x00, 0x00, 0x1235, false},
    BreakpointCase{"U2Mapped",        0x8010, RAM_U2,  0,  0x20, 0x00, 0x00, 0x8010, true},
    BreakpointCase{"VideoInsteadOfU2",0x8010, RAM_U2,  0,  0x00, 0x00, 0x00, 0x8010, false},
    BreakpointCase{"RomPage2",        0xC010, IOMEM0,  2,  0xC0, 0x00, 0x20, 0xC010, true},
    BreakpointCase{"RomPage1",        0xC010, IOMEM0,  2,  0xC0, 0x00, 0x10, 0xC010, false},
    BreakpointCase{"WindowOfSlot1",   0xC010, IOMEM0,  2,  0xC0, 0x40, 0x20, 0xC010, false},
    BreakpointCase{"EmptyAddress",    -1,     PageAny, 0,  0x00, 0x00, 0x00, 0xFFFF, false},
    BreakpointCase{"NoBlockSelected", 0x0000, -1,      0,  0x00, 0x00, 0x00, 0x0000, false}),
    [](const testing::TestParamInfo<BreakpointCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(DebuggerTextTest, APeekReadsWhatAReadWouldWithoutTouchingCardRegisters) {
    m.settings.SDcartridge = true;
    m.PortLatches[2] = 0x08; // CARTROM at page 0: the SD cartridge
    m.sd.ram[0x0123] = 0x5A;
    EXPECT_EQ(PeekMemory(m, 0x2123), 0x5A) << "cartridge RAM";
    // A look takes a const machine: it cannot clock the SPI port as a register read does.
    EXPECT_EQ(PeekMemory(m, 0x3C00), 0xFF) << "a register reads 0xFF";
    m.SysRom[0x10] = 0x77;
    m.PortLatches[2] = 0x00;
    EXPECT_EQ(PeekMemory(m, 0x0010), ReadMemory(m, 0x0010));
}

TEST_F(DebuggerTextTest, TheSnapshotIsTakenBetweenInstructionsAndHandedOver) {
    AddressSpace copy{};
    EXPECT_FALSE(TakeMemorySnapshot(m, copy));
    RequestMemorySnapshot(m);
    EXPECT_FALSE(TakeMemorySnapshot(m, copy)) << "not taken yet";
    m.MainRam[0x4000 + 0x0555] = 0x99; // U1 at 4000h
    TakeHandOvers(m);                  // what the loop does at the top of a pass
    EXPECT_EQ(m.HandOvers.load(), 0u);
    ASSERT_TRUE(TakeMemorySnapshot(m, copy));
    EXPECT_EQ(copy[0x4555], 0x99);
}

} // namespace
} // namespace vokrel
