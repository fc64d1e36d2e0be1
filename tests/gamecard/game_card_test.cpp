// The GameCard as the guest sees it: the banked ROM window, the registers, the identification and
// PS/2 bytes, and what a reset reloads and keeps.
#include "cards/game_card.h"
#include "cards/mouse.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/reset.h"
#include "platform/headless/headless_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

using test::TempDir;

// Every byte tells its bank (high nibble) and a little of its offset.
std::vector<uint8_t> BankedRom(size_t size = GameCardRomSize) {
    std::vector<uint8_t> rom(size);
    // Each byte holds its 8 KiB bank in the high nibble and the low nibble of its offset. For
    // example, i = E005h is bank 7, offset 5, so the byte is 75h; a 70000-byte ROM reaches bank 8
    // (80h), which still fits in a byte.
    for (size_t i = 0; i < size; ++i) rom[i] = uint8_t((i >> 13) << 4 | (i & 0x0F));
    return rom;
}

class GameCardTest : public ::testing::Test {
protected:
    TempDir dir;
    HeadlessHost host{false};
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    // Slot s's ports start at (s + 1) * 10h: the guest reads slot 1 at 22h, slot 2 at 32h, and the
    // empty slot 0 at 12h.
    static constexpr uint16_t Base = 0x20; // slot 1

    // The host and the start directory are set before the card is created and reset, because
    // GameCardReset loads the ROM file from the start directory and reports a missing one to the
    // host.
    GameCardTest() {
        m.platform.host = &host;
        m.StartDirectory = dir.str();
        m.settings.GameCardSlot = 1;
        m.settings.GameCardROM = "game.rom";
        dir.Write("game.rom", BankedRom());
        GameCardCreate(m);
        MouseReset(m);
        GameCardReset(m);
    }
};

TEST_F(GameCardTest, ResetShowsBankSevenAndRegister15SwitchesBanksAndSound) {
    EXPECT_EQ(GameCardIomemRead(m, 0x0000), 0x70);
    EXPECT_EQ(GameCardIomemRead(m, 0x1FFF), 0x7F);
    EXPECT_FALSE(m.gameCard.soundEnabled);
    struct {
        uint8_t value;
        uint8_t firstByte;
        bool sound;
    } cases[] = {
        {0x08, 0x00, true}, {0x05, 0x50, false}, {0x0F, 0x70, true}, {0xF2, 0x20, false}, {0xF9, 0x10, true},
    };
    for (const auto& c : cases) {
        GameCardPortWrite(m, Base + 15, c.value);
        EXPECT_EQ(GameCardIomemRead(m, 0x0000), c.firstByte) << std::hex << int(c.value);
        EXPECT_EQ(m.gameCard.soundEnabled, c.sound) << std::hex << int(c.value);
    }
}

TEST_F(GameCardTest, RegistersReadTheirValuesAndTheRest0xFF) {
    for (int r = 0; r < 16; ++r) {
        // Only the low address byte selects the register, so ABxxh reaches it too.
        const uint8_t expected = r == 2 ? 0x9F : r == 3 ? 0x9F : 0xFF;
        EXPECT_EQ(GameCardPortRead(m, uint16_t(0xAB00 | (Base + r))), expected) << r;
    }
    // With the mode off, bit 7 of registers 2 and 3 reads clear: 9Fh becomes 1Fh.
    m.settings.GameCardMode = false;
    EXPECT_EQ(GameCardPortRead(m, Base + 2), 0x1F);
    EXPECT_EQ(GameCardPortRead(m, Base + 3), 0x1F);
}

TEST_F(GameCardTest, Register3ShowsEachLineLowWhileEitherEndHoldsIt) {
    struct {
        uint8_t written;
        bool devClock;
        bool devData;
        uint8_t read;
    } cases[] = {
        {0x0C, true, true, 0x9F}, {0x04, true, true, 0x97},   {0x08, true, true, 0x9B},
        {0x00, true, true, 0x93}, {0x0C, false, true, 0x97},  {0x0C, true, false, 0x9B},
        {0xF3, true, true, 0x93}, {0xFF, false, false, 0x93},
    };
    for (const auto& c : cases) {
        GameCardPortWrite(m, Base + 3, c.written);
        m.mouse.devClock = c.devClock;
        m.mouse.devData = c.devData;
        EXPECT_EQ(GameCardPortRead(m, Base + 3), c.read) << std::hex << int(c.written);
    }
}

