// The scripted cursor of vokrel-headless: the script format and its replay by guest time.
#include "platform/headless/headless_pointer.h"

#include <gtest/gtest.h>

namespace vokrel {
namespace {

// Script times in seconds become T-states at this rate, so 0.5 becomes 500 and 1.25 becomes 1250
// in the expectations below.
constexpr double Rate = 1000; // T-states per second, to keep the times readable

// On a parse failure this reports the parser's message but still returns the steps, so the
// caller's own size checks fail too.
std::vector<CursorStep> Parse(std::string_view text) {
    std::vector<CursorStep> steps;
    std::string error;
    EXPECT_TRUE(ParseCursorScript(text, Rate, steps, error)) << error;
    return steps;
}

TEST(HeadlessPointerTest, ParsesPositionsOutsideAndButtons) {
    // Covers a comment line, a blank line, extra spaces, a CRLF ending, "out" with a button, and
    // both button orders; two steps at time 2 show that equal times are accepted.
    const auto steps = Parse("# a comment\n"
                             "\n"
                             "0 10 20\n"
                             "  0.5   300 40  L \r\n"
                             "1.25 out R\n"
                             "2 0 0 RL\n"
                             "2 7 8 LR\n");
    ASSERT_EQ(steps.size(), 5u);
    // The outside step is expected with coordinates 0, 0.
    struct {
        uint64_t at;
        bool inside;
        int32_t x, y;
        bool left, right;
    } expected[] = {
        {0, true, 10, 20, false, false}, {500, true, 300, 40, true, false}, {1250, false, 0, 0, false, true},
        {2000, true, 0, 0, true, true},  {2000, true, 7, 8, true, true},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].at, expected[i].at) << i;
        EXPECT_EQ(steps[i].inside, expected[i].inside) << i;
        EXPECT_EQ(steps[i].x, expected[i].x) << i;
        EXPECT_EQ(steps[i].y, expected[i].y) << i;
        EXPECT_EQ(steps[i].left, expected[i].left) << i;
        EXPECT_EQ(steps[i].right, expected[i].right) << i;
    }
}

TEST(HeadlessPointerTest, RejectsMalformedLinesNamingTheLine) {
    struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"x 1 2\n", "line 1: bad time \"x\""},
        {"-1 1 2\n", "line 1: bad time \"-1\""},
        {"0 1\n", "line 1: expected \"<x> <y>\" or \"out\" after the time"},
        {"0 1 -2\n", "line 1: expected \"<x> <y>\" or \"out\" after the time"},
        {"0 1 2x\n", "line 1: expected \"<x> <y>\" or \"out\" after the time"},
        {"0 1 2 M\n", "line 1: buttons are a word of the letters L and R"},
        {"0 out L extra\n", "line 1: unexpected \"extra\""},
        {"1 1 1\n0.5 2 2\n", "line 2: time goes backwards"},
    };
    for (const auto& c : cases) {
        std::vector<CursorStep> steps;
        std::string error;
        EXPECT_FALSE(ParseCursorScript(c.script, Rate, steps, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
    std::vector<CursorStep> steps;
    std::string error;
    // An unreadable file fails with the path in the message.
    EXPECT_FALSE(LoadCursorScript("/nonexistent/cursor.txt", Rate, steps, error));
    EXPECT_EQ(error, "cannot read /nonexistent/cursor.txt");
}

// Left goes down at 2 s and up at 2.1 s, both between the polls at 2000 and 2500; the poll at 2500
// still reports it, and the next poll does not. Right, held from 4 s to 6 s, is seen at 4500 and
// 5000 and is gone by 7000.
TEST(HeadlessPointerTest, ReplaysByGuestTimeAndKeepsPressesBetweenSamples) {
    ScriptedPointer pointer(Parse("1 10 10\n"
                                  "2 20 30 L\n"
                                  "2.1 20 30\n"
                                  "3 out\n"
                                  "4 5 6 R\n"
                                  "6 5 6\n"));
    struct {
        uint64_t at;
        PointerSample sample;
    } polls[] = {
        {500, {false, 0, 0, false, false}}, // before the first step
        {1000, {true, 10, 10, false, false}},
        {2500, {true, 20, 30, true, false}}, // left went down and up since the last poll
        {2600, {true, 20, 30, false, false}},
        {3000, {false, 20, 30, false, false}},
        {4500, {true, 5, 6, false, true}},
        {5000, {true, 5, 6, false, true}},  // held
        {7000, {true, 5, 6, false, false}}, // released before this poll and pressed before the last
    };
    for (const auto& p : polls) {
        const PointerSample s = pointer.Sample(p.at);
        EXPECT_EQ(s.inside, p.sample.inside) << p.at;
        // Coordinates are compared only inside, so the x and y listed for the outside rows are
        // never checked.
        if (s.inside) {
            EXPECT_EQ(s.x, p.sample.x) << p.at;
            EXPECT_EQ(s.y, p.sample.y) << p.at;
        }
        EXPECT_EQ(s.left, p.sample.left) << p.at;
        EXPECT_EQ(s.right, p.sample.right) << p.at;
    }
}

} // namespace
} // namespace vokrel
