// Memory map: which block answers each page for every paging latch value, and the rules for
// ROM writes, the cartridge page, the slot windows and the Spectrum card.
#include "core/memory.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

class MemoryTest : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;

    void Page(uint8_t p2, uint8_t p3 = 0) {
        m.PortLatches[2] = p2;
        m.PortLatches[3] = p3;
    }
    // Gives every block a distinct byte so a read tells which block answered.
    void MarkBlocks() {
        m.MainRam.fill(0);
        for (int q = 0; q < 4; ++q) m.MainRam[q * 0x4000 + 0x0123] = uint8_t(0x10 + q);
        m.VideoRam[0x0123] = 0x15;
        m.SysRom[0x0123] = 0x16;
        m.SysRom[0x2123] = 0x26; // upper half of the system ROM
        m.ExtRom[0x0123] = 0x17;
        m.CartRom[0x0123] = 0x18;
        m.PageTable[CARTROM] = m.CartRom.data();
    }
};

struct PageCase {
    uint8_t p2;
    uint8_t p3;
    uint16_t address;
    PageId expected;
};

TEST_F(MemoryTest, PageOfFollowsEverySelectorValue) {
    const PageCase cases[] = {
        // page 0: P2 bits 4..3
        {0x00, 0, 0x0000, SYSROM},
        {0x08, 0, 0x1234, CARTROM},
        {0x10, 0, 0x3FFF, RAM_U0},
        {0x18, 0, 0x2000, RAM_U3},
        // page 1: P2 bit 2
        {0x00, 0, 0x4000, RAM_U1},
        {0x04, 0, 0x7FFF, RAM_VID},
        // page 2: P2 bit 5
        {0x00, 0, 0x8000, RAM_VID},
        {0x20, 0, 0xBFFF, RAM_U2},
        // page 3: P2 bits 7..6
        {0x00, 0, 0xC000, CARTROM},
        {0x40, 0, 0xD000, SYSROM},
        {0x80, 0, 0xFFFF, RAM_U3},
        {0xC0, 0, 0xE000, EXTROM},
        {0xC0, 0, 0xFFFF, EXTROM},
        // lower half of an EXTROM page 3 is the window of the slot in P3 bits 7..6
        {0xC0, 0x00, 0xC000, IOMEM0},
        {0xC0, 0x40, 0xC123, IOMEM1},
        {0xC0, 0x80, 0xDFFF, IOMEM2},
        {0xC0, 0xC0, 0xD000, IOMEM3},
        // the window only replaces EXTROM: other page 3 blocks ignore P3
        {0x80, 0xC0, 0xC000, RAM_U3},
        {0x40, 0xC0, 0xC000, SYSROM},
        // P2 bits 1..0 and P3 bits 5..0 take no part
        {0x03, 0x3F, 0x0000, SYSROM},
        {0x03, 0x3F, 0x4000, RAM_U1},
        {0xC3, 0x3F, 0xC000, IOMEM0},
    };
    for (const PageCase& c : cases) {
        Page(c.p2, c.p3);
        EXPECT_EQ(PageOf(m, c.address), c.expected)
            << std::hex << "P2=" << int(c.p2) << " P3=" << int(c.p3) << " address=" << c.address;
    }
}

TEST_F(MemoryTest, ReadsComeFromTheMappedBlock) {
    MarkBlocks();
    struct {
        uint8_t p2;
        uint16_t address;
        uint8_t expected;
    } cases[] = {
        {0x00, 0x0123, 0x16}, {0x00, 0x2123, 0x26}, {0x08, 0x0123, 0x18}, {0x10, 0x0123, 0x10},
        {0x18, 0x0123, 0x13}, {0x00, 0x4123, 0x11}, {0x04, 0x4123, 0x15}, {0x00, 0x8123, 0x15},
        {0x20, 0x8123, 0x12}, {0x00, 0xC123, 0x18}, {0x40, 0xC123, 0x16}, {0x80, 0xC123, 0x13},
        {0xC0, 0xE123, 0x17},
    };
    for (const auto& c : cases) {
        Page(c.p2);
        EXPECT_EQ(ReadMemory(m, c.address), c.expected) << std::hex << int(c.p2) << " " << c.address;
    }
}