TEST_F(GameCardTest, TheGuestReachesTheCardThroughItsSlotWindowAndPorts) {
    m.PortLatches[2] = 0xC0; // page 3: EXTROM, whose lower half is the slot window
    m.PortLatches[3] = 0x40; // slot 1's window
    // Register 15 of slot 1 selects bank 3, so window offset 5 reads 35h.
    WritePort(m, 0x2F, 0x03);
    EXPECT_EQ(ReadMemory(m, 0xC005), 0x35);
    WriteMemory(m, 0xC005, 0x00); // the window is ROM
    EXPECT_EQ(ReadMemory(m, 0xC005), 0x35);
    EXPECT_EQ(ReadPort(m, 0x22), 0x9F);
    EXPECT_EQ(ReadPort(m, 0x12), 0x00) << "an empty slot";
    // The first byte carries the low nibble Eh and the second the upper bits 0Fh, giving period
    // 0FEh for voice 0.
    WritePort(m, 0x20, 0x8E);
    WritePort(m, 0x20, 0x0F);
    EXPECT_EQ(m.gameCard.chip.period[0], 0x0FE);
}

TEST_F(GameCardTest, ResetReloadsTheRomAndReleasesTheCardButKeepsTheChipRegisters) {
    // This sets bank 2 with sound on and both host lines low, so the reset has something to undo.
    GameCardPortWrite(m, Base + 15, 0x0A);
    GameCardPortWrite(m, Base + 3, 0x00);
    for (const uint8_t b : {0x8E, 0x0F, 0x93, 0xE5}) GameCardPortWrite(m, Base, b);
    for (int i = 0; i < 1000 + 7; ++i) GameCardSoundSample(m);
    const SoundChip chip = m.gameCard.chip;
    // The ROM is zeroed so that matching the file afterwards proves the reset read it again.
    m.gameCard.rom.fill(0);

    GameCardReset(m);
    const auto rom = BankedRom();
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), m.gameCard.rom.begin()));
    EXPECT_EQ(m.gameCard.romBank, 7);
    EXPECT_FALSE(m.gameCard.soundEnabled);
    EXPECT_TRUE(m.gameCard.hostClock);
    EXPECT_TRUE(m.gameCard.hostData);
    EXPECT_EQ(m.gameCard.chip.prescaler, 0);
    // Of the chip's state, the reset clears only the prescaler; every other field must equal the
    // copy taken before.
    SoundChip expected = chip;
    expected.prescaler = 0;
    EXPECT_EQ(m.gameCard.chip, expected);
}

TEST_F(GameCardTest, RomImagesAreReadUpTo64KAndAMissingOneIsReported) {
    struct {
        size_t fileSize; // 0: no file
        size_t replaced;
    } cases[] = {{100, 100}, {70000, GameCardRomSize}, {0, 0}};
    for (const auto& c : cases) {
        m.gameCard.rom.fill(0xEE);
        host.ClearMessages();
        m.settings.GameCardROM = c.fileSize ? "sized.rom" : "missing.rom";
        if (c.fileSize) dir.Write("sized.rom", BankedRom(c.fileSize));
        GameCardReset(m);
        const auto rom = BankedRom(GameCardRomSize);
        for (size_t i = 0; i < GameCardRomSize; ++i) {
            ASSERT_EQ(m.gameCard.rom[i], i < c.replaced ? rom[i] : 0xEE) << c.fileSize << " at " << i;
        }
        EXPECT_EQ(host.Messages().size(), c.fileSize ? 0u : 1u);
    }
    // The messages are cleared on each pass, and the missing file is the last case, so the first
    // message is its report.
    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages()[0].text, "A fájlt nem lehet megnyitni!");
    EXPECT_EQ(host.Messages()[0].caption, dir / "missing.rom");
}

TEST_F(GameCardTest, AMachineResetMovesACardOffTheSdSlotAndResetsIt) {
    dir.Write("rom12_1.bin", std::string());
    dir.Write("rom12_2.bin", std::string());
    dir.Write("rom12_3.bin", std::string());
    // The SD interface takes the card's slot, so the machine reset moves the card to slot 2; its
    // register 2 is then read at 32h.
    m.settings.SDslotnum = 1;
    GameCardPortWrite(m, Base + 15, 0x08);
    ResetMachine(m);
    EXPECT_EQ(m.settings.GameCardSlot, 2);
    EXPECT_EQ(m.gameCard.romBank, 7);
    EXPECT_FALSE(m.gameCard.soundEnabled);
    EXPECT_EQ(ReadPort(m, 0x32), 0x9F);
}

} // namespace
} // namespace vokrel
