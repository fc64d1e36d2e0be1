// emu.ini: how lines are cut into keys and values, how each type is read, includes, and the
// exact bytes the writer produces.
#include "core/machine.h"
#include "core/settings_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include "platform/linux/regular_file.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vokrel {
namespace {

using test::TempDir;
using namespace std::string_literals;

// The saved keys at their defaults (with no SD images), as appended to a file that lacks them.
const std::string SavedDefaults = "SysLowROMfile = rom12_1.bin\r\n"
                                  "SysHighROMfile = rom12_2.bin\r\n"
                                  "ExtROMfile = rom12_3.bin\r\n"
                                  "SDcartridge = FALSE\r\n"
                                  "SDinterfaceV21 = FALSE\r\n"
                                  "SDinterfaceLT = FALSE\r\n"
                                  "SDState0 = 0\r\n"
                                  "SDState1 = 0\r\n";

// Fixture with a machine whose start directory is a fresh temporary directory; Load writes the
// given text as emu.ini there and returns what LoadConfig reports.
class SettingsFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    Settings& s = m.settings;

    SettingsFileTest() { m.StartDirectory = dir.str(); }

    bool Load(std::string_view emuIni) {
        dir.Write("emu.ini", emuIni);
        return LoadConfig(m);
    }
};

// One reading case: the emu.ini text and a predicate that must hold of the settings after it is
// loaded.
struct ReadCase {
    const char* name;
    std::string file;
    std::function<bool(const Settings&)> holds;
};

// Each case starts from default settings, so a predicate such as SDslotnum == -1 means the line
// was not taken. A key must start the line and match exactly; anything between the first word and
// '=' is skipped. Integers read their leading digits, give 0 with none and stop at INT32_MAX.
// Booleans are true only for the exact text TRUE. Hex takes an optional 0x or 0X. Text keeps its
// inner and trailing blanks and is cut at 63 characters.
TEST_F(SettingsFileTest, ReadsLinesAsTheirKeyAndTypeSay) {
    // 80 characters, longer than the 63 a text setting keeps.
    const std::string longName(80, 'n');
    // An '=' that ends the file with no value stops the reading there, so GameCardSlot keeps its
    // default -1. An empty value followed by a line end reads as empty text, and reading goes on.
    const ReadCase cases[] = {
        {"no blanks", "SDslotnum=2\n", [](auto& s) { return s.SDslotnum == 2; }},
        {"blanks around '='", "SDslotnum   =   2\r\n", [](auto& s) { return s.SDslotnum == 2; }},
        {"tab before '='", "SDslotnum\t= 3\n", [](auto& s) { return s.SDslotnum == 3; }},
        {"blank inside the key", "SD slotnum = 2\n", [](auto& s) { return s.SDslotnum == -1; }},
        {"blank before the key", " SDslotnum = 2\n", [](auto& s) { return s.SDslotnum == -1; }},
        {"keys are case-sensitive", "sdslotnum = 2\n", [](auto& s) { return s.SDslotnum == -1; }},
        {"text between key and '=' ignored", "SDslotnum xyz = 1\n", [](auto& s) { return s.SDslotnum == 1; }},
        {"negative integer", "GameCardSlot = -7\n", [](auto& s) { return s.GameCardSlot == -7; }},
        {"integer stops at a non-digit", "SDslotnum = 3abc\n", [](auto& s) { return s.SDslotnum == 3; }},
        {"integer without digits", "SDslotnum = abc\n", [](auto& s) { return s.SDslotnum == 0; }},
        {"huge integer saturates", "SDslotnum = 99999999999\n",
         [](auto& s) { return s.SDslotnum == INT32_MAX; }},
        {"boolean TRUE", "SDcartridge = TRUE\n", [](auto& s) { return s.SDcartridge; }},
        {"boolean at end of file", "SDcartridge = TRUE", [](auto& s) { return s.SDcartridge; }},
        {"boolean lower case", "SDcartridge = true\n", [](auto& s) { return !s.SDcartridge; }},
        {"boolean with trailing blank", "SDcartridge = TRUE \n", [](auto& s) { return !s.SDcartridge; }},
        {"boolean default TRUE set FALSE", "GameCardMode = no\n", [](auto& s) { return !s.GameCardMode; }},
        {"hex without prefix", "LPT_BaseAddr = 278\n", [](auto& s) { return s.LPT_BaseAddr == 0x278; }},
        {"hex with prefix", "LPT_BaseAddr = 0x278\n", [](auto& s) { return s.LPT_BaseAddr == 0x278; }},
        {"hex upper-case prefix", "LPT_BaseAddr = 0X3bC\n", [](auto& s) { return s.LPT_BaseAddr == 0x3BC; }},
        {"text keeps inner and trailing blanks", "CartROMfile = my cart.bin \r\n",
         [](auto& s) { return s.CartROMfile == "my cart.bin "; }},
        {"text cut to 63 characters",
         "SysLowROMfile = nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\n",
         [&](auto& s) { return s.SysLowROMfile == longName.substr(0, 63); }},
        {"empty value", "CartROMfile = \nSDslotnum = 1\n",
         [](auto& s) { return s.CartROMfile.empty() && s.SDslotnum == 1; }},
        {"lines without '=' are ignored", "# comment\n[section]\nSDslotnum = 1\n",
         [](auto& s) { return s.SDslotnum == 1; }},
        {"last value wins", "SDslotnum = 1\nSDslotnum = 2\n", [](auto& s) { return s.SDslotnum == 2; }},
        {"nothing after '=' at the end stops reading",
         "SDslotnum = 1\nGameCardSlot =", [](auto& s) { return s.SDslotnum == 1 && s.GameCardSlot == -1; }},
        {"unknown keys are ignored", "Foo = 1\nSDslotnum = 2\n", [](auto& s) { return s.SDslotnum == 2; }},
    };
    // Resetting s before each case stops values left by an earlier case from making a later
    // predicate pass.
    for (const ReadCase& c : cases) {
        s = Settings{};
        EXPECT_TRUE(Load(c.file)) << c.name;
        EXPECT_TRUE(c.holds(s)) << c.name;
    }
}

