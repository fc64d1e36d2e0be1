// SD interface board: the status byte, register mirrors, bank windows of each variant, the
// cartridge page, LT bit shifting, auto-read, the reset steps and the slot's port rules.
#include "cards/sd_interface.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/reset.h"
#include "sd_test_support.h"

#include <fstream>

namespace vokrel {
namespace {

using sdtest::MakeImage;
using sdtest::ScratchDir;

// The three board variants the tests build; Basic is the one with neither the V2.1 nor the LT
// setting turned on.
enum class Variant { Basic, V21, LT };

class SdBoardTest : public testing::Test {
protected:
    // Messages raised during a test go to this headless host, so ResetSteps can check that none
    // were raised.
    void SetUp() override { m.platform.host = &host; }

    // Both variant flags are set on each call, so a Basic board never keeps a flag from an earlier
    // Create. A slot of -1 is used when the board is reached only through the cartridge page.
    // Tests that loop must call SdInterfaceDestroy before creating the board again.
    void Create(Variant variant = Variant::Basic, int32_t slot = 1) {
        m.settings.SDinterfaceV21 = variant == Variant::V21;
        m.settings.SDinterfaceLT = variant == Variant::LT;
        m.settings.SDslotnum = slot;
        SdInterfaceCreate(m);
    }

    // Attaches a 1,000-sector image to each socket named in `mask`.
    void Insert(uint32_t mask) {
        // Both image files are written on every call; `mask` only chooses which sockets get one
        // attached. Bit 0 is socket 0 and bit 1 is socket 1.
        MakeImage(dir / "a.img", 1000 * 512);
        MakeImage(dir / "b.img", 1000 * 512);
        SdSocketsApply(m, {dir / "a.img", dir / "b.img"}, {SdSocketImage, SdSocketImage}, mask);
    }

    // Slot n owns ports 0x10 + 16n to 0x1F + 16n. For example, register 1 of slot 2 is 0x31 and
    // register 3 of slot 0 is 0x13.
    uint16_t Port(int reg) const { return uint16_t(0x10 + 16 * m.settings.SDslotnum + reg); }

