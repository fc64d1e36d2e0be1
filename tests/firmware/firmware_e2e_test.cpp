// The firmware end to end through vokrel-headless, each run in a copy of the ready-to-run
// directory: the start screen, the command line, the test pictures, the tone and the mouse.
#include "firmware_run.h"

#include <cmath>
#include <cstring>

namespace vokrel::fwtest {
namespace {

// The firmware boots: reset, RAM test, 50 Hz picture, card search, start screen, prompt.
TEST(FirmwareBoot, StartScreenIsInVideoRamAndOnTheScreenshot) {
    FirmwareDir dir;
    const RunResult r = dir.Run(RunOptions().Seconds(1.0));
    EXPECT_EQ(r.tool.err, "") << "no message box at reset: every image is there";
    const Font font;
    const ScreenText expected = {
        "Vokrel rendszer-firmware 1.0",
        "RAM: 64 KB + 16 KB videó",
        "SD illesztő: 1. slot",
        "GameCard: 2. slot",
        "Bővítő ROM: Vokrel súgó 1.0",
        "",
        "Parancsok: HELP",
        ">",
    };
    const ScreenText ram = TextFromVideoRam(font, r.VideoRam());
    const ScreenText shot = TextFromScreenshot(font, r.screenshot);
    ASSERT_EQ(ram.size(), size_t(ScreenRows));
    ASSERT_EQ(shot.size(), size_t(ScreenRows));
    for (size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(ram[row], expected[row]) << "video RAM row " << row;
        EXPECT_EQ(shot[row], expected[row]) << "screenshot row " << row;
    }
    for (size_t row = expected.size(); row < ram.size(); ++row) EXPECT_EQ(ram[row], "") << "row " << row;
}

struct BootCase {
    const char* name;
    const char* settings; // appended to emu.ini; a later line wins
    std::vector<std::string> lines;

    // Test names and ctest show the case by its name.
    friend void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }
};

class FirmwareBootConfig : public testing::TestWithParam<BootCase> {};

// The firmware boots with other cards and ROMs: the start screen reports what it found.
TEST_P(FirmwareBootConfig, StartScreenReportsWhatIsFitted) {
    FirmwareDir dir;
    const RunResult r = dir.Run(RunOptions().Seconds(1.0).Settings(GetParam().settings));
    const ScreenText screen = TextFromVideoRam(Font(), r.VideoRam());
    for (const std::string& line : GetParam().lines)
        EXPECT_TRUE(HasLine(screen, line)) << line << "\n" << Dump(screen);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, FirmwareBootConfig,
    testing::Values(
        BootCase{"NoCards", "SDslotnum = -1\nGameCardSlot = -1\n", {"SD illesztő: nincs", "GameCard: nincs"}},
        BootCase{
            "OtherSlots", "SDslotnum = 3\nGameCardSlot = 0\n", {"SD illesztő: 3. slot", "GameCard: 0. slot"}},
        BootCase{"NoExtensionRom", "ExtROMfile = missing.rom\n", {"Bővítő ROM: nincs", "Parancsok: HELP"}}),
    [](const testing::TestParamInfo<BootCase>& info) { return info.param.name; });

struct CommandCase {
    const char* name;
    const char* type;
    std::vector<std::string> present;
    std::vector<std::string> absent;