// A line is read at most 64 KiB at a time, but its remainder is never taken for a new line: text
// after the cut is skipped up to the next line end, so no key there is set and the following line
// is read normally. A key is only the first word of a line, so a line of 240 '#' runs into
// SDslotnum as one unknown key.
TEST_F(SettingsFileTest, LongLinesAreReadWhole) {
    // 70 KiB, over the 64 KiB a line is read to.
    const std::string overLong(70 * 1024, 'x'); // past the 64 KiB a line is read to
    // In the last row the value seen is only the blanks before the cut, which reads as 0; unlike
    // an '=' at the end of the file, it does not stop the reading.
    const ReadCase cases[] = {
        {"text past column 255 of a comment sets nothing", "#" + std::string(286, ' ') + "SDslotnum = 3\n",
         [](auto& s) { return s.SDslotnum == -1; }},
        {"a long value is cut to its setting's length, the next line is read",
         "CartROMfile = " + std::string(300, 'a') + "\nGameCardSlot = 2\n",
         [](auto& s) { return s.CartROMfile == std::string(63, 'a') && s.GameCardSlot == 2; }},
        {"'=' past column 255 ends the key as usual",
         std::string(240, '#') + "SDslotnum =    1\nGameCardSlot = 2\n",
         [](auto& s) { return s.SDslotnum == -1 && s.GameCardSlot == 2; }},
        {"the rest of an over-long line is skipped", "#" + overLong + " SDslotnum = 3\nGameCardSlot = 2\n",
         [](auto& s) { return s.SDslotnum == -1 && s.GameCardSlot == 2; }},
        {"an over-long line keeps its beginning",
         "SDslotnum = 1" + overLong + " GameCardSlot = 2\nGameCardMode = FALSE\n",
         [](auto& s) { return s.SDslotnum == 1 && s.GameCardSlot == -1 && !s.GameCardMode; }},
        {"an over-long line cut right after '=' does not end the reading",
         "SDslotnum =" + std::string(70 * 1024, ' ') + "1\nGameCardSlot = 2\n",
         [](auto& s) { return s.SDslotnum == 0 && s.GameCardSlot == 2; }},
    };
    for (const ReadCase& c : cases) {
        s = Settings{};
        EXPECT_TRUE(Load(c.file)) << c.name;
        EXPECT_TRUE(c.holds(s)) << c.name;
    }
}

