// End to end: a FAT16 card image made with mkfs.fat and filled with mtools, read and written by a
// guest system ROM of our own through the SD interface in slot 1; the results are checked in the
// guest's RAM and, for the written file, with mtools.
#include "core/emulation.h"
#include "core/program_start.h"
#include "sd_test_support.h"
#include "support/run_tool.h"

#include <cstdio>
#include <fstream>

namespace vokrel {
namespace {

using sdtest::ScratchDir;

// Runs a shell command with the system directories mkfs.fat lives in on the path.
int Shell(const std::string& command) {
    return std::system(
        ("PATH=\"$PATH:/sbin:/usr/sbin\" MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str());
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint16_t Word(const std::string& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

class SdFatEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        hello.clear();
        for (int i = 0; i < 12; ++i) hello += "Hello from the host, line " + std::to_string(i) + ". ";
        std::ofstream(dir / "hello.txt", std::ios::binary) << hello;
        std::ofstream(dir / "out.txt", std::ios::binary) << std::string(512, 'x');
        const std::string image = dir / "fat16.img";
        ASSERT_EQ(Shell("mkfs.fat -F 16 -C -n VOKREL " + image + " 32768"), 0) << "mkfs.fat";
        ASSERT_EQ(Shell("mcopy -i " + image + " " + (dir / "hello.txt") + " ::HELLO.TXT"), 0) << "mcopy";
        ASSERT_EQ(Shell("mcopy -i " + image + " " + (dir / "out.txt") + " ::OUT.TXT"), 0);
        const auto boot = sdtest::ReadFileBytes(image, 0, 512);
        bootSector.assign(boot.begin(), boot.end());
        std::ofstream(dir / "sd_fat.bin", std::ios::binary)
            << Slurp(std::string(VOKREL_GUEST_DIR) + "/sd_fat.bin");
        // The guest is both system ROM halves and stands in for the other images, so that no
        // image is missing; the card image path is relative to the start directory.
        std::ofstream(dir / "emu.ini", std::ios::binary)
            << "SysLowROMfile = sd_fat.bin\r\nSysHighROMfile = sd_fat.bin\r\nExtROMfile = sd_fat.bin\r\n"
               "SDiomemROM = sd_fat.bin\r\nSDslotnum = 1\r\nSDState0 = 3\r\nSDImage0 = fat16.img\r\n";
    }

    // What the guest recorded, checked against the image.
    void CheckGuestResults(const std::vector<uint8_t>& ram) {
        auto at = [&](size_t a) { return ram.at(a); };
        auto word = [&](size_t a) { return uint16_t(at(a) | at(a + 1) << 8); };
        ASSERT_EQ(at(0x4000), 'S') << "the guest did not finish";
        ASSERT_EQ(at(0x4001), 'D');
        EXPECT_EQ(at(0x4002), 0) << "number of the failed step";
        EXPECT_EQ(at(0x4003), 0x30) << "status: socket 0 filled, configuration applied, not GamerMode";
        EXPECT_EQ(at(0x4004), 0x01) << "R1 of CMD0";
        EXPECT_EQ(at(0x4005), 1) << "ACMD41 succeeds at the first attempt";
        EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x4006, ram.begin() + 0x400A),
                  (std::vector<uint8_t>{0x80, 0xFF, 0xFF, 0x00}));
        EXPECT_EQ(at(0x400A), 0x05) << "data response";
        EXPECT_EQ(at(0x400B), 1) << "the sector read back equals the one written";
        EXPECT_EQ(std::string(ram.begin() + 0x4200, ram.begin() + 0x4400), bootSector);
        const uint16_t root =
            uint16_t(Word(bootSector, 0x0E) + uint8_t(bootSector[0x10]) * Word(bootSector, 0x16));
        EXPECT_EQ(word(0x4010), root);
        EXPECT_EQ(word(0x4012), root + Word(bootSector, 0x11) / 16);
        EXPECT_EQ(word(0x4016), hello.size());
        EXPECT_EQ(std::string(ram.begin() + 0x4100, ram.begin() + 0x4200), hello.substr(0, 256));
    }

    void CheckWrittenFile() {
        ASSERT_EQ(Shell("mcopy -n -i " + (dir / "fat16.img") + " ::OUT.TXT " + (dir / "back.txt")), 0);
        std::string expected = "COPY:" + hello.substr(0, 64);
        expected += std::string(512 - expected.size(), '.');
        EXPECT_EQ(Slurp(dir / "back.txt"), expected);
        ASSERT_EQ(Shell("mcopy -n -i " + (dir / "fat16.img") + " ::HELLO.TXT " + (dir / "hello_back.txt")),
                  0);
        EXPECT_EQ(Slurp(dir / "hello_back.txt"), hello) << "the other file is untouched";
    }

    ScratchDir dir;
    std::string hello;
    std::string bootSector;
};

// sd_fat.asm: initialises the card, reads the boot sector, the root directory and HELLO.TXT, and
// overwrites OUT.TXT's first sector, all recorded at 0x4000.
TEST_F(SdFatEndToEnd, GuestReadsAndWritesTheCardInItsSlot) {
    HeadlessHost host(false);
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    m.platform.host = &host;
    m.Pacing = false;
    StartMachine(m, dir.str()); // as the program starts: settings, emulation, configured sockets
    RunUntil(m, TStatesPerSecond / 2);
    EmulationStop(m);
    for (const auto& message : host.Messages()) ADD_FAILURE() << message.caption << ": " << message.text;
    CheckGuestResults(std::vector<uint8_t>(m.MainRam.begin(), m.MainRam.end()));
    CheckWrittenFile();
}

TEST_F(SdFatEndToEnd, ThroughTheHeadlessRunner) {
    const auto r = test::RunTool("vokrel-headless",
                                 {"--dir", dir.str(), "--seconds", "0.5", "--dump", dir / "dump.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto dump = test::ReadBytes(dir / "dump.bin");
    ASSERT_EQ(dump.size(), 65536u + 16384u);
    EXPECT_EQ(r.err, "");
    CheckGuestResults(std::vector<uint8_t>(dump.begin(), dump.begin() + 65536));
    CheckWrittenFile();
}

} // namespace
} // namespace vokrel