// The guest's reads of RAM and the system ROM take a short way; every latch value must give what
// the full memory map gives, in both halves of every page.
TEST_F(MemoryTest, EveryLatchValueReadsAsTheFullMap) {
    MarkBlocks();
    for (int p2 = 0; p2 < 256; ++p2) {
        Page(uint8_t(p2), 0x40);
        for (int half = 0; half < 8; ++half) {
            const uint16_t address = uint16_t(half * 0x2000 + 0x0123);
            const uint8_t expected = PeekMemory(m, address);
            EXPECT_EQ(ReadMemory(m, address), expected) << std::hex << "P2=" << p2 << " address=" << address;
        }
    }
}

// Writes to user RAM take a short way too: for every latch value a write lands in the block the
// full map shows there (video RAM included), and in no other RAM byte.
TEST_F(MemoryTest, EveryLatchValueWritesAsTheFullMap) {
    for (int p2 = 0; p2 < 256; ++p2) {
        Page(uint8_t(p2), 0x40);
        for (int half = 0; half < 8; ++half) {
            const uint16_t address = uint16_t(half * 0x2000 + 0x0123 + p2);
            const PageId id = PageOf(m, address);
            const auto mainBefore = m.MainRam;
            const auto videoBefore = m.VideoRam;
            const uint8_t value = uint8_t(p2 ^ half ^ 0x5A);
            WriteMemory(m, address, value);
            auto mainExpected = mainBefore;
            auto videoExpected = videoBefore;
            if (id >= RAM_U0 && id <= RAM_U3)
                mainExpected[(id - RAM_U0) * 0x4000 + (address & 0x3FFF)] = value;
            if (id == RAM_VID) videoExpected[address & 0x3FFF] = value;
            EXPECT_TRUE(m.MainRam == mainExpected && m.VideoRam == videoExpected)
                << std::hex << "P2=" << p2 << " address=" << address;
        }
    }
}

TEST_F(MemoryTest, SlotWindowAndExtensionRomSplitPageThree) {
    MarkBlocks();
    Page(0xC0, 0x80);
    EXPECT_EQ(PageOf(m, 0xC123), IOMEM2);
    EXPECT_EQ(ReadMemory(m, 0xC123), 0) << "slot 2 holds no card";
    EXPECT_EQ(ReadMemory(m, 0xE123), m.ExtRom[0x0123]);
}

TEST_F(MemoryTest, WritesToRomPagesChangeNothing) {
    MarkBlocks();
    for (uint8_t p2 : {uint8_t(0x00), uint8_t(0x08), uint8_t(0x40), uint8_t(0xC0)}) {
        Page(p2);
        const uint16_t address = (p2 == 0x40 || p2 == 0xC0) ? 0xE123 : 0x0123;
        const uint8_t before = ReadMemory(m, address);
        WriteMemory(m, address, uint8_t(~before));
        EXPECT_EQ(ReadMemory(m, address), before) << std::hex << int(p2);
    }
    EXPECT_EQ(m.CartRom[0x0123], 0x18);
    EXPECT_EQ(m.SysRom[0x0123], 0x16);
}

TEST_F(MemoryTest, WritesReachEveryRamBlock) {
    struct {
        uint8_t p2;
        uint16_t address;
        uint8_t* target;
    } cases[] = {
        {0x10, 0x0042, &m.MainRam[0x0042]},  {0x00, 0x4042, &m.MainRam[0x4042]},
        {0x20, 0x8042, &m.MainRam[0x8042]},  {0x80, 0xC042, &m.MainRam[0xC042]},
        {0x04, 0x4042, &m.VideoRam[0x0042]}, {0x00, 0x8043, &m.VideoRam[0x0043]},
    };
    uint8_t value = 0x51;
    for (const auto& c : cases) {
        Page(c.p2);
        WriteMemory(m, c.address, value);
        EXPECT_EQ(*c.target, value) << std::hex << int(c.p2) << " " << c.address;
        ++value;
    }
}

