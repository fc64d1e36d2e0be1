// Settings changed while the machine runs: what is refused before anything changes, which keys a
// change really changes, and what taking the changes does to the machine (one reset where one is
// needed, the parallel-port bridge, the SD interface's gamer bit, the title's note).
#include "cards/sd_interface.h"
#include "core/machine.h"
#include "core/settings_change.h"
#include "platform/headless/headless_host.h"
#include "platform/parallel_port.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

// One row of the refusal table: the changes proposed against the fixed starting settings, the
// message SettingsProblem must return (empty when the change is taken) and the key it must report
// through its out parameter.
struct ProblemCase {
    const char* name;
    SettingChanges changes;
    std::string problem; // empty: taken
    std::string key;     // the key it is about
};

// The SD interface starts in slot 1 and the GameCard in slot 2, so a clash comes only from a
// change that puts both in one slot; the swap row is taken, which shows the check looks at the
// settings as they would be after all the changes, not at each key alone.
TEST(SettingsProblemTest, RefusesWhatCannotBe) {
    Settings s;
    s.SDslotnum = 1;
    s.GameCardSlot = 2;
    // 64 bytes is one past the 63-byte limit; the row using substr(1) has 63 bytes and is taken.
    const std::string longName(64, 'n');
    // Whichever of the two keys moves, the clash is reported against GameCardSlot, as the table
    // rows expect.
    const std::string clash = "Az SD illesztő és a GameCard nem lehet egy slot-ban!";
    // The expected message embeds the value exactly as given, so "12345" (five digits) and "0x" (a
    // prefix with no digits) each get their own text.
    const auto badPort = [](const std::string& v) {
        return "Hibás portcím: " + v + "\n(egy legfeljebb négyjegyű hexadecimális szám kell)";
    };
    const ProblemCase cases[] = {
        {"nothing changed", {}, "", ""},
        {"the GameCard moved to a free slot", {{"GameCardSlot", "3"}}, "", ""},
        {"the GameCard moved into the SD interface's slot", {{"GameCardSlot", "1"}}, clash, "GameCardSlot"},
        {"the SD interface moved into the GameCard's slot", {{"SDslotnum", "2"}}, clash, "GameCardSlot"},
        {"both swapped at once", {{"SDslotnum", "2"}, {"GameCardSlot", "1"}}, "", ""},
        {"both taken out", {{"SDslotnum", "-1"}, {"GameCardSlot", "-1"}}, "", ""},
        {"a file name of 63 bytes", {{"CartROMfile", longName.substr(1)}}, "", ""},
        {"a file name of 64 bytes",
         {{"CartROMfile", longName}},
         "Túl hosszú fájlnév (legfeljebb 63 bájt):\n" + longName,
         "CartROMfile"},
        {"a port address with its prefix", {{"LPT_BaseAddr", "0x3BC"}}, "", ""},
        {"a port address without it", {{"LPT_BaseAddr", "278"}}, "", ""},
        {"five digits", {{"LPT_BaseAddr", "12345"}}, badPort("12345"), "LPT_BaseAddr"},
        {"no digits", {{"LPT_BaseAddr", "0x"}}, badPort("0x"), "LPT_BaseAddr"},
        {"an unknown key is no problem", {{"NoSuchKey", "1"}}, "", ""},
    };
    // key starts as "stale" so the test sees that SettingsProblem always writes it, setting it to
    // empty when there is no problem.
    for (const ProblemCase& c : cases) {
        std::string key = "stale";
        EXPECT_EQ(SettingsProblem(s, c.changes, key), c.problem) << c.name;
        EXPECT_EQ(key, c.key) << c.name;
    }
}

// ChangedKeys reads each value the way its setting is typed before comparing: "278" is hex 0x278,
// which equals what LPT_BaseAddr holds, and "TRUE" matches GameCardMode's default. "0x378" differs
// from 0x278, "yes" is not TRUE and so differs, and an unknown key is never reported. The expected
// keys are in alphabetical order, not the order given.
TEST(ChangedKeysTest, ComparesValuesAsTheSettingHoldsThem) {
    Settings s;
    s.LPT_BaseAddr = 0x278;
    s.GameCardSlot = 2;
    EXPECT_EQ(ChangedKeys(s, {{"LPT_BaseAddr", "278"}, {"GameCardSlot", "2"}, {"GameCardMode", "TRUE"}}),
              SettingKeys{});
    EXPECT_EQ(ChangedKeys(s, {{"LPT_BaseAddr", "0x378"}, {"GameCardMode", "yes"}, {"NoSuchKey", "1"}}),
              (SettingKeys{"GameCardMode", "LPT_BaseAddr"}));
}

// A host that keeps the title notes too.
struct NotingHost : HeadlessHost {
    NotingHost() : HeadlessHost(false) {}
    // Keeps every status text so the tests can check which title note ApplySettings showed, and
    // that none is shown when nothing changes.
    void ShowStatus(std::string_view text) override { notes.emplace_back(text); }
    std::vector<std::string> notes;
};