// Image paths are allowed past the 63-character limit of other text, up to SettingImagePathLimit.
// A value holding '=' and a key name comes back whole and is not taken for a second assignment.
TEST_F(SettingsFileTest, LongestImagePathsReadBackAsWritten) {
    // Appends "/dirN" pieces until the limit is reached, then cuts the path to exactly that
    // length.
    std::string path;
    while (path.size() < SettingImagePathLimit) path += "/dir" + std::to_string(path.size());
    path.resize(SettingImagePathLimit);
    ASSERT_EQ(path.size(), 515u);
    s.SDImage0 = path;
    s.SDImage1 = path.substr(0, 300) + "=SDslotnum = 3";
    s.SDState0 = s.SDState1 = 3;
    ASSERT_TRUE(WriteSettingsFile(m));
    // Copy taken before the socket settings are cleared, so the reloaded values can be compared
    // with what was written.
    const Settings written = s;
    ClearSocketSettings(s); // LoadConfig keeps the socket settings, so they must come from the file
    ASSERT_TRUE(LoadConfig(m));
    EXPECT_EQ(s.SDImage0, written.SDImage0);
    EXPECT_EQ(s.SDImage1, written.SDImage1);
    // SDslotnum keeps its default, so the "=SDslotnum = 3" inside SDImage1 set nothing.
    EXPECT_EQ(s.SDslotnum, -1);
}

// LoadConfig refuses an emu.ini or an included file that is not a regular file. Reading a FIFO
// with no writer blocks, and /dev/zero has no end.
TEST_F(SettingsFileTest, FilesThatAreNotRegularFilesCannotBeRead) {
    // A FIFO named fifo and a directory named folder serve the include cases below.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "folder");
    const struct {
        const char* name;
        std::function<void()> makeEmuIni;
    } emuInis[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo((dir / "emu.ini").c_str(), 0644), 0); }},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", dir / "emu.ini"); }},
        {"a directory", [&] { std::filesystem::create_directory(dir / "emu.ini"); }},
    };
    for (const auto& c : emuInis) {
        // remove_all clears whatever the previous case left as emu.ini, a directory included.
        std::filesystem::remove_all(dir / "emu.ini");
        c.makeEmuIni();
        EXPECT_FALSE(LoadConfig(m)) << c.name;
    }
    // fifo and folder are relative names and resolve in the start directory; /dev/zero and
    // /dev/null are absolute.
    for (const char* include : {"fifo", "/dev/zero", "/dev/null", "folder"}) {
        std::filesystem::remove_all(dir / "emu.ini");
        // The failed include makes LoadConfig return false after applying the line before it and
        // before reading any line after it.
        EXPECT_FALSE(Load("SDslotnum = 2\nIncludeConfig = " + std::string(include) + "\nGameCardSlot = 1\n"))
            << include;
        EXPECT_EQ(s.SDslotnum, 2) << include;
        EXPECT_EQ(s.GameCardSlot, -1) << include;
    }
}

