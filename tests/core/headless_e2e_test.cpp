// vokrel-headless end to end: a system ROM of our own boots, takes sound interrupts and records
// what it reads from the keyboard while the runner types; the command line, stop signals, what
// the speed figure counts, real time for a guest without frames, a restored breakpoint and the
// memory a long script takes.
#include "support/guest_dir.h"
#include "support/snapshot_file.h"
#include "support/temp_dir.h"
#include "video/screenshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <thread>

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

TEST_F(HeadlessRunnerTest, HelpGoesToStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        const auto r = RunTool("vokrel-headless", {"--seconds", "1", help});
        EXPECT_EQ(r.exitCode, 0) << help;
        EXPECT_EQ(r.err, "") << help;
        for (const char* option :
             {"--dir", "--seconds", "--realtime", "--type", "--dump", "--cursor", "--wav", "--screenshot"}) {
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        }
    }
}

TEST_F(HeadlessRunnerTest, BadArgumentsAreNamedInOneLine) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    dir.Write("huge.txt", "");
    std::filesystem::resize_file(dir / "huge.txt", (16 << 20) + 1); // sparse: costs no disk
    dir.Write("script.txt", "0 out\n1 5 5 X\n");
    dir.Write("backwards.txt", "# a comment\n\n1 type A\n0.5 reset\n");
    dir.Write("action.txt", "1 frob\n");
    dir.Write("nokey.txt", "1 type a€b\n");
    dir.Write("keyname.txt", "1 reset\n1 key Foo down\n");
    dir.Write("socket.txt", "1 sd 2 card.img\n");
    dir.Write("time.txt", "x reset\n");
    dir.Write("control.txt", std::string("1 fr\rob\0x\n", 10));
    dir.Write("overlong.txt", "1 type a\xC0\xAF\n");
    dir.Write("section.txt", "1 type \xC2\xA7\n"); // a Hungarian keyboard has it, the guest's has not
    const struct {
        std::vector<std::string> args;
        std::string named; // what the error line must mention
    } cases[] = {
        {{"--seconds"}, "--seconds"},
        {{"--seconds", "abc"}, "\"abc\""},
        {{"--seconds", "-1"}, "\"-1\""},
        {{"--seconds", ""}, "--seconds"},
        {{"--seconds", " 5"}, "\" 5\""},
        {{"--seconds", "1e7"}, "--seconds"},
        {{"--seconds", "nan"}, "--seconds"},
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"--realtime=maybe"}, "--realtime"},
        {{"--type", "a€b"}, "--type"},
        {{"--dir", dir / "none"}, dir / "none"},
        {{"--cursor", dir / "missing.txt"}, dir / "missing.txt"},
        {{"--cursor", "/dev/zero"}, "/dev/zero"},
        {{"--cursor", dir / "fifo"}, dir / "fifo"},
        {{"--cursor", dir.str()}, dir.str()},
        {{"--cursor", dir / "huge.txt"}, "16 MiB"},
        {{"--cursor", dir / "script.txt"}, "line 2"},
        {{"--events", dir / "missing.txt"}, dir / "missing.txt"},
        {{"--events", dir / "backwards.txt"}, "line 4"},
        {{"--events", dir / "action.txt"}, "line 1"},
        {{"--events", dir / "nokey.txt"}, "\"€\""},
        {{"--events", dir / "keyname.txt"}, "line 2"},
        {{"--events", dir / "socket.txt"}, "line 1"},
        {{"--events", dir / "time.txt"}, "line 1"},
        {{"--events", dir / "control.txt"}, "\"fr\\rob\\x00x\""},
        {{"--events", dir / "overlong.txt"}, "\"\\xC0\""},
        {{"--events", dir / "section.txt"}, "\"\xC2\xA7\""},
        {{"--type", "a\xE0\x80\xAF"}, "\"\\xE0\""},
        {{"--type", "\xED\xA0\x80"}, "\"\\xED\""}, // a surrogate
        // An empty name names no file: not taken for the option left out.
        {{"--dir", ""}, "--dir"},
        {{"--events", ""}, "--events"},
        {{"--load-snapshot", ""}, "--load-snapshot"},
        {{"--save-snapshot", ""}, "--save-snapshot"},
        {{"--dump", ""}, "--dump"},
        {{"--cursor", ""}, "--cursor"},
        {{"--wav", ""}, "--wav"},
    };
    for (const auto& c : cases) {
        const std::string shown = c.args[0] + (c.args.size() > 1 ? " '" + c.args[1] + "'" : "");
        const auto r = RunTool("vokrel-headless", c.args);
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("vokrel-headless: ", 0), 0u) << shown << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
        EXPECT_EQ(r.err.find_first_of(std::string("\r\0", 2)), std::string::npos) << shown << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << shown << ": " << r.err;
    }
}