    HeadlessHost host{false};
    ScratchDir dir;
    // `owner` must be declared before `m`, because `m` is bound to `*owner` when the fixture is
    // built.
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
};

// The table shows four status bits. 0x80 clears once socket 0 holds a card, 0x40 clears once any
// socket does, 0x20 is raised by the socket apply, and 0x10 clears under GamerMode. For example, a
// card in socket 1 only gives 0x80|0x20|0x10 = 0xB0.
TEST_F(SdBoardTest, StatusByte) {
    struct {
        const char* name;
        bool gamer;
        bool applied;   // the start-up SdSocketsApply has run
        uint32_t cards; // sockets holding a card
        uint8_t status;
    } cases[] = {
        {"before the sockets are applied", false, false, 0, 0xD0}, {"no images", false, true, 0, 0xF0},
        {"card in socket 1 only", false, true, 2, 0xB0},           {"card in socket 0", false, true, 1, 0x30},
        {"card in socket 0, GamerMode", true, true, 1, 0x20},      {"both sockets", false, true, 3, 0x30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.settings.GamerMode = c.gamer;
        Create();
        if (c.applied) {
            // Applying with empty names and mask 3 marks the sockets as applied without attaching
            // a card; Insert then attaches the case's cards.
            SdSocketsApply(m, {"", ""}, {0, 0}, 3);
            Insert(c.cards);
        }
        EXPECT_EQ(ReadPort(m, Port(1)), c.status);
        // Each case needs a fresh board, so this one is destroyed before the next Create.
        SdInterfaceDestroy(m);
    }
}

TEST_F(SdBoardTest, ControlBitFiveAcknowledgesTheConfiguration) {
    Create();
    Insert(3);
    WritePort(m, Port(1), 0xC8); // select both, auto-read on
    ASSERT_TRUE(m.sd.autoRead);
    // Bit 5 clears both selects and auto-read and drops the applied bit, so the status falls from
    // 0x30 to 0x10.
    WritePort(m, Port(1), 0x20);
    EXPECT_FALSE(m.sd.cards[0].selected);
    EXPECT_FALSE(m.sd.cards[1].selected);
    EXPECT_FALSE(m.sd.autoRead);
    EXPECT_EQ(ReadPort(m, Port(1)), 0x10);
    // A later apply raises the bit again, even with nothing to change.
    SdSocketsApply(m, {"", ""}, {0, 0}, 0);
    EXPECT_EQ(ReadPort(m, Port(1)), 0x30);
}

// On slot 2 the register number is the port's low two bits and the high byte of the address is
// ignored. So 0x31, 0x35, 0x39 and 0x3D are all register 1.
TEST_F(SdBoardTest, RegistersAreMirroredAcrossTheSlotsPorts) {
    Create(Variant::Basic, 2);
    Insert(1);
    for (uint16_t low : {0x31, 0x35, 0x39, 0x3D}) {
        for (uint16_t high : {0x00, 0xA5, 0xFF})
            EXPECT_EQ(ReadPort(m, uint16_t(high << 8 | low)), 0x30) << low;
    }
    // These are mirrors of registers 2 and 3, which read back as zero.
    for (uint16_t low : {0x32, 0x33, 0x36, 0x3B, 0x3E, 0x3F}) EXPECT_EQ(ReadPort(m, low), 0x00) << low;
    // Register 2 keeps only the high nibble, so writing 0x5F gives 0x50.
    WritePort(m, 0xFF3A, 0x5F);
    EXPECT_EQ(m.sd.romBank, 0x50);
    // Register 3 on a Basic board keeps only bits 3 and 4, so writing 0xFF gives 0x18.
    WritePort(m, 0x003F, 0xFF);
    EXPECT_EQ(m.sd.ramBank, 0x18);
    // Port 0x21 belongs to slot 1, which has no board here, so the read gives 0x00.
    EXPECT_EQ(ReadPort(m, 0x0021), 0x00) << "other slots do not answer";
}

// The window's ROM part is offsets 0x0000 to 0x0FFF, with 4 KB banks taken from romBank >> 4. For
// example, bank 3 at 0x0123 reads flash 0x3123. Banked RAM on the Basic and V2.1 boards is 2 KB at
// 0x1000 to 0x17FF, bank ramBank >> 3. Offsets 0x1800 to 0x1FFF map to RAM at offset minus 0x1000.
// On LT the RAM banks are 4 KB and cover 0x1000 to 0x1FFF.
TEST_F(SdBoardTest, SlotWindowBanks) {
    struct {
        const char* name;
        Variant variant;
        uint8_t bankWrite; // register 2 then 3 (basic, V2.1) or the LT control register
        uint8_t ramWrite;
        uint8_t romBank;
        uint8_t ramBank;
        uint16_t offset;
        uint32_t ramIndex; // where a window byte lands; -1: ROM
        uint32_t flashIndex;
    } cases[] = {
        {"basic ROM bank 3", Variant::Basic, 0x3F, 0x00, 0x30, 0x00, 0x0123, ~0u, 0x3123},
        {"basic ROM bank 9, last flash byte", Variant::Basic, 0x90, 0x00, 0x90, 0x00, 0x0FFF, ~0u, 0x9FFF},
        {"basic RAM bank 3", Variant::Basic, 0x00, 0xFF, 0x00, 0x18, 0x1005, 0x1805, 0},
        {"basic fixed upper RAM", Variant::Basic, 0x00, 0xFF, 0x00, 0x18, 0x1805, 0x0805, 0},
        {"V2.1 RAM bank 7", Variant::V21, 0x00, 0xFF, 0x00, 0x38, 0x17FF, 0x3FFF, 0},
        {"V2.1 fixed upper RAM", Variant::V21, 0x00, 0x38, 0x00, 0x38, 0x1FFF, 0x0FFF, 0},
        {"LT ROM bank 7, RAM bank 7", Variant::LT, 0x7E, 0x00, 0x70, 0x70, 0x1FFF, 0x7FFF, 0},
        {"LT ROM window", Variant::LT, 0x7E, 0x00, 0x70, 0x70, 0x0ABC, ~0u, 0x7ABC},
        {"LT RAM bank 2", Variant::LT, 0x04, 0x00, 0x00, 0x20, 0x1800, 0x2800, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Create(c.variant);
        // The pattern makes neighbouring banks hold different bytes, so a read from the wrong bank
        // is likely to show.
        for (uint32_t i = 0; i < SdFlashSize; ++i) m.sd.flash[i] = uint8_t(i ^ (i >> 8));
        // On LT, one control byte sets both banks. 0x7E gives romBank 0x70, and its bits 1 to 3
        // (here 7) give ramBank 0x70. 0x04 gives RAM bank 2, that is ramBank 0x20.
        if (c.variant == Variant::LT) {
            WritePort(m, Port(0), c.bankWrite);
        } else {
            WritePort(m, Port(2), c.bankWrite);
            WritePort(m, Port(3), c.ramWrite);
        }
        EXPECT_EQ(m.sd.romBank, c.romBank);
        EXPECT_EQ(m.sd.ramBank, c.ramBank);
        // Copying the RAM first lets a ROM case prove that its write left all of RAM unchanged.
        const std::array<uint8_t, SdRamSize> ramBefore = m.sd.ram;
        SdIomemWrite(m, c.offset, 0xA7);
        if (c.ramIndex == ~0u) {
            EXPECT_EQ(m.sd.ram, ramBefore) << "ROM window writes change nothing";
            EXPECT_EQ(SdIomemRead(m, c.offset), m.sd.flash[c.flashIndex]);
        } else {
            EXPECT_EQ(m.sd.ram[c.ramIndex], 0xA7);
            EXPECT_EQ(SdIomemRead(m, c.offset), 0xA7);
        }
        SdInterfaceDestroy(m);
    }
}

TEST_F(SdBoardTest, RomWindowBeyondTheFlashReadsErased) {
    Create();
    // Filling the flash with zeros separates real flash bytes from the 0xFF read beyond its end.
    // Bank 9 still reads flash, while banks 0xA0 and above read 0xFF.
    m.sd.flash.fill(0x00);
    struct {
        uint8_t bank;
        uint16_t offset;
        uint8_t value;
    } cases[] = {{0x90, 0x0FFF, 0x00}, {0xA0, 0x0000, 0xFF}, {0xF0, 0x0FFF, 0xFF}};
    for (const auto& c : cases) {
        WritePort(m, Port(2), c.bank);
        EXPECT_EQ(SdIomemRead(m, c.offset), c.value) << int(c.bank);
    }
    // The cartridge page's 8 KB banks 5..7 lie beyond the flash too.
    WritePort(m, Port(2), 0xA0);
    // In the cartridge page, bits 5 to 7 select 8 KB banks, so 0xA0 is bank 5, starting at 0xA000,
    // which is past the flash.
    EXPECT_EQ(SdCartRead(m, 0x0000), 0xFF);
    WritePort(m, Port(2), 0x80);
    EXPECT_EQ(SdCartRead(m, 0x1FFF), 0x00) << "bank 4 ends at the flash's last byte";
}

TEST_F(SdBoardTest, CartridgePage) {
    m.settings.SDcartridge = true;
    // Slot -1 leaves the board reachable only through the cartridge page.
    Create(Variant::Basic, -1);
    for (uint32_t i = 0; i < SdFlashSize; ++i) m.sd.flash[i] = uint8_t(i * 5 + (i >> 8));
    Insert(1);
    // Flash: 8 KB banks from romBank bits 5..7; writes ignored.
    SdCartWrite(m, 0xFC02, 0x20); // register 2 through the window
    EXPECT_EQ(m.sd.romBank, 0x20);
    // romBank 0x20 is 8 KB bank 1, so offset 0x0100 reads flash 0x2000 + 0x0100 = 0x2100.
    EXPECT_EQ(SdCartRead(m, 0x0100), m.sd.flash[0x2100]);
    EXPECT_EQ(SdCartRead(m, 0xC100), m.sd.flash[0x2100]) << "page 3 shows the same";
    const uint8_t before = m.sd.flash[0x2100];
    SdCartWrite(m, 0x0100, uint8_t(~before));
    EXPECT_EQ(SdCartRead(m, 0x0100), before);
    // RAM: the first 7 KB, not banked.
    SdCartWrite(m, 0x2000, 0x11);
    // The page-3 address 0xFBFF is the same as 0x3BFF, the last byte of the RAM span 0x2000 to
    // 0x3BFF. That span is RAM offsets 0x0000 to 0x1BFF.
    SdCartWrite(m, 0xFBFF, 0x22);
    EXPECT_EQ(m.sd.ram[0x0000], 0x11);
    EXPECT_EQ(m.sd.ram[0x1BFF], 0x22);
    EXPECT_EQ(SdCartRead(m, 0x3BFF), 0x22);
    // Registers: the number is A AND 3, mirrored through the window.
    for (uint16_t a : {0x3C01, 0x3C05, 0xFFFD, 0x3D21}) EXPECT_EQ(SdCartRead(m, a), 0x30) << std::hex << a;
    for (uint16_t a : {0x3C02, 0x3FFF, 0xFC06}) EXPECT_EQ(SdCartRead(m, a), 0x00) << std::hex << a;
    const uint8_t ramBank = m.sd.ramBank;
    SdCartWrite(m, 0x3C03, 0x80);
    EXPECT_TRUE(m.sd.autoRead) << "register 3 here is the auto-read switch";
    EXPECT_EQ(m.sd.ramBank, ramBank);
    SdCartWrite(m, 0x3FFF, 0x00);
    EXPECT_FALSE(m.sd.autoRead);
    // Register 0 at 0x3C00, 0x3C04 and 0x3FFC: a CMD0 frame sent through the three mirrors.
    SdCartWrite(m, 0x3C01, 0x80);
    const uint16_t mirrors[] = {0x3C00, 0x3C04, 0x3FFC};
    const uint8_t frame[] = {0x40, 0, 0, 0, 0, 0x95, 0xFF};
    // The command is six bytes plus one 0xFF, which clocks out the reply. The writes cycle through
    // the three mirrors in turn.
    for (size_t i = 0; i < sizeof frame; ++i) SdCartWrite(m, mirrors[i % 3], frame[i]);
    EXPECT_EQ(SdCartRead(m, 0x3C04), 0x01) << "R1 of CMD0";
}

TEST_F(SdBoardTest, DataRegisterAndAutoRead) {
    Create();
    Insert(3);
    // Each frame carries the command index with the start bits 0x40, a zero argument and the CRC
    // byte 0x95.
    auto sendFrame = [&](uint8_t index) {
        for (uint8_t b :
             {uint8_t(0x40 | index), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0x95)}) {
            WritePort(m, Port(0), b);
        }
    };
    WritePort(m, Port(1), 0x40); // socket 1 only
    sendFrame(0);
    // The frame's last byte only starts the card's reply, so one more 0xFF has to be clocked
    // before R1 can be read.
    WritePort(m, Port(0), 0xFF);
    EXPECT_EQ(ReadPort(m, Port(0)), 0x01) << "socket 1 answers while socket 0 is not selected";
    EXPECT_EQ(m.sd.cards[0].state, SdIdle) << "the deselected card ignored the frame";
    // framePos still at 0 shows the deselected card took in none of the six bytes.
    EXPECT_EQ(m.sd.cards[0].framePos, 0);
    // Auto-read: each read returns the reply and clocks the next byte.
    WritePort(m, Port(1), 0x80);
    sendFrame(0);
    WritePort(m, Port(1), 0x88);
    // With auto-read on, a read of any register returns the last reply and clocks out another
    // 0xFF. So the R1 of this frame turns up on the second read.
    EXPECT_EQ(ReadPort(m, Port(2)), 0xFF) << "any register; the reply to the frame's last byte";
    EXPECT_EQ(ReadPort(m, Port(1)), 0x01) << "R1";
    EXPECT_EQ(ReadPort(m, Port(0)), 0xFF);
    // Both selected: both cards act, reads come from socket 0.
    WritePort(m, Port(1), 0xC0);
    // Seeding socket 1 with 0x55 makes it visible whether that card processed the frame.
    m.sd.cards[1].reply = 0x55;
    sendFrame(58);
    WritePort(m, Port(0), 0xFF);
    EXPECT_EQ(ReadPort(m, Port(0)), 0x01) << "socket 0, idle";
    EXPECT_EQ(m.sd.cards[1].reply, 0x01) << "socket 1 acted as well";
}

// Sends one byte through the LT interface: eight reads, the guest's bit in address bit 15; returns
// the card's previous reply collected from bit 0.
uint8_t LtByte(Machine& m, uint16_t port, uint8_t out) {
    // The reply builds up one bit per read, most significant bit first.
    uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit) {
        // The outgoing bit goes in address bit 15, and the incoming bit is bit 0 of the value
        // read.
        const uint8_t r = ReadPort(m, uint16_t(((out >> bit) & 1) << 15 | port));
        in = uint8_t(in << 1 | (r & 1));
    }
    return in;
}

TEST_F(SdBoardTest, LtShiftsOneBitPerRead) {
    Create(Variant::LT);
    Insert(1);
    const uint16_t port = Port(0);
    // Selecting socket 0 resets the bit counter, so the next read starts a new byte.
    WritePort(m, port, 0x01); // select socket 0
    EXPECT_EQ(m.sd.bitCount, 0);
    std::vector<uint8_t> replies;
    // Each LtByte returns the byte shifted in during the one before it. The first result, 0x00, is
    // the empty shift register; after that the card sends 0xFF.
    for (uint8_t b : {0x40, 0x00, 0x00, 0x00, 0x00, 0x95}) replies.push_back(LtByte(m, port, b));
    EXPECT_EQ(replies, (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))
        << "nothing shifted in yet";
    EXPECT_EQ(m.sd.cards[0].state, SdSendR1) << "the card saw six whole bytes";
    EXPECT_EQ(LtByte(m, port, 0xFF), 0xFF);
    // R1 arrives one byte after the card started it, so the first 0xFF clocked after the frame
    // still returns 0xFF.
    EXPECT_EQ(LtByte(m, port, 0xFF), 0x01) << "R1 of CMD0, most significant bit first";
    // Eight reads with bit 15 set send 0xFF.
    for (int i = 0; i < 7; ++i) ReadPort(m, uint16_t(0x8000 | port));
    EXPECT_EQ(m.sd.bitCount, 7);
    ReadPort(m, uint16_t(0x8000 | port));
    EXPECT_EQ(m.sd.bitCount, 0);
    EXPECT_EQ(m.sd.shiftIn, 0xFF);
    // Deselected: bit 0 reads 0 from the next read on, until a byte completes selected.
    m.sd.shiftOut = 0xFF;
    WritePort(m, port, 0x00);
    EXPECT_EQ(ReadPort(m, port) & 1, 1) << "the bit already on the line";
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ReadPort(m, port) & 1, 0);
    // Selecting again starts a new byte boundary.
    WritePort(m, port, 0x01);
    EXPECT_EQ(m.sd.bitCount, 0);
}

// With shiftOut at 0, bit 0 reads 0 and the other bits show the board. 0x40 marks no card at all,
// 0x20 an empty socket 0, and 0x10 clears under GamerMode. Bits 1 to 3 repeat address bits 8 to
// 10, so address 0x0500 gives 0x0A and 0xFF00 gives 0x0E.
TEST_F(SdBoardTest, LtReadShowsTheBoardState) {
    struct {
        bool gamer;
        uint32_t cards;
        uint16_t address;
        uint8_t expected; // with shiftOut 0
    } cases[] = {
        {false, 0, 0x0000, 0x80 | 0x40 | 0x20 | 0x10},
        {true, 0, 0x0000, 0x80 | 0x40 | 0x20},
        {false, 1, 0x0000, 0x80 | 0x10},
        {false, 2, 0x0000, 0x80 | 0x20 | 0x10},
        {false, 1, 0x0500, 0x80 | 0x10 | 0x0A},
        {false, 1, 0xFF00, 0x80 | 0x10 | 0x0E},
    };
    for (const auto& c : cases) {
        m.settings.GamerMode = c.gamer;
        Create(Variant::LT);
        // An apply with mask 0 raises the applied state without changing any socket; Insert then
        // adds the case's cards.
        SdSocketsApply(m, {"", ""}, {0, 0}, 0);
        Insert(c.cards);
        m.sd.shiftOut = 0;
        EXPECT_EQ(ReadPort(m, uint16_t(c.address | Port(0))), c.expected) << c.cards << " " << c.address;
        SdInterfaceDestroy(m);
    }
}

TEST_F(SdBoardTest, ResetSteps) {
    // The 45,000-byte image is longer than the flash, so only its first part can load.
    std::vector<uint8_t> cart(45000);
    for (size_t i = 0; i < cart.size(); ++i) cart[i] = uint8_t(i * 7);
    const std::vector<uint8_t> iomem(33000, 0xC4);
    std::ofstream(dir / "cart.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(cart.data()), cart.size());
    std::ofstream(dir / "iomem.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(iomem.data()), iomem.size());
    m.StartDirectory = dir.str();
    m.settings.CartROMfile = "cart.bin";
    m.settings.SDiomemROM = "iomem.bin";
    m.settings.SDcartridge = true;
    Create(Variant::LT, 2);
    // This LT control byte sets both banks and selects socket 0, so the checks after loading show
    // the cartridge load clearing all three on LT.
    WritePort(m, Port(0), 0x7F);
    SdCartRomLoad(m);
    EXPECT_TRUE(std::equal(m.sd.flash.begin(), m.sd.flash.end(), cart.begin()))
        << "40,960 bytes of the image";
    EXPECT_EQ(m.sd.romBank, 0);
    EXPECT_EQ(m.sd.ramBank, 0);
    EXPECT_FALSE(m.sd.cards[0].selected);
    m.PortInputs[0x5A] = 0xFF;
    // Loading slot 2's I/O-memory ROM clears bit 2 × 2 = 4 of port input 0x5A, turning 0xFF into
    // 0xEF.
    SdIomemRomLoad(m, 2);
    EXPECT_EQ(m.PortInputs[0x5A], 0xEF);
    // The I/O-memory image fills the flash only up to SdIomemRomLimit, even though the file is
    // 33,000 bytes long.
    EXPECT_EQ(m.sd.flash[SdIomemRomLimit - 1], 0xC4);
    EXPECT_EQ(m.sd.flash[SdIomemRomLimit], cart[SdIomemRomLimit]) << "the rest of the cartridge image stays";
    EXPECT_TRUE(host.Messages().empty());

    // Without LT the latches survive; an empty cartridge name leaves the flash alone.
    SdInterfaceDestroy(m);
    Create(Variant::Basic, 2);
    WritePort(m, Port(2), 0x70);
    WritePort(m, Port(3), 0x08);
    m.sd.flash.fill(0x3A);
    m.settings.CartROMfile.clear();
    SdCartRomLoad(m);
    EXPECT_EQ(m.sd.flash[0], 0x3A);
    m.settings.CartROMfile = "cart.bin";
    SdCartRomLoad(m);
    EXPECT_EQ(m.sd.romBank, 0x70);
    EXPECT_EQ(m.sd.ramBank, 0x08);

    struct {
        int32_t slot;
        uint8_t id;
    } slots[] = {{0, 0xFE}, {1, 0xFB}, {2, 0xEF}, {3, 0xBF}};
    // Each slot clears its own bit 2 × slot of 0x5A: slot 0 gives 0xFE and slot 3 gives 0xBF.
    for (const auto& s : slots) {
        m.PortInputs[0x5A] = 0xFF;
        SdIomemRomLoad(m, s.slot);
        EXPECT_EQ(m.PortInputs[0x5A], s.id) << s.slot;
    }
}

TEST_F(SdBoardTest, MachineResetReportsTheCardAndKeepsItsState) {
    m.StartDirectory = dir.str();
    m.settings.SDiomemROM = "missing.bin";
    Create(Variant::Basic, 3);
    Insert(1);
    WritePort(m, Port(2), 0x40);
    WritePort(m, Port(1), 0x88);
    // Even with its ROM file absent, slot 3 still shows in port 0x5A as 0xBF after the reset.
    ResetMachine(m);
    EXPECT_EQ(m.PortInputs[0x5A], 0xBF);
    EXPECT_EQ(ReadPort(m, 0x005A), 0xBF);
    EXPECT_EQ(m.sd.romBank, 0x40) << "the board keeps its latches over a machine reset";
    EXPECT_TRUE(m.sd.autoRead);
    EXPECT_TRUE(m.sd.cards[0].attached);
}

TEST_F(SdBoardTest, PortOneFReadNeverReachesSlotZero) {
    Create(Variant::Basic, 0);
    Insert(1);
    // Register 3 of slot 0 is port 0x1F, and a write there still sets ramBank.
    WritePort(m, 0x001F, 0xFF); // writes do reach it
    EXPECT_EQ(m.sd.ramBank, 0x18);
    WritePort(m, 0x0011, 0x88); // select socket 0, auto-read
    const SdCard& card = m.sd.cards[0];
    const int32_t framePos = card.framePos;
    const bool prev = card.prevSelected;
    // Auto-read is on, so any read that reaches the board clocks a byte. An unchanged prevSelected
    // and framePos prove that this read did not reach it.
    EXPECT_EQ(ReadPort(m, 0x001F), 0x00);
    EXPECT_EQ(card.prevSelected, prev) << "no SPI byte was clocked";
    EXPECT_EQ(card.framePos, framePos);
    ReadPort(m, 0x001B);
    EXPECT_TRUE(card.prevSelected) << "a read of another mirror does clock one";
}

TEST_F(SdBoardTest, MemoryMapReachesTheWindows) {
    Create(Variant::Basic, 1);
    m.sd.flash[0x0123] = 0x9C;
    // Page 3 in this setup maps slot 1's window, so 0xC000 to 0xDFFF are window offsets 0x0000 to
    // 0x1FFF.
    m.PortLatches[2] = 0xC0; // page 3: EXTROM, lower half the I/O-memory window
    m.PortLatches[3] = 0x40; // of slot 1
    EXPECT_EQ(ReadMemory(m, 0xC123), 0x9C);
    // 0xD800 is window offset 0x1800, in the fixed upper RAM, which maps to RAM offset 0x0800.
    WriteMemory(m, 0xD800, 0x66);
    EXPECT_EQ(m.sd.ram[0x0800], 0x66);
    EXPECT_EQ(SdRomPage(m), 0);
    // Port 0x22 is register 2 of slot 1. Writing 0x50 sets romBank 0x50, and SdRomPage then
    // reports bank 0x50 >> 4 = 5.
    WritePort(m, 0x0022, 0x50);
    EXPECT_EQ(SdRomPage(m), 5);
}

} // namespace
} // namespace vokrel
