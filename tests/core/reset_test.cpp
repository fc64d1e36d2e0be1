// Machine reset and image loading: which images are read, how much of them, what a failure
// reports, and what a reset leaves alone.
#include "core/image_loader.h"
#include "core/machine.h"
#include "core/reset.h"
#include "platform/headless/headless_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

using test::TempDir;

// Bytes seed + 7 * i, cut to eight bits; each image gets its own seed so a comparison shows which
// file a block came from.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

class ResetTest : public ::testing::Test {
protected:
    TempDir dir;
    HeadlessHost host{false};
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    Settings& s = m.settings;

    ResetTest() {
        m.platform.host = &host;
        m.StartDirectory = dir.str();
        // The three files loaded by default: rom12_1 fills the low 8 KB of SysRom, rom12_2 the
        // high 8 KB and rom12_3 ExtRom, as the first test checks.
        dir.Write("rom12_1.bin", Pattern(8192, 1));
        dir.Write("rom12_2.bin", Pattern(8192, 2));
        dir.Write("rom12_3.bin", Pattern(8192, 3));
    }

    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (const auto& msg : host.Messages()) out.push_back(msg.caption);
        return out;
    }
};

TEST_F(ResetTest, LoadsTheSystemAndExtensionRoms) {
    ResetMachine(m);
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(std::equal(m.SysRom.begin(), m.SysRom.begin() + 8192, Pattern(8192, 1).begin()));
    EXPECT_TRUE(std::equal(m.SysRom.begin() + 8192, m.SysRom.end(), Pattern(8192, 2).begin()));
    EXPECT_TRUE(std::equal(m.ExtRom.begin(), m.ExtRom.end(), Pattern(8192, 3).begin()));
}

TEST_F(ResetTest, ShortImagesReplaceOnlyTheirLengthAndLongOnesAreCut) {
    m.SysRom.fill(0xEE);
    // A 100-byte low image replaces bytes 0 to 99 only, a 9000-byte extension image is cut to
    // ExtRom's size, and an empty high image leaves its half as it was.
    dir.Write("rom12_1.bin", Pattern(100, 9));
    dir.Write("rom12_3.bin", Pattern(9000, 4));
    dir.Write("rom12_2.bin", std::string()); // empty image: nothing replaced
    ResetMachine(m);
    EXPECT_EQ(m.SysRom[99], Pattern(100, 9)[99]);
    EXPECT_EQ(m.SysRom[100], 0xEE);
    EXPECT_EQ(m.SysRom[8192], 0xEE) << "the high half keeps its old content";
    EXPECT_TRUE(std::equal(m.ExtRom.begin(), m.ExtRom.end(), Pattern(9000, 4).begin()));
}

TEST_F(ResetTest, MissingImagesAreReportedAndTheResetCompletes) {
    // Two failures: the extension image is missing and the empty high name opens the start
    // directory, so the captions are that directory with a slash and then the missing file, high
    // image first.
    std::filesystem::remove(dir / "rom12_3.bin");
    s.ExtROMfile = "missing.bin";
    s.SysHighROMfile = ""; // an empty name names the start directory itself
    m.ExtRom.fill(0x5A);
    m.cpu.PC = 0x1234;
    ResetMachine(m);
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, dir.str() + "/");
    EXPECT_EQ(messages[1].caption, dir / "missing.bin");
    for (const auto& msg : messages) {
        EXPECT_EQ(msg.text, "A fájlt nem lehet megnyitni!");
        EXPECT_EQ(msg.icon, MessageIcon::Error);
    }
    // A failed image leaves its block untouched while the rest of the reset still runs: PC goes to
    // 0 and port 0x59 to 0xFF.
    EXPECT_EQ(m.ExtRom[0], 0x5A);
    EXPECT_EQ(m.cpu.PC, 0);
    EXPECT_EQ(m.PortInputs[0x59], 0xFF);
}

