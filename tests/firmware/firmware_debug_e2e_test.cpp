// vokrel-headless as a guest programmer's CI uses it, on our firmware and its pasmo symbol list:
// a --break at a routine ends the run there with the registers on one line and the dump of that
// moment; conditions that never hold let the run go to its end; --trace and the event script's
// break and trace words.
#include "core/symbols.h"
#include "firmware_run.h"

#include <regex>
#include <sstream>

namespace vokrel::fwtest {
namespace {

uint16_t SymbolAddress(const FirmwareDir& d, const char* name) {
    SymbolTable symbols;
    std::string error;
    // EXPECT rather than ASSERT, so a missing symbol file is reported and the test goes on with
    // whatever address results.
    EXPECT_TRUE(symbols.Load(d.dir() / "vokrel-sys.sym", error)) << error;
    uint16_t address = 0;
    EXPECT_TRUE(symbols.Find(name, address)) << name;
    return address;
}

std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// getline drops the final newline, so "a\nb\n" gives two lines and not a trailing empty one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Must match the whole line. Group 1 captures PC and group 2 SP, both in hex, and group 3 the
// T-state count in decimal. The other registers are checked only for their width.
const std::regex
    BreakLine("break PC=([0-9A-F]{4}) AF=[0-9A-F]{4} BC=[0-9A-F]{4} DE=[0-9A-F]{4} HL=[0-9A-F]{4} "
              "IX=[0-9A-F]{4} IY=[0-9A-F]{4} SP=([0-9A-F]{4}) AF'=[0-9A-F]{4} BC'=[0-9A-F]{4} "
              "DE'=[0-9A-F]{4} HL'=[0-9A-F]{4} I=[0-9A-F]{2} R=[0-9A-F]{2} IFF=[0-9A-F]{2} "
              "tstates=(\\d+)");

TEST(FirmwareDebugging, ABreakAtARoutineEndsTheRunThereWithItsRegistersAndDump) {
    FirmwareDir d;
    const uint16_t kbScan = SymbolAddress(d, "kb_scan");
    const uint16_t interrupt = SymbolAddress(d, "interrupt");
    // KB_SCAN is given in upper case, while the symbol list spells kb_scan, yet the break is
    // expected at kb_scan's address. The wait_key break compares the 8-bit A with a 16-bit value.
    const RunResult r = d.Run(RunOptions().Seconds(5).Args(
        {"--symbols", d.dir() / "vokrel-sys.sym", "--break", "KB_SCAN", "--break", "wait_key:A==0x1234"}));
    ASSERT_EQ(r.tool.exitCode, 0) << r.tool.err;
    const auto lines = Lines(r.tool.out);
    // Exactly two lines: the break report, then the end-of-run line, which must carry the same
    // T-state count.
    ASSERT_EQ(lines.size(), 2u) << r.tool.out;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, BreakLine)) << lines[0];
    EXPECT_EQ(std::stoi(match[1], nullptr, 16), kbScan);
    const uint64_t tstates = std::stoull(match[3]);
    // The trailing space keeps a count like 1234 from matching inside 12345.
    EXPECT_NE(lines[1].find("tstates=" + std::to_string(tstates) + " "), std::string::npos)
        << "the run ended at the break: " << lines[1];
    // 3,125,000 T-states is one guest second, the same rate the 0.6 s check below uses.
    EXPECT_LT(tstates, 3'125'000u) << "the first 50 Hz tick scans the keyboard";

    // The dump is that moment's: the interrupt handler's CALL kb_scan has just pushed its return.
    const uint16_t sp = uint16_t(std::stoi(match[2], nullptr, 16));
    // Little-endian word at SP from the dump. The uint16_t cast wraps sp+1 to 0 when SP is 0xFFFF.
    const uint16_t returnAddress = uint16_t(r.MainRam()[sp] | r.MainRam()[uint16_t(sp + 1)] << 8);
    // With one-byte PUSHes and a two-byte OUT, the sizes add to 4+2+3+1+3+3 = 16, so this is the
    // byte after the CALL.
    EXPECT_EQ(returnAddress, interrupt + 16) << "PUSH x4, OUT, LD HL,(nn), INC HL, LD (nn),HL, CALL";
    EXPECT_FALSE(r.screenshot.empty());
}

TEST(FirmwareDebugging, AConditionThatNeverHoldsLetsTheRunGoToItsEnd) {
    FirmwareDir d;
    const RunResult r = d.Run(RunOptions().Seconds(1.0).Args(
        {"--symbols", d.dir() / "vokrel-sys.sym", "--break", "kb_scan:HL'==1 && A>255"}));
    ASSERT_EQ(r.tool.exitCode, 0) << r.tool.err;
    EXPECT_EQ(r.tool.out.find("break"), std::string::npos);
    // The run reached its full one second, shown in the summary line.
    EXPECT_NE(r.tool.out.find("guest_seconds=1.0"), std::string::npos) << r.tool.out;
}

TEST(FirmwareDebugging, TraceWritesTheFirstInstructionsFromReset) {
    FirmwareDir d;
    const RunResult r =
        d.Run(RunOptions().Seconds(0.5).Args({"--trace", d.dir() / "trace.txt", "--trace-count", "50"}));
    ASSERT_EQ(r.tool.exitCode, 0) << r.tool.err;
    const auto lines = Lines(Text(d.dir() / "trace.txt"));
    ASSERT_EQ(lines.size(), 50u);
    // The first 36 characters hold the address, the instruction bytes and the mnemonic columns of
    // the reset vector's first instruction.
    EXPECT_EQ(lines[0].substr(0, 36), "0000  F3           DI               ");
    EXPECT_NE(lines[1].find("JP "), std::string::npos) << lines[1];
    // Every trace line ends with the SP and T counters, checked here on the last of the 50.
    EXPECT_TRUE(std::regex_search(lines[49], std::regex(" SP=[0-9A-F]{4} T=\\d+$"))) << lines[49];
}

TEST(FirmwareDebugging, EventScriptsArmBreaksAndTracesOnTheWay) {
    FirmwareDir d;
    const RunResult r =
        d.Run(RunOptions()
                  .Seconds(3)
                  .Events("0.5 trace " + (d.dir() / "late.txt") + " 1000000\n0.6 break interrupt\n")
                  .Args({"--symbols", d.dir() / "vokrel-sys.sym"}));
    ASSERT_EQ(r.tool.exitCode, 0) << r.tool.err;
    std::smatch match;
    const auto lines = Lines(r.tool.out);
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(std::regex_match(lines[0], match, BreakLine)) << lines[0];
    // interrupt is expected at 0038, the Z80 interrupt mode 1 vector.
    EXPECT_EQ(match[1], "0038");
    // 0.6 s × 3,125,000 = 1,875,000 T-states, the earliest the armed break can fire.
    EXPECT_GE(std::stoull(match[3]), 1'875'000u) << "armed at 0.6 s";
    // The 0.1 s or more between the two events yields over a thousand traced instructions.
    EXPECT_GT(Lines(Text(d.dir() / "late.txt")).size(), 1000u) << "written from 0.5 s to the break";
}

TEST(FirmwareDebugging, ABadBreakIsNamedInOneLine) {
    // An unknown symbol, a condition with no right-hand side, and a condition naming no register.
    for (const char* bad : {"nowhere", "8000:A==", "8000:foo"}) {
        // Runs the tool directly, without a firmware directory, since argument parsing must fail
        // before any machine starts.
        const test::ToolResult r = test::RunTool("vokrel-headless", {"--seconds", "0.1", "--break", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        // One newline means the whole error fits on a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("--break"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace vokrel::fwtest
