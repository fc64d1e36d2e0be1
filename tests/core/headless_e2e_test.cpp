// vokrel-headless end to end: a system ROM of our own boots, takes sound interrupts and records
// what it reads from the keyboard while the runner types.
#include "support/guest_dir.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>

namespace vokrel {
namespace {

using test::RunTool;
using test::TempDir;

class HeadlessRunnerTest : public ::testing::Test {
protected:
    TempDir dir;

    uint8_t At(const std::vector<uint8_t>& dump, size_t address) const { return dump.at(address); }
};

TEST_F(HeadlessRunnerTest, TypedKeysAndInterruptsReachTheGuest) {
    // keyboard_echo: counts acknowledged sound interrupts, ANDs every keyboard row it reads into
    // 0x4010.., and logs each row change as (row, value) from 0x4100 up to the pointer at 0x4030.
    const test::GuestDir rom("keyboard_echo.bin");
    const auto r = rom.Run({"--seconds", "3", "--type", "Ab1 \\n", "--dump", rom / "dump.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("frames=\\d+ tstates=\\d+ guest_seconds=3\\.\\d+ "
                                                   "wall_seconds=[0-9.]+ speed=[0-9.]+\n")))
        << r.out;
    EXPECT_EQ(r.err, "") << "a ROM that loads and a readable emu.ini raise no message";

    const auto dump = test::ReadBytes(rom / "dump.bin");
    ASSERT_EQ(dump.size(), 65536u + 16384u);
    // Divider 0 gives 3,125,000 / 65,536 = 47.7 periods a second; every period's rising edge is
    // one interrupt because the guest acknowledges each one.
    const int interrupts = At(dump, 0x4000) | At(dump, 0x4001) << 8;
    EXPECT_NEAR(interrupts, 3 * 47.7, 3);

    // Rows seen pressed: 1 (row 0 bit 6), A (row 4 bit 6), Return (row 5 bit 4), B (row 6 bit 0)
    // with Shift (row 6 bit 3), space (row 7 bit 5); nothing else.
    const uint8_t expected[9] = {0xBF, 0xFF, 0xFF, 0xFF, 0xBF, 0xEF, 0xF6, 0xDF, 0xFF};
    for (int row = 0; row < 9; ++row) EXPECT_EQ(At(dump, 0x4010 + row), expected[row]) << "row " << row;

    // The presses come in the typed order, each released before the next: A+Shift, B, 1, space, Return.
    std::vector<std::pair<int, int>> presses;
    const size_t end = At(dump, 0x4030) | At(dump, 0x4031) << 8;
    ASSERT_GT(end, 0x4100u);
    for (size_t p = 0x4100; p < end; p += 2) {
        if (At(dump, p + 1) != 0xFF) presses.emplace_back(At(dump, p), At(dump, p + 1));
    }
    const std::vector<std::pair<int, int>> typed = {{4, 0xBF}, {6, 0xF7}, {6, 0xFE},
                                                    {0, 0xBF}, {7, 0xDF}, {5, 0xEF}};
    EXPECT_EQ(presses, typed);
}

TEST_F(HeadlessRunnerTest, BadArgumentsPrintUsage) {
    const std::vector<std::vector<std::string>> bad = {
        {"--seconds"}, {"--seconds", "abc"}, {"--seconds", "-1"},
        {"--bogus"},   {"--type", "a+b"},    {"--dir", dir / "none"},
    };
    for (const auto& args : bad) {
        const auto r = RunTool("vokrel-headless", args);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_NE(r.err, "") << args[0];
    }
}

TEST_F(HeadlessRunnerTest, MissingSettingsAndImagesAreReportedAndTheMachineRuns) {
    const auto r = RunTool("vokrel-headless", {"--dir", dir.str(), "--seconds", "0.1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("[LoadConfig] Nem sikerült betölteni a konfigurációs adatokat."), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[" + (dir / "rom12_1.bin") + "] A fájlt nem lehet megnyitni!"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("guest_seconds=0.1"), std::string::npos);
}

TEST_F(HeadlessRunnerTest, HostileSettingsFilesDoNotStopTheMachine) {
    std::string garbage(4096, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 131 + 7);
    for (const std::string& contents :
         {garbage, std::string(10 << 20, 'k'), std::string("SysLowROMfile = \n")}) {
        dir.Write("emu.ini", contents);
        const auto r = RunTool("vokrel-headless", {"--dir", dir.str(), "--seconds", "0.05"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

} // namespace
} // namespace vokrel
