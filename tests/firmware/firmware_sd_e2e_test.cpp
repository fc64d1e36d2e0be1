// The firmware's SD commands end to end: card images made with mkfs.fat and filled with mtools,
// FAT16 and FAT32, on standard- and high-capacity cards (more than 2 GiB, as sparse files).
#include "firmware_run.h"

#include <cstdio>
#include <fstream>

namespace vokrel::fwtest {
namespace {

int Shell(const std::string& command) {
    return std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str());
}

std::string Q(const std::string& s) {
    return test::ShellQuote(s);
}

// Bytes that differ from sector to sector and from their neighbours, so a misplaced sector shows.
std::string Patterned(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char(i * 7 + (i >> 9) * 29 + 1);
    return s;
}

// A directory line: the name to column 14, the size right-aligned in ten columns.
std::string Listing(const std::string& name, const std::string& size) {
    std::string line = name + std::string(14 - name.size(), ' ');
    return line + std::string(10 - size.size(), ' ') + size;
}

struct CardCase {
    const char* name;
    const char* mkfs;   // file system options
    uint64_t kilobytes; // image size

    // Test names and ctest show the case by its name.
    friend void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }
};

class FirmwareSdCard : public testing::TestWithParam<CardCase> {};

// SD DIR lists the root directory; SD LOAD loads a file of several clusters; SD RUN runs
// PATTERN.BIN, which writes its pattern at 6000h.
TEST_P(FirmwareSdCard, ListsLoadsAndRuns) {
    const CardCase& c = GetParam();
    FirmwareDir dir;
    const std::string image = dir.dir() / "card.img";
    ASSERT_EQ(Shell(std::string(VOKREL_MKFS_FAT) + " " + c.mkfs + " -C -n CARD " + Q(image) + " " +
                    std::to_string(c.kilobytes)),
              0)
        << "mkfs.fat";
    const std::string data = Patterned(3000);
    dir.dir().Write("data.bin", data);
    dir.dir().Write("hello.txt", std::string(1000, 'h'));
    const std::string mcopy = std::string(VOKREL_MCOPY) + " -i " + Q(image) + " ";
    ASSERT_EQ(Shell(mcopy + Q(dir.dir() / "hello.txt") + " ::HELLO.TXT"), 0);
    ASSERT_EQ(Shell(std::string(VOKREL_MMD) + " -i " + Q(image) + " ::GAMES"), 0);
    ASSERT_EQ(Shell(mcopy + Q(std::string(VOKREL_FIRMWARE_DIR) + "/pattern.bin") + " ::PATTERN.BIN"), 0);
    ASSERT_EQ(Shell(mcopy + Q(dir.dir() / "data.bin") + " ::DATA.BIN"), 0);

    const std::string type = "SD DIR\\nSD LOAD DATA 7000\\nSD RUN PATTERN\\n";
    const RunResult r =
        dir.Run(RunOptions().Seconds(TypingSeconds(type, 1.0)).Type(type).Settings("SDImage0 = card.img\n"));
    EXPECT_EQ(r.tool.err, "");
    const ScreenText screen = TextFromVideoRam(Font(), r.VideoRam());
    for (const std::string& line :
         {Listing("HELLO.TXT", "1000"), Listing("GAMES", "<DIR>"), Listing("PATTERN.BIN", "54"),
          Listing("DATA.BIN", "3000"), std::string("4 fájl"), std::string("DATA.BIN: 3000 bájt, 7000-7BB7"),
          std::string("Minta a 6000h címen.")}) {
        EXPECT_TRUE(HasLine(screen, line)) << line << "\n" << Dump(screen);
    }
    EXPECT_EQ(std::string(r.MainRam() + 0x7000, r.MainRam() + 0x7000 + data.size()), data);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(r.MainRam()[0x6000 + i], uint8_t(i ^ 0x5A)) << i;
    EXPECT_EQ(std::string(r.MainRam() + 0x6100, r.MainRam() + 0x6106), "VOKREL");
}