TEST_F(MemoryTest, OneBlockCanAppearInTwoPages) {
    Page(0x98); // RAM_U3 in page 0 and in page 3
    WriteMemory(m, 0x0010, 0xA5);
    EXPECT_EQ(ReadMemory(m, 0xC010), 0xA5);
    EXPECT_EQ(m.MainRam[0xC010], 0xA5);
    Page(0x04); // RAM_VID in pages 1 and 2
    WriteMemory(m, 0x4020, 0x5A);
    EXPECT_EQ(ReadMemory(m, 0x8020), 0x5A);
}

TEST_F(MemoryTest, UnloadedCartridgeReadsZero) {
    m.CartRom.fill(0x77);
    m.PageTable[CARTROM] = nullptr;
    Page(0x08);
    EXPECT_EQ(ReadMemory(m, 0x0000), 0);
    Page(0x00);
    EXPECT_EQ(ReadMemory(m, 0xC000), 0);
    WriteMemory(m, 0xC000, 0x12); // nothing to write into
    EXPECT_EQ(m.CartRom[0], 0x77);
}

TEST_F(MemoryTest, EmptySlotWindowReadsZeroAndDropsWrites) {
    const auto ramBefore = m.MainRam;
    for (uint8_t p3 : {uint8_t(0x00), uint8_t(0x40), uint8_t(0x80), uint8_t(0xC0)}) {
        Page(0xC0, p3);
        WriteMemory(m, 0xC000, 0x99);
        EXPECT_EQ(ReadMemory(m, 0xC000), 0);
    }
    EXPECT_EQ(m.MainRam, ramBefore);
}

TEST_F(MemoryTest, SpectrumRomOverlaysPageZeroWhileActive) {
    m.settings.SpectrumEmu = true;
    m.SpectrumRom[0x0000] = 0xF3;
    m.SpectrumRom[0x3FFF] = 0x3C;
    m.MainRam[0x0000] = 0x11;
    Page(0x10); // RAM_U0 in page 0
    m.SpectrumActive = true;
    EXPECT_EQ(ReadMemory(m, 0x0000), 0xF3);
    EXPECT_EQ(ReadMemory(m, 0x3FFF), 0x3C);
    WriteMemory(m, 0x0000, 0x22);
    EXPECT_EQ(m.MainRam[0x0000], 0x11) << "nothing under the overlay is written";
    m.SpectrumActive = false;
    EXPECT_EQ(ReadMemory(m, 0x0000), 0x11);
}

TEST_F(MemoryTest, SpectrumScreenMirrorsWritesToItsEightKilobytes) {
    m.settings.SpectrumEmu = true;
    Page(0x00); // page 1 = RAM_U1, Spectrum mode off
    WriteMemory(m, 0x4000, 0x55);
    EXPECT_EQ(m.SpectrumScreen[0], 0x55);
    EXPECT_EQ(m.MainRam[0x4000], 0x55);
    WriteMemory(m, 0x5FFF, 0x66);
    EXPECT_EQ(m.SpectrumScreen[0x1FFF], 0x66);
    WriteMemory(m, 0x6000, 0x77);
    EXPECT_EQ(m.SpectrumScreen[0], 0x55) << "0x6000 is outside the mirrored range";

    // The mirror follows the setting alone: not with the card absent.
    m.settings.SpectrumEmu = false;
    WriteMemory(m, 0x4001, 0x88);
    EXPECT_EQ(m.SpectrumScreen[1], 0);
    EXPECT_EQ(m.MainRam[0x4001], 0x88);
}

TEST_F(MemoryTest, MemoryCreateClearsRamAndFillsPageTable) {
    m.MainRam[5] = 1;
    m.VideoRam[5] = 1;
    MemoryCreate(m);
    EXPECT_EQ(m.MainRam[5], 0);
    EXPECT_EQ(m.VideoRam[5], 0);
    EXPECT_EQ(m.PageTable[PageAny], nullptr);
    EXPECT_EQ(m.PageTable[RAM_U2], m.MainRam.data() + 0x8000);
    EXPECT_EQ(m.PageTable[CARTROM], nullptr);
    for (int id = IOMEM0; id <= IOMEM3; ++id) EXPECT_EQ(m.PageTable[id], nullptr);
}

} // namespace
} // namespace vokrel
