// Snapshots in process, on our firmware with an SD card and the GameCard: a snapshot put back into
// another machine gives that machine the same state and the same run after it; every kind of
// refusal leaves the machine exactly as it was.
#include "core/emulation.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/program_start.h"
#include "core/snapshot.h"
#include "platform/headless/headless_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace vokrel {
namespace {

using test::TempDir;

// A machine started on a copy of the ready-made run directory, `settings` appended to its emu.ini.
struct RunningMachine {
    TempDir dir;
    HeadlessHost host{false};
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    Machine& m = *machine;

    explicit RunningMachine(const std::string& settings = "") {
        for (const auto& entry : std::filesystem::directory_iterator(VOKREL_RUN_DIR))
            std::filesystem::copy(entry.path(), dir.path() / entry.path().filename());
        if (!settings.empty()) std::ofstream(dir / "emu.ini", std::ios::app) << settings;
        m.platform.host = &host;
        m.Pacing = false;
        StartMachine(m, dir.str());
    }
    ~RunningMachine() { EmulationStop(m); }

    void Run(double seconds) { RunUntil(m, m.TotalTStates + uint64_t(seconds * TStatesPerSecond)); }
    void Type(int key) {
        KeyboardEvent(m, key, 0, KeyMessage::KeyDown);
        Run(0.1);
        KeyboardEvent(m, key, 0, KeyMessage::KeyUp);
        Run(0.1);
    }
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
    Refusal{"SectionTwice",  [](auto& b) {
        // The configuration section again at the end, whole and with its CRC.
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= uint32_t(b[16 + size_t(i)]) << (8 * i);
        b.insert(b.end(), b.begin() + 12, b.begin() + 24 + long(length)); }, "", Damaged},
    Refusal{"OtherGameCardSlot", nullptr, "GameCardSlot = 3\n", "GameCardSlot = 2 (most 3)"},
    Refusal{"NoSdInterface",     nullptr, "SDslotnum = -1\n", "SDslotnum = 1 (most nincs)"},
    Refusal{"SpectrumCard",      nullptr, "SpectrumEmu = TRUE\n", "SpectrumEmu = FALSE (most TRUE)"},
    Refusal{"OtherExtensionRom", nullptr, "ExtROMfile = vokrel-sys-low.rom\n", "ExtROMfile (vokrel-ext.rom)"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });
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

} // namespace
} // namespace vokrel