constexpr uint64_t HighCapacityKb = 2 * 1024 * 1024 + 1024; // 2 GiB and 1 MiB

INSTANTIATE_TEST_SUITE_P(Cards, FirmwareSdCard,
                         testing::Values(CardCase{"Fat16Standard", "-F 16", 32 * 1024},
                                         CardCase{"Fat32Standard", "-F 32 -s 1", 64 * 1024},
                                         CardCase{"Fat16HighCapacity", "-F 16 -s 128", HighCapacityKb},
                                         CardCase{"Fat32HighCapacity", "-F 32", HighCapacityKb}),
                         [](const testing::TestParamInfo<CardCase>& info) { return info.param.name; });

// The demo card of the ready-to-run directory: DEMO.BIN draws its stripes under a title and waits
// for a key.
TEST(FirmwareSdDemo, DemoDrawsAndWaits) {
    FirmwareDir dir;
    const RunResult r = dir.Run(RunOptions().Seconds(TypingSeconds("SD RUN DEMO\\n")).Type("SD RUN DEMO\\n"));
    const ScreenText screen = TextFromVideoRam(Font(), r.VideoRam());
    EXPECT_EQ(screen[0].rfind(" Vokrel demó - nyomj meg egy billentyűt! ", 0), 0u) << Dump(screen);
    int ink = 0;
    for (int x = 0; x < 512; ++x) ink += PicturePixel(r.screenshot, x, 100) == 15;
    EXPECT_EQ(ink, 256) << "stripes: half of a line lit";
}

struct ErrorCase {
    const char* name;
    const char* settings;
    const char* type;
    const char* message;

    // Test names and ctest show the case by its name.
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class FirmwareCardError : public testing::TestWithParam<ErrorCase> {};

// Commands that cannot be done end with a short message and the prompt, never a hang.
TEST_P(FirmwareCardError, ShowsTheMessageAndComesBack) {
    const ErrorCase& c = GetParam();
    FirmwareDir dir;
    dir.dir().Write("blank.img", std::string(1 << 20, '\0'));
    const std::string type = std::string(c.type) + "FOO\\n";
    const RunResult r = dir.Run(RunOptions().Seconds(TypingSeconds(type)).Type(type).Settings(c.settings));
    const ScreenText screen = TextFromVideoRam(Font(), r.VideoRam());
    EXPECT_TRUE(HasLine(screen, c.message)) << Dump(screen);
    EXPECT_TRUE(HasLine(screen, "Ismeretlen parancs")) << "the next command is taken\n" << Dump(screen);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FirmwareCardError,
    testing::Values(ErrorCase{"NoInterface", "SDslotnum = -1\n", "SD DIR\\n", "Nincs SD illesztő"},
                    ErrorCase{"EmptySocket", "SDState0 = 0\n", "SD DIR\\n", "Nincs kártya"},
                    ErrorCase{"NotFat", "SDImage0 = blank.img\n", "SD DIR\\n", "Nem FAT16 vagy FAT32 kártya"},
                    ErrorCase{"NoFile", "", "SD RUN NOPE\\n", "Nincs ilyen fájl"},
                    ErrorCase{"BelowUserRam", "", "SD LOAD DEMO 1000\\n", "Nem fér el a memóriában"},
                    ErrorCase{"PastTheTop", "", "SD LOAD DEMO FFF0\\n", "Nem fér el a memóriában"},
                    ErrorCase{"NameTooLong", "", "SD RUN ABCDEFGHI\\n", "Hibás fájlnév"},
                    ErrorCase{"UnknownSdCommand", "", "SD FORMAT\\n", "Ismeretlen parancs"},
                    ErrorCase{"NoGameCard", "GameCardSlot = -1\n", "MOUSE\\n", "Nincs GameCard"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

} // namespace
} // namespace vokrel::fwtest