TEST_F(ResetTest, RomNamesThatAreDirectoriesOrTooLongAreReported) {
    std::filesystem::create_directory(dir / "romdir");
    s.SysLowROMfile = "romdir";
    // A directory and a name of ImagePathLimit characters are both reported, low image first.
    s.SysHighROMfile = std::string(ImagePathLimit, 'x');
    ResetMachine(m);
    EXPECT_EQ(Captions(), (std::vector<std::string>{dir / "romdir", dir / std::string(ImagePathLimit, 'x')}));
}

// Empty name: page unmapped with no message; named but absent: unmapped with one message; any
// present file, even one byte, maps the page; of a 20000-byte image the test checks the last byte
// of the first 16 KB.
TEST_F(ResetTest, CartridgePageFollowsTheImage) {
    struct {
        const char* name;
        size_t size; // 0: file absent
        bool mapped;
        size_t messages;
    } cases[] = {
        {"", 0, false, 0},
        {"cart.bin", 0, false, 1},
        {"cart.bin", 20000, true, 0},
        {"cart.bin", 1, true, 0},
    };
    for (const auto& c : cases) {
        host.ClearMessages();
        std::filesystem::remove(dir / "cart.bin");
        if (c.size) dir.Write("cart.bin", Pattern(c.size, 5));
        // Each case starts with the page mapped, so a reset that unmaps it is seen.
        m.CartRom.fill(0);
        m.PageTable[CARTROM] = m.CartRom.data();
        s.CartROMfile = c.name;
        ResetMachine(m);
        EXPECT_EQ(m.PageTable[CARTROM] != nullptr, c.mapped) << c.name << " " << c.size;
        EXPECT_EQ(host.Messages().size(), c.messages) << c.name << " " << c.size;
        if (c.size >= 16384) {
            EXPECT_EQ(m.CartRom[16383], Pattern(c.size, 5)[16383]);
        }
    }
}

TEST_F(ResetTest, SdCartridgeLeavesTheCartridgePageAlone) {
    s.SDcartridge = true;
    s.CartROMfile = "";
    m.PageTable[CARTROM] = m.CartRom.data();
    // With the SD cartridge on, even an empty cartridge name, which otherwise unmaps the page,
    // leaves the pointer as it was.
    ResetMachine(m);
    EXPECT_EQ(m.PageTable[CARTROM], m.CartRom.data());
}

TEST_F(ResetTest, SpectrumRomIsReadOnlyWithTheCard) {
    dir.Write("specy.rom", Pattern(16384, 6));
    s.SpecyROMfile = "specy.rom";
    s.SpectrumEmu = false;
    // Without the card the Spectrum image is not read, and a missing one is not reported either.
    ResetMachine(m);
    EXPECT_EQ(m.SpectrumRom[1], 0);
    s.SpecyROMfile = "absent.rom";
    ResetMachine(m);
    EXPECT_TRUE(host.Messages().empty()) << "not even tried without the card";
    s.SpectrumEmu = true;
    s.SpecyROMfile = "specy.rom";
    ResetMachine(m);
    EXPECT_EQ(m.SpectrumRom[16383], Pattern(16384, 6)[16383]);
}