// hw.ini's own IncludeConfig is ignored, so deeper.ini never sets SDslotnum to 2. The included
// lines apply where the include line stands, so hw.ini's GameCardSlot 3 overrides the 0 before it
// and is overridden by the 2 after it.
TEST_F(SettingsFileTest, IncludesReadOneLevelDeep) {
    dir.Write("hw.ini", "SDslotnum = 1\nIncludeConfig = deeper.ini\nGameCardSlot = 3\n");
    dir.Write("deeper.ini", "SDslotnum = 2\n");
    EXPECT_TRUE(Load("SDslotnum = 0\nGameCardSlot = 0\nIncludeConfig = hw.ini\nGameCardSlot = 2\n"));
    EXPECT_EQ(s.SDslotnum, 1) << "the include inside hw.ini is ignored";
    EXPECT_EQ(s.GameCardSlot, 2) << "the line after the include line wins";

    // dir / "hw.ini" yields an absolute path, read the same as a relative name.
    EXPECT_TRUE(Load("IncludeConfig = " + (dir / "hw.ini") + "\n")) << "absolute include path";
    EXPECT_EQ(s.SDslotnum, 1);
}

// With no emu.ini, LoadConfig returns false, but the defaults are still set.
TEST_F(SettingsFileTest, MissingFilesFailAfterWhatWasRead) {
    EXPECT_FALSE(LoadConfig(m)) << "no emu.ini";
    EXPECT_EQ(s.SysLowROMfile, "rom12_1.bin");

    // A missing include fails the load after the earlier lines have been applied and before any
    // later one.
    EXPECT_FALSE(Load("SDslotnum = 2\nIncludeConfig = missing.ini\nGameCardSlot = 1\n"));
    EXPECT_EQ(s.SDslotnum, 2);
    EXPECT_EQ(s.GameCardSlot, -1);
}

// LoadConfig puts every setting back to its default before reading (SDslotnum returns to -1),
// except the socket states and images, which keep what they held.
TEST_F(SettingsFileTest, LoadConfigSetsDefaultsButKeepsSocketSettings) {
    s.SDslotnum = 3;
    s.SDState0 = 3;
    s.SDImage1 = "card.img";
    EXPECT_TRUE(Load("GameCardSlot = 1\n"));
    EXPECT_EQ(s.SDslotnum, -1);
    EXPECT_EQ(s.SDState0, 3);
    EXPECT_EQ(s.SDImage1, "card.img");
}

// Random bytes from a fixed seed must not bring Load down; its result is not checked. The 10 MiB
// first line has its '=' far past the cut, so that line is skipped and the next one is still read.
TEST_F(SettingsFileTest, GarbageAndHugeFilesAreSurvived) {
    std::mt19937 random(7);
    std::string garbage(1 << 16, '\0');
    for (char& c : garbage) c = char(random());
    Load(garbage);
    EXPECT_TRUE(Load(std::string(10 << 20, 'x') + "=" + "\nSDslotnum = 2\n"));
    EXPECT_EQ(s.SDslotnum, 2);
    // The explicit length 31 keeps the NUL and what follows it in the string (13 + 1 + 16 + 1
    // bytes); a plain literal would end at the NUL.
    EXPECT_TRUE(Load(std::string("SDslotnum = 1\0GameCardSlot = 2\n", 31)));
    EXPECT_EQ(s.SDslotnum, 1) << "a NUL ends the text of its chunk";
    EXPECT_EQ(s.GameCardSlot, -1);
}

// With no emu.ini, WriteSettingsFile creates one holding only the saved keys at their defaults,
// each line ended by CRLF.
TEST_F(SettingsFileTest, DefaultFileIsTheEightSavedLines) {
    ASSERT_TRUE(WriteSettingsFile(m));
    EXPECT_EQ(dir.Read("emu.ini"), SavedDefaults);
}

// One writing case: the file loaded, an optional hw.ini it includes, the edit made after loading,
// the keys reported as changed, and the exact bytes expected.
struct WriteCase {
    const char* name;
    std::string emuIni;
    std::string hwIni;                   // the file an IncludeConfig line names, if not empty
    std::function<void(Settings&)> edit; // what the user changed after loading
    SettingKeys changed;                 // ... and told the writer
    std::string expected;
};

