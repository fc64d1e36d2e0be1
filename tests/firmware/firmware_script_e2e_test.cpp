// vokrel-headless event scripts and snapshots with our firmware: a run cut in two by a snapshot and
// carried on in another process is the same run; each script action does what a user would do.
#include "core/image_loader.h"
#include "firmware_run.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>

namespace vokrel::fwtest {
namespace {

// Every `{dir}` in `text` made the start directory.
std::string InDir(std::string text, const FirmwareDir& dir) {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.dir().str());
    return text;
}

// Six guest seconds of the firmware with the demo card in socket 0, the GameCard and its mouse:
// a beep and the card's directory in the first three, another beep and the mouse in the last
// three. The second half's script and cursor, shifted by the three seconds, for the run that
// carries on from a snapshot.
const char* const FirstHalf = "1.0 type BEEP\\n\n"
                              "1.8 type SD DIR\\n\n";
const char* const SecondHalf = "0.2 type BEEP\\n\n"
                               "1.0 type MOUSE\\n\n";
const char* const SecondHalfCursor = "0 100 200\n2.0 300 100 L\n2.6 200 150\n";

std::string Shifted(const std::string& script, double seconds) {
    std::string out;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        std::ostringstream at;
        at << std::stod(line.substr(0, space)) + seconds;
        out += at.str() + line.substr(space) + "\n";
    }
    return out;
}

TEST(FirmwareSnapshot, ARunCutInTwoByASnapshotIsTheSameRun) {
    FirmwareDir whole;
    const RunResult a = whole.Run(
        RunOptions()
            .Seconds(6.0)
            .Events(FirstHalf + InDir("3.0 snapshot {dir}/middle.snap\n", whole) + Shifted(SecondHalf, 3.0))
            .Cursor(Shifted(SecondHalfCursor, 3.0))
            .Wav());
    const std::vector<uint8_t> cardA = test::ReadBytes(whole.dir() / "vokrel-demo.img");

    FirmwareDir cut;
    const RunResult b1 = cut.Run(
        RunOptions().Seconds(3.0).Events(FirstHalf).Wav().Args({"--save-snapshot", cut.dir() / "half.snap"}));
    const std::vector<uint8_t> samples1 = WavSamples(b1.wav);
    const RunResult b2 = cut.Run(RunOptions()
                                     .Seconds(3.0)
                                     .Events(SecondHalf)
                                     .Cursor(SecondHalfCursor)
                                     .Wav()
                                     .Args({"--load-snapshot", cut.dir() / "half.snap"}));
    EXPECT_TRUE(std::regex_search(b2.tool.out, std::regex("guest_seconds=3\\.0")))
        << "the run counts from the restored moment: " << b2.tool.out;

    EXPECT_TRUE(test::ReadBytes(whole.dir() / "middle.snap") == test::ReadBytes(cut.dir() / "half.snap"))
        << "the script's snapshot at 3 s is the one saved at the end of a 3 s run";
    EXPECT_TRUE(a.dump == b2.dump) << "memory";
    EXPECT_TRUE(a.screenshot == b2.screenshot) << "picture";
    EXPECT_TRUE(cardA == test::ReadBytes(cut.dir() / "vokrel-demo.img")) << "card image";
    std::vector<uint8_t> joined = samples1;
    const std::vector<uint8_t> samples2 = WavSamples(b2.wav);
    joined.insert(joined.end(), samples2.begin(), samples2.end());
    EXPECT_TRUE(WavSamples(a.wav) == joined) << "sound: " << WavSamples(a.wav).size() << " samples against "
                                             << samples1.size() << " + " << samples2.size();

    // What the second half did is on the screen: the pointer moved with the button down.
    const ScreenText screen = TextFromVideoRam(Font(), b2.VideoRam());
    EXPECT_EQ(screen[1], "X: 356  Y: 103  gombok: --") << Dump(screen);
}

struct ScriptCase {
    const char* name;
    double seconds;
    const char* events; // {dir} is the start directory
    std::function<void(const FirmwareDir&, const RunResult&)> check;

