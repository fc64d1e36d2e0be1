// vokrel-cpm run as a subprocess on CP/M programs of our own: console output, the summary line,
// the T-state limit, and the refusals of bad arguments and unloadable files.
#include "support/run_tool.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vokrel::test {
namespace {

namespace fs = std::filesystem;

// Holds what one run of the tool left behind; exitCode is -1 when the process did not end through
// a normal exit, such as when a signal killed it.
struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets its own directory, named after the process id and the test's name, so that two
// test binaries running at once or two tests in one binary never share output files; TearDown
// removes it with everything in it.
class CpmRunner : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("vokrel-cpm-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The arguments are pasted into the shell command as they are, so callers quote any path
    // themselves, as Guest and WriteProgram do; stdin comes from /dev/null so a program waiting
    // for console input reads end of file and does not block.
    RunResult Run(const std::string& args) {
        const fs::path out = dir / "stdout", err = dir / "stderr";
        const std::string command = std::string("'") + VOKREL_BIN_DIR + "/vokrel-cpm' " + args + " >'" +
                                    out.string() + "' 2>'" + err.string() + "' </dev/null";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    }

    static std::string Guest(const char* name) {
        return std::string("'") + VOKREL_GUEST_DIR + "/" + name + "'";
    }

    // Writes size zero bytes, and a zero byte is the Z80 NOP, so the program runs straight through
    // them; the quoted path it returns goes directly into Run's arguments.
    std::string WriteProgram(const char* name, size_t size) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << std::string(size, '\0'); // all NOPs
        return "'" + path.string() + "'";
    }
};

// regex_match must cover the whole text, so this also checks that the summary is the only line and
// ends with a newline; group 1 is the instruction count and group 2 the T-states.
const std::regex SummaryLine(R"(instructions=(\d+) tstates=(\d+) seconds=\d+\.\d{3}\n)");

// Builds what sort.com should print: the 256 bytes as two-digit hex, sixteen to a line with spaces
// between them. For example, i = 15 gives "0F\r\n" and i = 16 starts the next line with "10 ".
std::string SortedBytes() {
    std::string text;
    char hex[4];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", i);
        text += hex;
        text += (i % 16 == 15) ? "\r\n" : " ";
    }
    return text;
}

struct ProgramCase {
    const char* program;
    std::string output;
};

TEST_F(CpmRunner, ProgramsPrintTheirResults) {
    const ProgramCase cases[] = {
        // Prints a greeting with functions 9 and 2, calls an unsupported function, jumps to 0000h.
        {"hello.com", "Hello from Vokrel!\r\n"},
        // Counts the primes of the 8190-flag sieve and returns through the stack.
        {"sieve.com", "1899\r\n"},
        // Sorts a permutation of 00..FF and prints it.
        {"sort.com", SortedBytes()},
        // Sieve, sort, string, block-move and multiply passes, each result checked by the program.
        {"workload.com", "PASS\r\n"},
    };
    for (const ProgramCase& k : cases) {
        SCOPED_TRACE(k.program);
        const RunResult r = Run(Guest(k.program));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, k.output);
        EXPECT_TRUE(std::regex_match(r.err, SummaryLine)) << r.err;
    }
}

TEST_F(CpmRunner, HelpGoesToStandardOutput) {
    const RunResult r = Run("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("--max-tstates"), std::string::npos) << r.out;
    const RunResult version = Run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("vokrel-cpm ", 0), 0u) << version.out;
}

// The expected codes are 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15 and
// gives 143. The signal is sent only once the tool has shown it catches it, and after a short
// wait, so the guest loop is already running.
TEST_F(CpmRunner, StopSignalsEndTheRunWithItsSummary) {
    for (const auto& [signal, exitCode] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        // Jumps onto itself forever.
        ToolProcess run("vokrel-cpm", {std::string(VOKREL_GUEST_DIR) + "/loop.com"});
        ASSERT_TRUE(run.WaitUntilItCatches(signal));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(::kill(run.pid(), signal), 0);
        const ToolResult r = run.Finish();
        EXPECT_EQ(r.exitCode, exitCode) << r.err;
        const std::string last = r.err.substr(r.err.find("instructions="));
        EXPECT_TRUE(std::regex_match(last, SummaryLine)) << r.err;
    }
}

