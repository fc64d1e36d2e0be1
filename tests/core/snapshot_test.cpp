// Snapshots in process, on our firmware with an SD card and the GameCard: a snapshot put back into
// another machine gives that machine the same state and the same run after it; every kind of
// refusal, hostile values among them, leaves the machine exactly as it was; a snapshot opens no
// card the user did not choose; files are written whole and only over regular files.
#include "cards/sd_interface.h"
#include "core/emulation.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/program_start.h"
#include "core/snapshot.h"
#include "platform/headless/headless_host.h"
#include "support/run_dir_machine.h"
#include "support/snapshot_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <sys/stat.h>

namespace vokrel {
namespace {

using test::TempDir;

struct RunningMachine : test::RunDirMachine {
    using RunDirMachine::RunDirMachine;
    std::vector<uint8_t> Snapshot() {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(MakeSnapshot(m, bytes, error)) << error;
        return bytes;
    }
};

// A machine that has booted and taken a few keys, mid-frame.
std::vector<uint8_t> BusySnapshot(RunningMachine& r) {
    r.Run(1.0);
    for (int code : {int('H'), int('E'), int('L'), int('P'), key::Return}) r.Type(code);
    r.Run(0.0123);
    return r.Snapshot();
}

TEST(Snapshot, PutBackItGivesTheSameMachineAndTheSameRunAfter) {
    RunningMachine a, b;
    const std::vector<uint8_t> saved = BusySnapshot(a);
    b.Run(0.3);
    std::string error;
    ASSERT_TRUE(RestoreSnapshot(b.m, saved, error)) << error;
    EXPECT_EQ(b.Snapshot(), saved) << "every part came back";
    a.Type('K');
    b.Type('K');
    a.Run(0.5);
    b.Run(0.5);
    EXPECT_EQ(a.Snapshot(), b.Snapshot()) << "and the run after it is the same";
}

// The same snapshot as format 1 wrote it: no layout version in the section headers.
std::vector<uint8_t> AsFormat1(const std::vector<uint8_t>& file) {
    const auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    std::vector<uint8_t> old(file.begin(), file.begin() + 8);
    for (uint8_t b : {1, 0, 0, 0}) old.push_back(b);
    for (size_t at = 12; at < file.size(); at += 16 + u32(at + 8)) {
        old.insert(old.end(), file.begin() + long(at), file.begin() + long(at) + 4);      // tag
        old.insert(old.end(), file.begin() + long(at) + 8, file.begin() + long(at) + 16); // length, CRC
        old.insert(old.end(), file.begin() + long(at) + 16, file.begin() + long(at + 16 + u32(at + 8)));
    }
    return old;
}

TEST(Snapshot, AFormat1FileIsPutBackAsItsFormat2Twin) {
    RunningMachine a, b;
    const std::vector<uint8_t> saved = BusySnapshot(a);
    ASSERT_EQ(saved[8], SnapshotFormatVersion);
    b.Run(0.3);
    std::string error;
    ASSERT_TRUE(RestoreSnapshot(b.m, AsFormat1(saved), error)) << error;
    EXPECT_EQ(FirstDifference<GuestState>(a.m, b.m), "");
    EXPECT_EQ(b.Snapshot(), saved) << "and it is saved again in the current format";
}

struct Refusal {
    const char* name;
    // Changes the snapshot's bytes or the machine it goes into.
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string settings; // appended to the receiving machine's emu.ini
    const char* says;     // part of the message
};

void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

void SetU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

const char* const Damaged = "nem Vokrel pillanatkép";

class SnapshotRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(SnapshotRefusal, LeavesTheMachineAsItWas) {
    const Refusal& c = GetParam();
    std::vector<uint8_t> saved;
    {
        RunningMachine source;
        saved = BusySnapshot(source);
    }
    if (c.damage) c.damage(saved);
    RunningMachine target(c.settings);
    target.Run(0.7);
    const std::vector<uint8_t> before = target.Snapshot();
    std::string error;
    EXPECT_FALSE(RestoreSnapshot(target.m, saved, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(target.Snapshot(), before) << "the machine is untouched";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Snapshots, SnapshotRefusal, testing::Values(
    Refusal{"Empty",         [](auto& b) { b.clear(); }, "", Damaged},
    Refusal{"CutInTheHeader",[](auto& b) { b.resize(10); }, "", Damaged},
    Refusal{"CutInASection", [](auto& b) { b.resize(b.size() / 2); }, "", Damaged},
    Refusal{"LastByteGone",  [](auto& b) { b.pop_back(); }, "", Damaged},
    Refusal{"OneBitFlipped", [](auto& b) { b[b.size() / 3] ^= 0x10; }, "", Damaged},
    Refusal{"OtherMagic",    [](auto& b) { b[0] = 'X'; }, "", Damaged},
    Refusal{"VersionZero",   [](auto& b) { SetU32(b, 8, 0); }, "", Damaged},
    Refusal{"NewerVersion",  [](auto& b) { SetU32(b, 8, SnapshotFormatVersion + 1); }, "", "újabb változatával"},
    Refusal{"NewerCrtcLayout", [](auto& b) {
        const std::span<uint8_t> crtc = test::SnapshotSection(b, "CRTC");
        SetU32(b, size_t(crtc.data() - b.data()) - 12, 2); }, "", "CRTC 2. formátum"},
    Refusal{"SectionTwice",  [](auto& b) {
        // The configuration section again at the end, whole and with its CRC.
        const std::span<uint8_t> conf = test::SnapshotSection(b, "CONF");
        const long end = conf.data() + conf.size() - b.data();
        b.insert(b.end(), b.begin() + 12, b.begin() + end); }, "", Damaged},
    Refusal{"OtherGameCardSlot", nullptr, "GameCardSlot = 3\n", "GameCardSlot = 2 (most 3)"},
    Refusal{"NoSdInterface",     nullptr, "SDslotnum = -1\n", "SDslotnum = 1 (most nincs)"},
    Refusal{"SpectrumCard",      nullptr, "SpectrumEmu = TRUE\n", "SpectrumEmu = FALSE (most TRUE)"},
    Refusal{"OtherExtensionRom", nullptr, "ExtROMfile = vokrel-sys-low.rom\n", "ExtROMfile (vokrel-ext.rom)"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });
// clang-format on

struct Hostile {
    const char* name;
    std::function<void(Machine&)> set; // a value the machine could never be in, set before saving
    std::function<void(std::vector<uint8_t>&)> edit; // or the saved bytes edited
};

void PrintTo(const Hostile& h, std::ostream* out) {
    *out << h.name;
}

class SnapshotHostileValue : public testing::TestWithParam<Hostile> {};

TEST_P(SnapshotHostileValue, IsRefusedAndTheMachineRunsOnUntouched) {
    const Hostile& c = GetParam();
    std::vector<uint8_t> saved;
    {
        RunningMachine source;
        source.Run(1.0);
        if (c.set) c.set(source.m);
        saved = source.Snapshot();
    }
    if (c.edit) c.edit(saved);
    RunningMachine target;
    target.Run(0.7);
    const std::vector<uint8_t> before = target.Snapshot();
    std::string error;
    EXPECT_FALSE(RestoreSnapshot(target.m, saved, error));
    EXPECT_NE(error.find(Damaged), std::string::npos) << error;
    EXPECT_EQ(target.Snapshot(), before) << "the machine is untouched";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Snapshots, SnapshotHostileValue, testing::Values(
    Hostile{"SdDataPointerInAFourthRegion", nullptr, [](auto& b) {
        // The last card's data pointer: its region byte, then its offset (u32).
        test::EditSnapshotSection(b, "SDIF", [](std::span<uint8_t> p) { p[p.size() - 5] = 4; }); }},
    Hostile{"CrtcLineEndMostNegative", [](Machine& m) {
        m.crtc.LineVisible = true;
        m.crtc.FbLineEnd = INT32_MIN; }, nullptr},
    Hostile{"CrtcLineEndPastTheFrame", [](Machine& m) { m.crtc.FbLineEnd = INT32_MAX; }, nullptr},
    Hostile{"CrtcStartAddressPast14Bits", [](Machine& m) { m.crtc.StartAddress = INT32_MAX; }, nullptr},
    Hostile{"CrtcCharacterPastTheLine", [](Machine& m) {
        m.crtc.Stage = StageCharacter;
        m.crtc.HTotal = 10;
        m.crtc.CharCount = 20; }, nullptr},
    Hostile{"PaletteRegisterOf255", [](Machine& m) { m.PaletteRegisters[1] = 255; }, nullptr},
    Hostile{"FrameBufferByteOf16", [](Machine& m) { (*m.display.FrameBuffer)[12345] = 16; }, nullptr},
    Hostile{"GuestTimeNear2To64", [](Machine& m) {
        m.TotalTStates = m.DevicesAt = m.MouseAt = UINT64_MAX - 1000; }, nullptr},
    Hostile{"ToneCounterPastItsReload", [](Machine& m) { m.sound.ToneCounter = ToneCounterLimit + 1; }, nullptr},
    Hostile{"RefreshRegisterOf8Bits", [](Machine& m) { m.cpu.R = 0x80; }, nullptr},
    Hostile{"BreakpointMemoryPastTheList", [](Machine& m) { m.debugger.BreakpointMemory = PageIdCount; }, nullptr}),
    [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Snapshot, ACardImageThatChangedSizeIsRefused) {
    RunningMachine source;
    const std::vector<uint8_t> saved = BusySnapshot(source);
    RunningMachine target;
    // The receiving machine's card is the one the snapshot names (its emu.ini names it the same),
    // but now a sector longer.
    std::filesystem::resize_file(target.dir.path() / "vokrel-demo.img",
                                 std::filesystem::file_size(target.dir.path() / "vokrel-demo.img") + 512);
    const std::vector<uint8_t> before = target.Snapshot();
    std::string error;
    EXPECT_FALSE(RestoreSnapshot(target.m, saved, error));
    EXPECT_NE(error.find("vokrel-demo.img"), std::string::npos) << error;
    EXPECT_EQ(target.Snapshot(), before);
}

TEST(Snapshot, ACardTheUserDidNotChooseIsNotOpenedAndItsSocketIsLeftEmpty) {
    // Made where the settings name other.img, restored where they name the demo card: the
    // snapshot's card is a file of the right size, but nobody chose it there.
    RunningMachine source("SDImage0 = other.img\n");
    ASSERT_EQ(source.m.sd.cards[0].sourcePath, "other.img");
    const std::vector<uint8_t> saved = BusySnapshot(source);
    RunningMachine target;
    const std::string other = target.dir.Read("other.img");
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(RestoreSnapshot(target.m, saved, error, &notes)) << error;
    EXPECT_EQ(notes, std::vector<std::string>{
                         "SD0 üres maradt: a pillanatkép kártyája (other.img) nem a beállított kártya."});
    EXPECT_FALSE(target.m.sd.cards[0].attached);
    EXPECT_TRUE(target.m.sd.status & SdStatusSocket0Empty) << "the guest sees the socket empty";
    target.Run(1.0);
    EXPECT_EQ(target.dir.Read("other.img"), other);

    // The same snapshot where the settings name that card is put back whole.
    RunningMachine chooser("SDImage0 = other.img\n");
    ASSERT_TRUE(RestoreSnapshot(chooser.m, saved, error, &notes)) << error;
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(chooser.Snapshot(), saved);
}

TEST(Snapshot, ACardInTheSocketWhenThisMachineSavedComesBackAfterTheSocketChanged) {
    RunningMachine r;
    const std::vector<uint8_t> saved = BusySnapshot(r);
    // The user puts another card in, in the settings too.
    r.m.settings.SDImage0 = "other.img";
    SdSocketsApply(r.m, {"other.img", ""}, {SdSocketImage, SdSocketEmpty}, 1);
    r.Run(0.2);
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(RestoreSnapshot(r.m, saved, error, &notes)) << error;
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(r.m.sd.cards[0].sourcePath, "vokrel-demo.img");
    EXPECT_EQ(r.Snapshot(), saved);
}
TEST(Snapshot, AMachineWithARealSdBoardIsNeitherSavedNorRestored) {
    RunningMachine source;
    const std::vector<uint8_t> saved = BusySnapshot(source);
    RunningMachine r("SDLPT = TRUE\n");
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(MakeSnapshot(r.m, bytes, error));
    EXPECT_NE(error.find("párhuzamos portra"), std::string::npos);
    const uint16_t pc = r.m.cpu.PC;
    EXPECT_FALSE(RestoreSnapshot(r.m, saved, error));
    EXPECT_NE(error.find("párhuzamos portra"), std::string::npos);
    EXPECT_EQ(r.m.cpu.PC, pc);
}

TEST(Snapshot, FilesAreWrittenWholeAndReadBack) {
    RunningMachine r;
    const std::vector<uint8_t> saved = BusySnapshot(r);
    std::string error;
    ASSERT_TRUE(SaveSnapshot(r.m, r.dir / SnapshotFileName, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(r.dir / (std::string(SnapshotFileName) + ".part")));
    r.Run(0.4);
    ASSERT_TRUE(LoadSnapshot(r.m, r.dir / SnapshotFileName, error)) << error;
    EXPECT_EQ(r.Snapshot(), saved);
    EXPECT_FALSE(SaveSnapshot(r.m, r.dir / "no-such-folder/x.snap", error));
    EXPECT_NE(error.find("nem lehet elmenteni"), std::string::npos);
    EXPECT_FALSE(LoadSnapshot(r.m, r.dir.str(), error)) << "a directory is no snapshot";
    EXPECT_NE(error.find("nem lehet megnyitni"), std::string::npos);
}

TEST(Snapshot, ASaveReplacesOnlyARegularFileAndClearsWhatACutShortSaveLeft) {
    RunningMachine r;
    r.Run(0.5);
    // A save killed before its rename left its part behind, here as a link to a file of the user.
    r.dir.Write("mine.txt", "mine");
    std::filesystem::create_symlink(r.dir / "mine.txt", r.dir / "kept.snap.part");
    std::string error;
    ASSERT_TRUE(SaveSnapshot(r.m, r.dir / "kept.snap", error)) << error;
    EXPECT_FALSE(std::filesystem::exists(r.dir / "kept.snap.part"));
    EXPECT_EQ(r.dir.Read("mine.txt"), "mine");
    EXPECT_TRUE(SaveSnapshot(r.m, r.dir / "kept.snap", error)) << "over an earlier snapshot: " << error;

    // A target that is there and is no regular file is left as it is.
    std::filesystem::create_symlink(r.dir / "mine.txt", r.dir / "link.snap");
    ASSERT_EQ(::mkfifo((r.dir / "fifo.snap").c_str(), 0644), 0);
    std::filesystem::create_directory(r.dir / "folder.snap");
    for (const std::string& target : {r.dir / "link.snap", r.dir / "fifo.snap", r.dir / "folder.snap"}) {
        const auto type = std::filesystem::symlink_status(target).type();
        EXPECT_FALSE(SaveSnapshot(r.m, target, error)) << target;
        EXPECT_NE(error.find("nem lehet elmenteni"), std::string::npos) << error;
        EXPECT_EQ(std::filesystem::symlink_status(target).type(), type) << target;
        EXPECT_FALSE(std::filesystem::exists(target + ".part")) << target;
    }
    EXPECT_EQ(r.dir.Read("mine.txt"), "mine");
}

} // namespace
} // namespace vokrel