// Saved keys are rewritten with CRLF in place of their first line, even when unchanged; later
// duplicates are dropped, and those the file lacks are appended in table order. Other keys are
// written only when reported as changed. Every other line keeps its bytes and its own line end.
TEST_F(SettingsFileTest, TheWriterReplacesItsOwnLinesAndKeepsEveryOtherByteForByte) {
    const std::string rest = // the saved keys a file of these cases lacks, appended in table order
        "SysHighROMfile = rom12_2.bin\r\nExtROMfile = rom12_3.bin\r\nSDinterfaceV21 = FALSE\r\n"
        "SDinterfaceLT = FALSE\r\nSDState0 = 0\r\nSDState1 = 0\r\n";
    // A saved key whose file value differs from the one loaded is rewritten (SDState1=4 becomes
    // "SDState1 = 4"). GameCardROM keeps its trailing blank because it is neither saved nor
    // reported. A line before an include that the included file overrides is dropped, and the new
    // value goes after the include line so that it wins on reading.
    const WriteCase cases[] = {
        {"comments, unknown and not-saved keys stay; saved keys are replaced where they stand",
         "# mine\r\nSysLowROMfile = old.rom\nFoo = bar\r\n[hw]\nSDslotnum = 1\nGameCardROM = g.rom \n"
         "SDcartridge = TRUE\n\n",
         "",
         [](Settings& s) { s.SysLowROMfile = "new.rom"; },
         {},
         "# mine\r\nSysLowROMfile = new.rom\r\nFoo = bar\r\n[hw]\nSDslotnum = 1\nGameCardROM = g.rom \n"
         "SDcartridge = TRUE\r\n\n" +
             rest},
        {"a key written twice: the first line is replaced, the later ones dropped",
         "SDState0 = 1\nSDState1=4\nx\nSDState0 = 2\n",
         "",
         [](Settings& s) { s.SDState0 = 3; },
         {},
         "SDState0 = 3\r\nSDState1 = 4\r\nx\n" + SavedDefaults.substr(0, SavedDefaults.find("SDState0"))},
        {"a not-saved key the user changed is written in place, the others are left alone",
         "GameCardSlot = 2\nSDslotnum = 1\nGameCardSlot = 0\n",
         "",
         [](Settings& s) { s.GameCardSlot = 3; },
         {"GameCardSlot"},
         "GameCardSlot = 3\r\nSDslotnum = 1\n" + SavedDefaults},
        {"a changed key the file lacks is appended after the saved keys, in table order",
         "",
         "",
         [](Settings& s) {
             // LPT_BaseAddr is written as 0x with four hex digits, 0x0278. The two reported keys
             // fall between SDinterfaceLT and SDState0, their places in the table.
             s.LPT_BaseAddr = 0x278;
             s.GamerMode = true;
         },
         {"LPT_BaseAddr", "GamerMode"},
         SavedDefaults.substr(0, SavedDefaults.find("SDState0")) +
             "GamerMode = TRUE\r\nLPT_BaseAddr = 0x0278\r\n"
             "SDState0 = 0\r\nSDState1 = 0\r\n"},
        {"a changed key an included file sets goes after the include line",
         "GameCardSlot = 1\nIncludeConfig = hw.ini\n# after\n",
         "GameCardSlot = 2\nSDcartridge = TRUE\n",
         [](Settings& s) { s.GameCardSlot = 3; },
         {"GameCardSlot"},
         "IncludeConfig = hw.ini\nSDcartridge = TRUE\r\nGameCardSlot = 3\r\n# after\n"
         "SysLowROMfile = rom12_1.bin\r\n" +
             rest},
        {"a key already after the include line stays where it is",
         "IncludeConfig = hw.ini\nGameCardSlot = 1\n",
         "GameCardSlot = 2\n",
         [](Settings& s) { s.GameCardSlot = 3; },
         {"GameCardSlot"},
         "IncludeConfig = hw.ini\nGameCardSlot = 3\r\n" + SavedDefaults},
        {"an emptied text is left out, unless reading would give another value",
         "CartROMfile = c.bin\nIncludeConfig = hw.ini\nExtROMfile = e.bin\n",
         "SpecyROMfile = z.rom\n",
         [](Settings& s) {
             // CartROMfile's default is empty and reading without the line gives empty, so its
             // line is dropped.
             s.CartROMfile.clear();
             // ExtROMfile's default is not empty, so it must be written with an empty value to
             // read back empty.
             s.ExtROMfile.clear();
             // hw.ini sets SpecyROMfile, so its empty value goes right after the include line. In
             // the later cases a last line with no line end gets CRLF before anything is appended,
             // and everything written goes before a line where reading stops, because nothing
             // after it would be read.
             s.SpecyROMfile.clear();
         },
         {"SpecyROMfile"},
         "IncludeConfig = hw.ini\nSpecyROMfile = \r\nExtROMfile = \r\nSysLowROMfile = rom12_1.bin\r\n"
         "SysHighROMfile = rom12_2.bin\r\nSDcartridge = FALSE\r\nSDinterfaceV21 = FALSE\r\n"
         "SDinterfaceLT = FALSE\r\nSDState0 = 0\r\nSDState1 = 0\r\n"},
        {"a last line without line end gets one before what is appended",
         "Foo = 1",
         "",
         [](Settings&) {},
         {},
         "Foo = 1\r\n" + SavedDefaults},
        {"a last line with nothing after '=' stays last, meaning nothing",
         "Foo = 1\nGameCardSlot =",
         "",
         [](Settings&) {},
         {},
         "Foo = 1\n" + SavedDefaults + "GameCardSlot ="},
        {"reading stops at a line cut short after '=' by a NUL: what is written goes before it",
         "SDState1 = 2\nFoo =\0 x\nSDState0 = 1\nGameCardSlot = 1\n"s,
         "",
         [](Settings& s) { s.GameCardSlot = 3; },
         {"GameCardSlot"},
         "SDState1 = 2\r\n" + SavedDefaults.substr(0, SavedDefaults.find("SDState0")) +
             "SDState0 = 0\r\nGameCardSlot = 3\r\nFoo =\0 x\nSDState0 = 1\nGameCardSlot = 1\n"s},
    };
    // hw.ini and the socket settings are reset for each case: LoadConfig keeps socket settings,
    // and a value left from the previous case would change what is written.
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "hw.ini");
        if (!c.hwIni.empty()) dir.Write("hw.ini", c.hwIni);
        ClearSocketSettings(s);
        ASSERT_TRUE(Load(c.emuIni));
        c.edit(s);
        const Settings written = s;
        ASSERT_TRUE(WriteSettingsFile(m, c.changed));
        EXPECT_EQ(dir.Read("emu.ini"), c.expected);

        // Read back, the file gives every setting as it was written.
        ClearSocketSettings(s);
        // Reloading must give back every table entry with the same text, which proves the reader
        // honours each placement the writer chose.
        ASSERT_TRUE(LoadConfig(m));
        Settings before = written;
        // Both tables list the same entries in the same order, so index i pairs each key's written
        // and reloaded value.
        const SettingsTableType was = SettingsTable(before);
        const SettingsTableType now = SettingsTable(s);
        for (size_t i = 0; i < was.size(); ++i)
            EXPECT_EQ(SettingValueText(now[i]), SettingValueText(was[i])) << was[i].key;
    }
}