TEST_F(CpmRunner, RunawayProgramStopsAtTheLimit) {
    // Jumps onto itself forever.
    const RunResult r = Run("--max-tstates 1000 " + Guest("loop.com"));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    std::smatch m;
    const std::string last = r.err.substr(r.err.find("instructions="));
    ASSERT_TRUE(std::regex_match(last, m, SummaryLine)) << r.err;
    // 83 JRs come to 996 T-states, which is still below 1000, so the run stops only after the
    // 84th, at 1008. The limit is checked after an instruction, not before it.
    EXPECT_EQ(std::stoull(m[2]), 1008u); // 84 JRs of 12 T-states: the first to reach 1000
    EXPECT_EQ(Run("--max-tstates=24 " + Guest("loop.com")).exitCode, 3);
}

TEST_F(CpmRunner, ProgramFillingAllUsableMemoryRunsAndIsCounted) {
    // 0100h..FDFFh of NOPs (the stack slot at the top keeps its return address, 0000h), then the
    // RET at FE00h that a BDOS would start with.
    const RunResult r = Run(WriteProgram("full.com", 0xFE00 - 0x100));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, SummaryLine)) << r.err;
    // 0xFE00 - 0x100 = 0xFD00 NOPs, plus one RET that returns to 0000h.
    EXPECT_EQ(std::stoull(m[1]), 0xFD00u + 1);
    // Each NOP takes 4 T-states and the final RET takes 10.
    EXPECT_EQ(std::stoull(m[2]), 0xFD00u * 4 + 10);
}

struct RefusalCase {
    const char* what;
    std::string args;
    const char* message;
};

// Every refusal must exit with 2, print nothing on stdout, and write exactly one line to stderr
// that starts with the given text. Cases that only give "vokrel-cpm: " check the prefix alone. The
// last case is one byte larger than the program in ProgramFillingAllUsableMemoryRunsAndIsCounted.
TEST_F(CpmRunner, RefusesBadArgumentsAndUnloadableFiles) {
    const RefusalCase cases[] = {
        {"no file", "", "vokrel-cpm: program is required"},
        {"two files", Guest("hello.com") + " " + Guest("hello.com"), "vokrel-cpm: "},
        {"unknown option", "--fast " + Guest("hello.com"),
         "vokrel-cpm: The following argument was not expected: --fast"},
        {"limit without a number", Guest("hello.com") + " --max-tstates", "vokrel-cpm: --max-tstates: "},
        {"limit not a number", "--max-tstates 12x " + Guest("hello.com"), "vokrel-cpm: --max-tstates: "},
        {"negative limit", "--max-tstates -5 " + Guest("hello.com"), "vokrel-cpm: --max-tstates: "},
        {"limit after a blank", "--max-tstates ' -1' " + Guest("hello.com"), "vokrel-cpm: --max-tstates: "},
        {"empty limit", "--max-tstates '' " + Guest("hello.com"), "vokrel-cpm: --max-tstates: "},
        {"signed limit", "--max-tstates=+5 " + Guest("hello.com"), "vokrel-cpm: --max-tstates: "},
        {"limit past 64 bits", "--max-tstates 18446744073709551616 " + Guest("hello.com"),
         "vokrel-cpm: --max-tstates: "},
        {"missing file", "'" + (dir / "none.com").string() + "'", "vokrel-cpm: cannot open "},
        {"a directory", "'" + dir.string() + "'", "vokrel-cpm: cannot read "},
        {"one byte too large", WriteProgram("big.com", 0xFE00 - 0x100 + 1), "vokrel-cpm: "},
    };
    for (const RefusalCase& k : cases) {
        SCOPED_TRACE(k.what);
        const RunResult r = Run(k.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(k.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

} // namespace
} // namespace vokrel::test