    // Test names and ctest show the case by its name.
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

class FirmwareCommand : public testing::TestWithParam<CommandCase> {};

// Commands typed at the prompt; the lines they leave on the screen.
TEST_P(FirmwareCommand, LeavesTheExpectedLines) {
    const CommandCase& c = GetParam();
    FirmwareDir dir;
    const RunResult r = dir.Run(RunOptions().Seconds(TypingSeconds(c.type)).Type(c.type));
    const ScreenText screen = TextFromVideoRam(Font(), r.VideoRam());
    for (const std::string& line : c.present)
        EXPECT_TRUE(HasLine(screen, line)) << line << "\n" << Dump(screen);
    for (const std::string& line : c.absent)
        EXPECT_FALSE(HasLine(screen, line)) << line << "\n" << Dump(screen);
}

INSTANTIATE_TEST_SUITE_P(
    Prompt, FirmwareCommand,
    testing::Values(
        CommandCase{"PokeThenMem",
                    "POKE 5000 12 34 AB\\nMEM 5000\\n",
                    {"> POKE 5000 12 34 AB", "5000: 12 34 AB 00 00 00 00 00  .4......",
                     "5008: 00 00 00 00 00 00 00 00  ........"},
                    {}},
        CommandCase{
            "LowerCase", "poke 5000 41 42\\nmem 5000\\n", {"5000: 41 42 00 00 00 00 00 00  AB......"}, {}},
        CommandCase{"MemGoesOn", "MEM 5000\\nMEM\\n", {"5078: 00 00 00 00 00 00 00 00  ........"}, {}},
        CommandCase{"UnknownCommand", "FOO\\n", {"> FOO", "Ismeretlen parancs"}, {}},
        CommandCase{"FiveDigitAddress", "MEM 12345\\n", {"Hibás szám"}, {}},
        CommandCase{"NotHex", "MEM G\\n", {"Hibás szám"}, {}},
        CommandCase{"PokeWithoutBytes", "POKE 5000\\n", {"Hibás szám"}, {}},
        CommandCase{"PokeWordForByte", "POKE 5000 123\\n", {"Hibás szám"}, {}},
        CommandCase{"NoSuchMode", "MODE 3\\n", {"Hibás szám"}, {}},
        CommandCase{
            "GoAndReturn", "POKE 5000 C9\\nGO 5000\\nFOO\\n", {"> GO 5000", "Ismeretlen parancs"}, {}},
        CommandCase{"ReturnLeavesMode", "MODE 4\\n\\nFOO\\n", {"> FOO", "Ismeretlen parancs"}, {}},
        CommandCase{"Help", "HELP\\n", {"SD RUN név [cím]  betöltés (C000) és indítás"}, {}},
        CommandCase{"Cls", "CLS\\n", {">"}, {"Vokrel rendszer-firmware 1.0", "> CLS"}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// MEM 0000 shows the first bytes of the system ROM as the build made them.
TEST(FirmwareMem, DumpsTheSystemRom) {
    const auto rom = test::ReadBytes(std::string(VOKREL_FIRMWARE_DIR) + "/vokrel-sys-low.rom");
    ASSERT_EQ(rom.size(), 8192u);
    char line[64];
    std::string chars;
    for (int i = 0; i < 8; ++i) chars += rom[i] >= 0x20 && rom[i] < 0x7F ? char(rom[i]) : '.';
    std::snprintf(line, sizeof line, "0000: %02X %02X %02X %02X %02X %02X %02X %02X  %s", rom[0], rom[1],
                  rom[2], rom[3], rom[4], rom[5], rom[6], rom[7], chars.c_str());
    FirmwareDir dir;
    const RunResult r = dir.Run(RunOptions().Seconds(TypingSeconds("MEM 0000\\n")).Type("MEM 0000\\n"));
    const ScreenText screen = TextFromVideoRam(Font(), r.VideoRam());
    EXPECT_TRUE(HasLine(screen, line)) << line << "\n" << Dump(screen);
}

struct ModeCase {
    const char* command;
    std::vector<uint8_t> bars; // colour index of each bar, left to right

    // Test names and ctest show the case by its command.
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.command; }
};

class FirmwareMode : public testing::TestWithParam<ModeCase> {};

// MODE draws one bar of every colour of the video mode, and nothing else, into the picture.
TEST_P(FirmwareMode, ShowsEveryColourOfTheMode) {
    const ModeCase& c = GetParam();
    const std::string type = std::string(c.command) + "\\n";
    FirmwareDir dir;
    const RunResult r = dir.Run(RunOptions().Seconds(TypingSeconds(type)).Type(type));
    const auto seen = PictureColours(r.screenshot);
    for (int colour = 0; colour < 16; ++colour) {
        const bool expected = std::find(c.bars.begin(), c.bars.end(), colour) != c.bars.end();
        EXPECT_EQ(seen[colour], expected) << "colour " << colour;
    }
    const int width = 512 / int(c.bars.size());
    for (size_t bar = 0; bar < c.bars.size(); ++bar) {
        for (int y : {0, 128, 254}) {
            EXPECT_EQ(PicturePixel(r.screenshot, int(bar) * width + width / 2, y), c.bars[bar])
                << "bar " << bar << " line " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, FirmwareMode,
                         testing::Values(ModeCase{"MODE 2", {0, 15}}, ModeCase{"MODE 4", {0, 10, 12, 15}},
                                         ModeCase{"MODE 16",
                                                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                             return std::string("Colours") + (info.param.command + 5);
                         });

// BEEP: a 976.6 Hz square wave (divider 3896) for 0.3 s, then silence.
TEST(FirmwareBeep, SoundsTheToneInTheWav) {
    FirmwareDir dir;
    const RunResult r = dir.Run(RunOptions().Seconds(TypingSeconds("BEEP\\n", 0.6)).Type("BEEP\\n").Wav());
    const std::vector<uint8_t> s = WavSamples(r.wav);
    ASSERT_FALSE(s.empty()) << "no data chunk";
    std::vector<size_t> rising;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] != 0 && s[i - 1] == 0) rising.push_back(i);
    }
    ASSERT_GT(rising.size(), 100u) << "no tone";
    const double samplesPerSecond = 3125000.0 / 141.0; // one sample every 141 T-states
    const double period = double(rising.back() - rising.front()) / double(rising.size() - 1);
    EXPECT_NEAR(samplesPerSecond / period, 3125000.0 / (16 * 200), 3.0);
    const double length = double(rising.back() - rising.front()) / samplesPerSecond;
    EXPECT_NEAR(length, 0.3, 0.03);
    EXPECT_EQ(s.back(), 0) << "silent again";
}

struct MouseCase {
    const char* name;
    const char* cursor;
    const char* status;
    int x, y; // the arrow's tip

    // Test names and ctest show the case by its name.
    friend void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.name; }
};

// A pixel of the two-colour picture in the video RAM (after CLS: line y at 64 x y).
bool Lit(const uint8_t* videoRam, int x, int y) {
    return videoRam[y * 64 + x / 8] & (0x80 >> (x % 8));
}

class FirmwareMouse : public testing::TestWithParam<MouseCase> {};

// MOUSE: the pointer starts at (256, 128) and follows the scripted host cursor, one host pixel a
// picture pixel across and a picture line every two host rows; it stops at the picture's edges.
TEST_P(FirmwareMouse, PointerFollowsTheCursor) {
    const MouseCase& c = GetParam();
    FirmwareDir dir;
    const RunResult r = dir.Run(RunOptions().Seconds(3.0).Type("MOUSE\\n").Cursor(c.cursor));
    const ScreenText screen = TextFromVideoRam(Font(), r.VideoRam());
    EXPECT_EQ(screen[1], c.status) << Dump(screen);
    EXPECT_TRUE(Lit(r.VideoRam(), c.x, c.y)) << "the arrow's tip";
    if (c.x + 1 < 512) {
        EXPECT_FALSE(Lit(r.VideoRam(), c.x + 1, c.y)) << "right of the tip";
    }
    if (c.x != 256 || c.y != 128) {
        EXPECT_FALSE(Lit(r.VideoRam(), 256, 128)) << "not at the start";
    }
    if (c.y >= 16 && c.y < 255) { // below the text, above the line the window leaves out
        EXPECT_EQ(PicturePixel(r.screenshot, c.x, c.y), 15) << "the tip on the screenshot";
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, FirmwareMouse,
                         testing::Values(MouseCase{"Still", "0 100 200\n", "X: 256  Y: 128  gombok: --", 256,
                                                   128},
                                         MouseCase{"RightAndUpWithLeftButton", "0 100 200\n2.5 300 100 L\n",
                                                   "X: 456  Y:  78  gombok: B-", 456, 78},
                                         MouseCase{"PastTheBottomRightCorner", "0 100 100\n2.5 591 511 R\n",
                                                   "X: 511  Y: 255  gombok: -J", 511, 255}),
                         [](const testing::TestParamInfo<MouseCase>& info) { return info.param.name; });

} // namespace
} // namespace vokrel::fwtest