// Reading stops at the missing include, so the writer puts GameCardSlot, the saved defaults and
// SDslotnum before the include line. SDslotnum is written at -1 because the 2 after the include
// was never read. The include and everything after it stay as they were.
TEST_F(SettingsFileTest, AnIncludeThatCannotBeReadStopsTheReadingSoTheWriterWritesBeforeIt) {
    EXPECT_FALSE(Load("GameCardSlot = 1\nIncludeConfig = missing.ini\nSDslotnum = 2\n"));
    s.GameCardSlot = 3;
    ASSERT_TRUE(WriteSettingsFile(m, {"GameCardSlot", "SDslotnum"}));
    // SDslotnum is inserted between ExtROMfile and SDcartridge, its place in the table.
    const size_t cartridge = SavedDefaults.find("SDcartridge");
    EXPECT_EQ(dir.Read("emu.ini"), "GameCardSlot = 3\r\n" + SavedDefaults.substr(0, cartridge) +
                                       "SDslotnum = -1\r\n" + SavedDefaults.substr(cartridge) +
                                       "IncludeConfig = missing.ini\nSDslotnum = 2\n");
    // Reloading still fails at the include, but the values written before it are read first.
    EXPECT_FALSE(LoadConfig(m));
    EXPECT_EQ(s.GameCardSlot, 3);
    EXPECT_EQ(s.SDslotnum, -1);
}