TEST_F(HeadlessRunnerTest, ASnapshotThatCannotBePutBackStopsTheRunBeforeItStarts) {
    const test::GuestDir rom("keyboard_echo.bin");
    rom.Write("damaged.snap", "VOKRSNAP");
    for (const std::string& snapshot : {rom / "missing.snap", rom / "damaged.snap"}) {
        const auto r = rom.Run({"--seconds", "1", "--load-snapshot", snapshot, "--dump", rom / "dump.bin"});
        EXPECT_EQ(r.exitCode, 2) << snapshot;
        EXPECT_EQ(r.out, "") << snapshot;
        EXPECT_EQ(r.err.rfind("vokrel-headless: --load-snapshot " + snapshot + ": ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(rom / "dump.bin")) << "no run";
    }
}

TEST_F(HeadlessRunnerTest, LaterValuesOverrideEarlierOnes) {
    // scripts/run puts its defaults first and the caller's options after them.
    const auto r = RunTool("vokrel-headless", {"--dir", dir.str(), "--seconds", "5", "--screenshot",
                                               "--seconds=0.05", "--screenshot"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("guest_seconds=0.05"), std::string::npos) << r.out;
}

uint32_t Little(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

TEST_F(HeadlessRunnerTest, StopSignalsEndTheRunAsItsNormalEndDoes) {
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        const test::GuestDir rom("keyboard_echo.bin");
        test::ToolProcess run("vokrel-headless",
                              {"--dir", rom.str(), "--seconds", "600", "--realtime", "--dump",
                               rom / "dump.bin", "--wav", rom / "out.wav", "--screenshot"});
        ASSERT_TRUE(run.WaitUntilItCatches(c.signal));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let a few frames pass
        ASSERT_EQ(::kill(run.pid(), c.signal), 0);
        const auto r = run.Finish();

        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::smatch summary;
        ASSERT_TRUE(std::regex_match(r.out, summary,
                                     std::regex("frames=\\d+ tstates=\\d+ guest_seconds=([0-9.]+) "
                                                "wall_seconds=[0-9.]+ speed=[0-9.]+\n")))
            << r.out;
        EXPECT_LT(std::stod(summary[1]), 600);
        EXPECT_EQ(test::ReadBytes(rom / "dump.bin").size(), 65536u + 16384u);
        EXPECT_EQ(test::ReadBytes(rom / "screen.bmp").size(), ScreenshotFileSize);
        const std::string wav = rom.Read("out.wav");
        ASSERT_GT(wav.size(), 44u);
        const uint32_t data = Little(wav, 40);
        EXPECT_EQ(wav.size(), 44 + data + (data & 1)) << "the header holds the true data size";
        EXPECT_EQ(Little(wav, 4), wav.size() - 8);
    }
}

// A figure of the summary line.
double Figure(const std::string& out, const std::string& name) {
    std::smatch value;
    if (!std::regex_search(out, value, std::regex(name + "=([0-9.]+)"))) return -1;
    return std::stod(value[1]);
}

TEST_F(HeadlessRunnerTest, AGuestThatEndsNoFrameRunsAtRealTime) {
    // DI; JR $ as the whole system ROM: the raster generator is never programmed.
    dir.Write("spin.bin", std::string("\xF3\x18\xFE", 3));
    dir.Write("empty.bin", "");
    dir.Write("emu.ini", "SysLowROMfile = spin.bin\nSysHighROMfile = empty.bin\nExtROMfile = empty.bin\n");
    const auto r = RunTool("vokrel-headless", {"--dir", dir.str(), "--realtime", "--seconds", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Figure(r.out, "frames"), 0) << r.out;
    // A busy host can only make the run slower: the upper bound is a generous one.
    EXPECT_GE(Figure(r.out, "wall_seconds"), 1.9) << r.out;
    EXPECT_LT(Figure(r.out, "wall_seconds"), 10) << r.out;
}

TEST_F(HeadlessRunnerTest, ARestoredBreakpointHoldsNothingAndASignalEndsTheRun) {
    const test::GuestDir rom("keyboard_echo.bin");
    ASSERT_EQ(rom.Run({"--seconds", "0.5", "--save-snapshot", rom / "run.snap"}).exitCode, 0);
    // The snapshot as the desktop program's F5 saves a machine held at a breakpoint.
    std::vector<uint8_t> snap = test::ReadBytes(rom / "run.snap");
    ASSERT_TRUE(test::ArmSnapshotBreakpoint(snap));
    rom.Write("armed.snap", snap);

    test::ToolProcess run("vokrel-headless",
                          {"--dir", rom.str(), "--load-snapshot", rom / "armed.snap", "--seconds", "600",
                           "--realtime", "--save-snapshot", rom / "after.snap", "--dump", rom / "dump.bin"});
    ASSERT_TRUE(run.WaitUntilItCatches(SIGTERM));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    const auto asked = std::chrono::steady_clock::now();
    const auto r = run.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(r.exitCode, 143) << r.err;
    EXPECT_GT(Figure(r.out, "guest_seconds"), 0.1) << "the guest ran: " << r.out;
    EXPECT_NE(r.err.find("breakpoint is not armed"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(test::ReadBytes(rom / "dump.bin").size(), 65536u + 16384u);
    std::vector<uint8_t> after = test::ReadBytes(rom / "after.snap");
    const auto debug = test::SnapshotSection(after, "DBUG");
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug[0], 1) << "the snapshot the run saved keeps its breakpoint";
}

TEST_F(HeadlessRunnerTest, ALongTypeLineTakesNoMoreMemoryThanItsText) {
    // 4 MiB of text to type: its key messages are made one character at a time.
    const test::GuestDir rom("keyboard_echo.bin");
    std::string line = "0 type ";
    while (line.size() < (4u << 20)) line += "Hello, World\\n ";
    rom.Write("long.txt", line + "\n");
    rom.Write("short.txt", "0 type Hello\n");
    const auto small = rom.Run({"--seconds", "0.2", "--events", rom / "short.txt"});
    const auto large = rom.Run({"--seconds", "0.2", "--events", rom / "long.txt"});
    ASSERT_EQ(small.exitCode, 0) << small.err;
    ASSERT_EQ(large.exitCode, 0) << large.err;
    EXPECT_LT(large.maxResidentKiB - small.maxResidentKiB, 24 * 1024)
        << small.maxResidentKiB << " KiB for a short line, " << large.maxResidentKiB << " KiB for 4 MiB";
}

TEST_F(HeadlessRunnerTest, SpeedCountsTheEmulationAlone) {
    // An included settings file of 64 MiB without a line end (sparse, so it costs no disk) keeps
    // the start busy far longer than the emulation of 1 ms of guest time takes.
    const test::GuestDir rom("keyboard_echo.bin", "IncludeConfig = slow.ini\n");
    rom.Write("slow.ini", "");
    std::filesystem::resize_file(rom / "slow.ini", 64 << 20);
    const auto start = std::chrono::steady_clock::now();
    const auto r = rom.Run({"--seconds", "0.001"});
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::smatch wall;
    ASSERT_TRUE(std::regex_search(r.out, wall, std::regex("wall_seconds=([0-9.]+)"))) << r.out;
    EXPECT_LT(std::stod(wall[1]), whole / 2) << "the run took " << whole << " s in all";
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