    // Test names and ctest show the case by its name.
    friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

class FirmwareScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(FirmwareScript, ActionReachesTheMachine) {
    const ScriptCase& c = GetParam();
    FirmwareDir dir;
    std::string tape(144, 'h'); // a header the loader skips
    tape += "TAPE";
    dir.dir().Write("game.cas", tape);
    const RunResult r = dir.Run(RunOptions().Seconds(c.seconds).Events(InDir(c.events, dir)));
    c.check(dir, r);
}

ScreenText Screen(const RunResult& r) {
    return TextFromVideoRam(Font(), r.VideoRam());
}

// A screenshot's palette is grey when every entry's blue, green and red are equal.
bool GreyPalette(const std::vector<uint8_t>& bmp) {
    if (bmp.size() < 54 + 64) return false;
    for (size_t entry = 54; entry < 54 + 64; entry += 4) {
        if (bmp[entry] != bmp[entry + 1] || bmp[entry + 1] != bmp[entry + 2]) return false;
    }
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    Actions, FirmwareScript,
    testing::Values(
        ScriptCase{"TypeTakesAccentedLettersAndAltGrSymbols", 8.0,
                   "1.0 type árvíztűrő TÜKÖRFÚRÓGÉP\\n\n"
                   "4.5 type \\|[]{}@~^<>#&;$*\\n\n",
                   [](const FirmwareDir&, const RunResult& r) {
                       const ScreenText screen = Screen(r);
                       EXPECT_TRUE(HasLine(screen, "> árvíztűrő TÜKÖRFÚRÓGÉP")) << Dump(screen);
                       EXPECT_TRUE(HasLine(screen, "> \\|[]{}@~^<>#&;$*")) << Dump(screen);
                   }},
        ScriptCase{"KeyHoldsMatrixPositionsForKeys", 2.6,
                   "1.0 type KEYS\\n\n"
                   "2.0 key A down\n"
                   "2.1 key Shift down\n"
                   "2.2 key Q down\n"
                   "2.3 key Q up\n",
                   [](const FirmwareDir&, const RunResult& r) {
                       const ScreenText screen = Screen(r);
                       EXPECT_TRUE(HasLine(screen, "4: . # . . . . . .")) << "A\n" << Dump(screen);
                       EXPECT_TRUE(HasLine(screen, "6: . . . . # . . .")) << "Shift\n" << Dump(screen);
                   }},
        ScriptCase{"ResetStartsTheFirmwareAgain", 3.0,
                   "1.0 type FOO\\n\n"
                   "2.0 reset\n",
                   [](const FirmwareDir&, const RunResult& r) {
                       const ScreenText screen = Screen(r);
                       EXPECT_FALSE(HasLine(screen, "> FOO")) << Dump(screen);
                       EXPECT_TRUE(HasLine(screen, "Vokrel rendszer-firmware 1.0")) << Dump(screen);
                   }},
        ScriptCase{"TapeLandsInMemory", 1.5, "1.0 tape {dir}/game.cas\n",
                   [](const FirmwareDir&, const RunResult& r) {
                       EXPECT_EQ(std::memcmp(r.MainRam() + TapeLoadAddress, "TAPE", 4), 0);
                   }},
        ScriptCase{"SdSocketEmptiedAndFilledAgain", 4.5,
                   "1.0 sd 0 none\n"
                   "1.1 type SD DIR\\n\n"
                   "2.5 sd 0 {dir}/vokrel-demo.img\n"
                   "2.6 type CLS\\nSD DIR\\n\n",
                   [](const FirmwareDir&, const RunResult& r) {
                       const ScreenText screen = Screen(r);
                       EXPECT_FALSE(HasLine(screen, "Nincs kártya")) << "the CLS came after it\n"
                                                                     << Dump(screen);
                       EXPECT_TRUE(std::any_of(screen.begin(), screen.end(), [](const std::string& line) {
                           return line.starts_with("DEMO");
                       })) << Dump(screen);
                   }},
        ScriptCase{"SdSocketEmptied", 2.5,
                   "1.0 sd 0 none\n"
                   "1.1 type SD DIR\\n\n",
                   [](const FirmwareDir&, const RunResult& r) {
                       const ScreenText screen = Screen(r);
                       EXPECT_TRUE(HasLine(screen, "Nincs kártya")) << Dump(screen);
                   }},
        ScriptCase{"MonoAndScreenshotMidRun", 1.5,
                   "1.0 mono on\n"
                   "1.1 screenshot {dir}/grey.bmp\n"
                   "1.2 mono off\n",
                   [](const FirmwareDir& dir, const RunResult& r) {
                       EXPECT_TRUE(GreyPalette(test::ReadBytes(dir.dir() / "grey.bmp")));
                       EXPECT_FALSE(GreyPalette(r.screenshot)) << "colour again at the end";
                   }}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

} // namespace
} // namespace vokrel::fwtest