TEST_F(ResetTest, ClearsPortsAndFlagsButKeepsRamAndPalette) {
    m.PortLatches.fill(0x77);
    m.PortInputs.fill(0x77);
    m.MainRam[0x100] = 1;
    m.VideoRam[0x100] = 2;
    m.SpectrumScreen[5] = 3;
    m.PaletteRegisters = {1, 2, 3, 4};
    m.MonoDisplay = true;
    m.BorderColour = 7;
    m.InterruptPending = m.SpectrumTrap = m.SpectrumToggle = true;
    m.ResetRequested = true;
    m.KeyboardMatrix[3] = 0x00;
    m.cpu.SP = 0x1234;
    // Afterwards every latch and input is 0 except ports 0x59 and 0x5A at 0xFF, the flags are
    // clear, row 3 reads 0xFF again and SP is 0xF000.
    ResetMachine(m);
    for (int p = 0; p < 256; ++p) {
        EXPECT_EQ(m.PortLatches[p], 0) << p;
        EXPECT_EQ(m.PortInputs[p], (p == 0x59 || p == 0x5A) ? 0xFF : 0) << p;
    }
    EXPECT_FALSE(m.InterruptPending || m.SpectrumTrap || m.SpectrumToggle || m.ResetRequested);
    EXPECT_EQ(m.KeyboardMatrix[3], 0xFF);
    EXPECT_EQ(m.cpu.SP, 0xF000);
    // RAM, video RAM, the Spectrum screen, the palette and the display mode survive the reset.
    EXPECT_EQ(m.MainRam[0x100], 1);
    EXPECT_EQ(m.VideoRam[0x100], 2);
    EXPECT_EQ(m.SpectrumScreen[5], 3);
    EXPECT_EQ(m.PaletteRegisters, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_TRUE(m.MonoDisplay);
}

TEST_F(ResetTest, GameCardMovesOutOfTheSdInterfaceSlot) {
    struct {
        int32_t sd, gameCard, movedTo;
    } cases[] = {{3, 3, 2}, {0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {1, 2, 2}, {-1, 0, 0}};
    // The cards' own images are not configured here; only the reset's own message counts.
    const auto resetMessages = [&] {
        std::vector<RecordedMessage> out;
        for (const auto& msg : host.Messages()) {
            if (msg.caption == "ResetMachine") out.push_back(msg);
        }
        return out;
    };
    // Equal slots move the game card: 0 to 1, 1 to 2, 2 to 3 and 3 to 2; different slots,
    // including an SD slot of -1, leave it alone.
    for (const auto& c : cases) {
        host.ClearMessages();
        s.SDslotnum = c.sd;
        s.GameCardSlot = c.gameCard;
        ResetMachine(m);
        EXPECT_EQ(s.GameCardSlot, c.movedTo);
        // The information message comes only when the slots were equal.
        const bool moved = c.sd == c.gameCard;
        const auto messages = resetMessages();
        ASSERT_EQ(messages.size(), moved ? 1u : 0u);
        if (moved) {
            EXPECT_EQ(messages[0].text, "A GameCard egy slot-ban volt az SD illesztővel!");
            EXPECT_EQ(messages[0].icon, MessageIcon::Information);
        }
        host.ClearMessages();
        // A second reset finds the slots already apart, so it neither moves the card nor reports.
        ResetMachine(m);
        EXPECT_TRUE(resetMessages().empty()) << "the slots differ at the next reset";
    }
}

TEST_F(ResetTest, TapeImagesLoadAfterTheirHeader) {
    struct {
        size_t size;
        uint32_t loaded;
    } cases[] = {{0, 0}, {144, 0}, {145, 1}, {144 + 1000, 1000}, {144 + 60000, TapeLoadLimit}};
    // The first 144 bytes are a header and are skipped; the rest loads at TapeLoadAddress, at most
    // TapeLoadLimit bytes: 144 bytes load nothing, 145 load one.
    for (const auto& c : cases) {
        m.MainRam.fill(0xCC);
        const auto image = Pattern(c.size, 8);
        dir.Write("t.cas", image);
        EXPECT_EQ(LoadCasFile(m, dir / "t.cas"), c.loaded) << c.size;
        EXPECT_EQ(m.MainRam[TapeLoadAddress - 1], 0xCC);
        if (c.loaded) {
            EXPECT_EQ(m.MainRam[TapeLoadAddress], image[144]);
            EXPECT_EQ(m.MainRam[TapeLoadAddress + c.loaded - 1], image[144 + c.loaded - 1]);
        } else {
            EXPECT_EQ(m.MainRam[TapeLoadAddress], 0xCC);
        }
    }
    // The longest image fills RAM up to 0xFFFF with the last byte it loads.
    EXPECT_EQ(m.MainRam[0xFFFF], Pattern(144 + 60000, 8)[144 + TapeLoadLimit - 1]);
    EXPECT_TRUE(host.Messages().empty());

    std::filesystem::create_directory(dir / "tape.cas");
    // A directory named like a tape image loads nothing and is reported with its path.
    EXPECT_EQ(LoadCasFile(m, dir / "tape.cas"), 0u);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].caption, dir / "tape.cas");
}

} // namespace
} // namespace vokrel
