// vokrel's command line: help and version on stdout, a bad option or value named in one line
// with status 2, all before any window (no display is needed).
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "ui/list_entry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vokrel {
namespace {

using test::RunTool;

// Lists of texts end at their empty text.
static_assert(ListEntry("one\0two\0", 1) == "two");
static_assert(ListEntry("one\0two\0", 2).empty());
static_assert(ListEntry("one\0two\0", 7).empty());
static_assert(ListEntry("one\0two\0", -1).empty());

TEST(VokrelCommandLine, HelpAndVersionGoToStdout) {
    const auto help = RunTool("vokrel", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--dir"), std::string::npos);
    EXPECT_NE(help.out.find("--user-dir"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const auto version = RunTool("vokrel", {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("vokrel ", 0), 0u) << version.out;
}

struct BadCall {
    const char* name;
    std::vector<std::string> args;
    const char* named; // what the one line names
};

void PrintTo(const BadCall& c, std::ostream* out) {
    *out << c.name;
}

class VokrelBadCommandLine : public testing::TestWithParam<BadCall> {};

TEST_P(VokrelBadCommandLine, IsNamedInOneLineWithStatus2) {
    const auto r = RunTool("vokrel", GetParam().args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().named), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, VokrelBadCommandLine,
    testing::Values(BadCall{"UnknownOption", {"--bogus"}, "--bogus"},
                    BadCall{"MissingDirectory", {"--dir", "/no/such/folder"}, "/no/such/folder"},
                    BadCall{"NoValue", {"--dir"}, "--dir"},
                    BadCall{"MissingFile", {"/no/such/game.cas"}, "/no/such/game.cas"},
                    BadCall{"WrongKindOfFile", {VOKREL_SOURCE_DIR "/README.md"}, "README.md"},
                    BadCall{"DirAndUserDir", {"--dir", "/tmp", "--user-dir"}, "--user-dir"}),
    [](const testing::TestParamInfo<BadCall>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vokrel