// A parallel port that discards writes and reads 0xFF, enough for the SD interface's bridge to be
// attached without real hardware.
struct SilentPort : ParallelPort {
    void WriteData(uint8_t) override {}
    void WriteControl(uint8_t) override {}
    uint8_t ReadData() override { return 0xFF; }
};

// Fixture: a machine whose start directory holds 16-byte dummy files under the ROM names the
// settings use, wired to the noting host and the silent port.
class ApplySettingsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    NotingHost host;
    SilentPort port;
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;

    ApplySettingsTest() {
        for (const char* rom : {"rom12_1.bin", "rom12_2.bin", "rom12_3.bin", "sd.rom", "game.rom"})
            dir.Write(rom, std::string(16, '\0'));
        m.settings.SDiomemROM = "sd.rom";
        m.settings.GameCardROM = "game.rom";
        m.platform.host = &host;
        m.platform.parallelPort = &port;
        m.StartDirectory = dir.str();
        // A nonzero PC marks the machine as running; WasReset reads a PC of 0 as proof that
        // ApplySettings reset it.
        m.cpu.PC = 0x1234;
    }
    bool WasReset() const { return m.cpu.PC == 0; }
};

TEST_F(ApplySettingsTest, ChangesThatNeedAResetGetOneAndTheModeBitsNone) {
    // Slot moves and a ROM file change need a reset, so ApplySettings returns true. missing.rom
    // does not exist, so the reset reports it in a single message box whose caption is its full
    // path under the start directory.
    EXPECT_TRUE(ApplySettings(m, {{"GameCardSlot", "3"}, {"SDslotnum", "0"}, {"ExtROMfile", "missing.rom"}}));
    EXPECT_TRUE(WasReset());
    EXPECT_EQ(m.settings.GameCardSlot, 3);
    EXPECT_EQ(m.settings.SDslotnum, 0);
    ASSERT_EQ(host.Messages().size(), 1u) << "one reset, one box for the image it cannot read";
    EXPECT_EQ(host.Messages()[0].caption, dir / "missing.rom");
    // The note shown after a reset differs from the one shown for changes taken without a reset.
    EXPECT_EQ(host.notes, std::vector<std::string>{"Beállítások alkalmazva, újraindítva"});

    // The marker is restored and the notes cleared so the second call is judged on its own.
    m.cpu.PC = 0x1234;
    host.notes.clear();
    // The mode bits take effect without a reset: ApplySettings returns false and leaves PC alone,
    // yet the setting changes and a note is shown.
    EXPECT_FALSE(ApplySettings(m, {{"GameCardMode", "FALSE"}, {"GamerMode", "TRUE"}}));
    EXPECT_FALSE(WasReset());
    EXPECT_FALSE(m.settings.GameCardMode);
    EXPECT_EQ(host.notes, std::vector<std::string>{"Beállítások alkalmazva"});
}

TEST_F(ApplySettingsTest, ValuesAsTheyStandChangeNothing) {
    // Each value matches what the machine already holds, and the key is unknown, so nothing is
    // applied: no reset, no note.
    EXPECT_FALSE(ApplySettings(m, {{"GameCardSlot", "-1"}, {"LPT_BaseAddr", "378"}, {"NoSuchKey", "1"}}));
    EXPECT_FALSE(WasReset());
    EXPECT_TRUE(host.notes.empty());
}

TEST_F(ApplySettingsTest, TheGamerBitOfTheSdStatusFollowsAtOnce) {
    // GamerMode sets or clears only SdStatusNotGamer, without a reset; SdStatusNoCard keeps its
    // value both times.
    m.sd.status = SdStatusNoCard | SdStatusNotGamer;
    ApplySettings(m, {{"GamerMode", "TRUE"}});
    EXPECT_EQ(m.sd.status, SdStatusNoCard);
    ApplySettings(m, {{"GamerMode", "FALSE"}});
    EXPECT_EQ(m.sd.status, SdStatusNoCard | SdStatusNotGamer);
}

TEST_F(ApplySettingsTest, TheBridgeToTheParallelPortComesAndGoesWithItsSettings) {
    // The bridge starts detached. SDLPT TRUE points the SD interface's lpt at the platform's port,
    // FALSE detaches it again, and neither step shows a message box.
    ASSERT_EQ(m.sd.lpt.port, nullptr);
    ApplySettings(m, {{"SDLPT", "TRUE"}});
    EXPECT_EQ(m.sd.lpt.port, &port);
    ApplySettings(m, {{"SDLPT", "FALSE"}});
    EXPECT_EQ(m.sd.lpt.port, nullptr);
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(ApplySettingsTest, TheSocketSettingsAreNeverTouched) {
    // ApplySettings ignores the image and state of the SD sockets: both keep their values.
    m.settings.SDImage0 = "card.img";
    ApplySettings(m, {{"SDImage0", "other.img"}, {"SDState0", "3"}});
    EXPECT_EQ(m.settings.SDImage0, "card.img");
    EXPECT_EQ(m.settings.SDState0, 0);
}

} // namespace
} // namespace vokrel