// A second save with the same reported keys must produce the very same bytes as the first.
TEST_F(SettingsFileTest, SavingTwiceChangesNothing) {
    dir.Write("hw.ini", "SDslotnum = 2\n");
    ASSERT_TRUE(Load("# mine\nIncludeConfig = hw.ini\nFoo\n"));
    ASSERT_TRUE(WriteSettingsFile(m, {"SDslotnum", "GameCardSlot"}));
    const std::string first = dir.Read("emu.ini");
    ASSERT_TRUE(WriteSettingsFile(m, {"SDslotnum", "GameCardSlot"}));
    EXPECT_EQ(dir.Read("emu.ini"), first);
}

TEST_F(SettingsFileTest, ASaveThatFailsLeavesTheOldFile) {
    const std::string old = "# mine\nSDslotnum = 1\n" + std::string(4096, '#') + "\n";
    dir.Write("emu.ini", old);
    ::chmod((dir / "emu.ini").c_str(), 0640);
    // Exactly one entry in the directory means no temporary file was left behind.
    const auto onlyEmuIni = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.path()), {}) == 1;
    };

    // The disk fills up while the new file is written.
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // A 1000-byte file size limit; the new content is over 4 KiB (4096 '#' plus the appended
    // defaults), so the write hits it.
    const struct rlimit full = {1000, limit.rlim_max};
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of the signal
    // ending the process; the old handler and the limit are restored right after the save.
    void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool written = WriteSettingsFile(m);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(dir.Read("emu.ini"), old);
    EXPECT_TRUE(onlyEmuIni()) << "the part written is gone";

    // The new file cannot be renamed over the old one.
    EXPECT_NE(WriteFileWhole(dir / "emu.ini", AsBytes("new"), [](const char*, const char*) { return -1; }),
              0);
    // With the injected rename returning -1, WriteFileWhole reports failure; the old file stays
    // unchanged and no temporary file remains.
    EXPECT_EQ(dir.Read("emu.ini"), old);
    EXPECT_TRUE(onlyEmuIni());

    // A save that works keeps the file's permissions and writes through a link to its target.
    std::filesystem::rename(dir / "emu.ini", dir / "real.ini");
    // emu.ini becomes a link to real.ini; the save must write the target and leave emu.ini a link.
    std::filesystem::create_symlink("real.ini", dir / "emu.ini");
    ASSERT_TRUE(WriteSettingsFile(m));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "emu.ini"));
    // The old file lacks every saved key, so the defaults are appended after its unchanged
    // content.
    EXPECT_EQ(dir.Read("real.ini"), old + SavedDefaults);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "real.ini").c_str(), &info), 0);
    // The 0640 mode set earlier survives the replacement of the file.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A directory named emu.ini cannot be read, so the writer fails without replacing it.
TEST_F(SettingsFileTest, AFileThatCannotBeReadIsNotReplaced) {
    std::filesystem::create_directory(dir / "emu.ini");
    EXPECT_FALSE(WriteSettingsFile(m));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "emu.ini"));
}

// A hand-built table: an IntegerList bound to a three-element span and a Hex value, read and
// written without the machine's settings.
TEST_F(SettingsFileTest, ListAndHexFormatsRoundTrip) {
    int32_t list[3] = {0, 0, 0};
    int32_t hex = 0x2F8;
    const SettingEntry table[] = {
        {"Ports", SettingType::IntegerList, std::span<int32_t>(list), true},
        {"Base", SettingType::Hex, &hex, true},
    };
    // Blanks and tabs after a comma are skipped, and the fourth number, with no element left to
    // hold it, is dropped.
    dir.Write("t.ini", "Ports = 1,  -2,\t3, 4\n");
    ASSERT_TRUE(ReadSettingsFile(table, dir.str(), "t.ini", 0));
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], -2);
    EXPECT_EQ(list[2], 3);
    ASSERT_TRUE(WriteSettingsFile(table, dir.str(), "out.ini", {"Ports", "Base"}));
    // Lists are written with ", " between numbers; Hex is written as 0x and four upper-case
    // digits, 0x02F8.
    EXPECT_EQ(dir.Read("out.ini"), "Ports = 1, -2, 3\r\nBase = 0x02F8\r\n");

    // Only list[0] is set; the trailing comma with nothing after it sets no further element.
    dir.Write("t.ini", "Ports = 7,\n");
    ASSERT_TRUE(ReadSettingsFile(table, dir.str(), "t.ini", 0));
    EXPECT_EQ(list[0], 7);
    EXPECT_EQ(list[1], -2) << "elements after the end of the value keep their values";
}

TEST_F(SettingsFileTest, UnwritableFileFails) {
    dir.Write("plain", "x");
    // The start directory is a plain file, so no emu.ini can be created under it.
    m.StartDirectory = dir / "plain"; // a file, so emu.ini cannot be created below it
    EXPECT_FALSE(WriteSettingsFile(m));
}

// With the table overload and only KeyboardMode listed, no other setting line is added to the
// file.
TEST_F(SettingsFileTest, StoringOneSettingLeavesEveryOtherLineAsItWas) {
    // The keyboard toggle writes its own key alone.
    const auto store = [&](int32_t mode) {
        m.settings.KeyboardMode = mode;
        return WriteSettingsFile(SettingsTable(m.settings), dir.str(), "emu.ini", {"KeyboardMode"});
    };
    // The first KeyboardMode line is replaced with CRLF and the second dropped; "last", with no
    // line end, is kept as it is and nothing is appended after it.
    dir.Write("emu.ini", "; mine\nSDslotnum = 1\r\nKeyboardMode = 0\nGameCardSlot=2\nKeyboardMode = 0\nlast");
    ASSERT_TRUE(store(1));
    EXPECT_EQ(dir.Read("emu.ini"), "; mine\nSDslotnum = 1\r\nKeyboardMode = 1\r\nGameCardSlot=2\nlast")
        << "in place of the first line, the later one dropped";
    ASSERT_TRUE(Load(dir.Read("emu.ini")));
    EXPECT_EQ(m.settings.KeyboardMode, 1);

    // "Broken =" followed by a line end is an empty value, not the end of the reading, so the
    // missing key is appended after it.
    dir.Write("emu.ini", "SDslotnum = 1\nBroken =\n");
    ASSERT_TRUE(store(1));
    EXPECT_EQ(dir.Read("emu.ini"), "SDslotnum = 1\nBroken =\nKeyboardMode = 1\r\n")
        << "appended: an empty value with its line end does not stop the reading";
    ASSERT_TRUE(Load(dir.Read("emu.ini")));
    EXPECT_EQ(m.settings.KeyboardMode, 1);

    std::filesystem::remove(dir / "emu.ini");
    // With no file present, the result is that single key line.
    ASSERT_TRUE(store(0));
    EXPECT_EQ(dir.Read("emu.ini"), "KeyboardMode = 0\r\n");

    std::filesystem::remove(dir / "emu.ini");
    // A directory in place of emu.ini cannot be read, so the store fails.
    std::filesystem::create_directory(dir / "emu.ini");
    EXPECT_FALSE(store(0)) << "no regular file";
}

} // namespace
} // namespace vokrel
