// Snapshots of machines caught in the middle of something: a multiple-block SD read and write, a
// PS/2 byte on the wire with the host cursor moving, a tone with its interrupt pending, the
// GameCard's chip playing noise, Spectrum mode, a halted CPU, a frame half drawn. Put back into
// another machine, the guest state is equal field by field, and the run after it is the same run
// byte for byte: guest state, frames presented and sound handed over.
#include "cards/game_card.h"
#include "cards/mouse.h"
#include "cards/sd_card.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "core/snapshot.h"
#include "platform/headless/headless_host.h"
#include "sound/fake_audio.h"
#include "support/recording_sinks.h"
#include "support/run_dir_machine.h"
#include "support/temp_dir.h"
#include "video/display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace vokrel {
namespace {

// A machine without firmware: the program in RAM at 0000h (video RAM at 8000h) or in the system
// ROM, the GameCard in slot 2, the Spectrum card when asked for (running the same program).
struct Bench {
    test::TempDir dir;
    HeadlessHost host{false};
    FakeAudio audio;
    test::FrameLog frames;
    test::MovingPointer pointer;
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;

    Bench(const std::vector<uint8_t>& program, bool inRom, bool spectrum) {
        m.platform.host = &host;
        m.platform.audio = &audio;
        m.platform.frames = &frames;
        m.platform.pointer = &pointer;
        frames.m = &m;
        m.StartDirectory = dir.str();
        m.Pacing = false;
        m.EmulationRunning = true;
        m.settings.GameCardSlot = 2;
        m.settings.SpectrumEmu = spectrum;
        if (spectrum) std::copy(program.begin(), program.end(), m.SpectrumRom.begin());
        VideoInit(m);
        Sound_Create(m);
        GameCardCreate(m);
        MouseReset(m);
        m.PortInputs[0x59] = 0xFF;
        m.PortLatches[2] = inRom ? 0x00 : 0x90;
        m.cpu.SP = 0x7000;
        std::copy(program.begin(), program.end(), inRom ? m.SysRom.begin() : m.MainRam.begin());
    }
    ~Bench() { SoundClose(m); }
};

std::vector<uint8_t> Out(uint8_t port, uint8_t value) {
    return {0x3E, value, 0xD3, port};
}

std::vector<uint8_t> Program(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> code;
    for (const auto& part : parts) code.insert(code.end(), part.begin(), part.end());
    return code;
}

// The raster generator programmed for the standard picture.
std::vector<uint8_t> StandardPicture() {
    std::vector<uint8_t> code;
    const uint8_t table[][2] = {{0, 99}, {1, 64}, {2, 75}, {4, 77}, {5, 0},  {6, 64},
                                {7, 67}, {9, 3},  {12, 0}, {13, 0}, {10, 0}, {11, 3}};
    for (const auto& r : table) {
        for (auto b : Out(0x70, r[0])) code.push_back(b);
        for (auto b : Out(0x71, r[1])) code.push_back(b);
    }
    return code;
}

const std::vector<uint8_t> Forever = {0x18, 0xFE}; // JR $

struct Busy {
    const char* name;
    std::function<std::vector<uint8_t>()> program;
    bool inRom = false;
    bool spectrum = false;
    // Whether the machine is in the state the case is about, checked after every instruction
    // from guest time `after` on.
    std::function<bool(const Machine&)> there;
    uint64_t after = 0;
};

void PrintTo(const Busy& b, std::ostream* out) {
    *out << b.name;
}

class BusySnapshot : public testing::TestWithParam<Busy> {};

TEST_P(BusySnapshot, PutBackIsEqualFieldByFieldAndRunsOnTheSame) {
    const Busy& c = GetParam();
    const std::vector<uint8_t> program = c.program();
    Bench source(program, c.inRom, c.spectrum);
    while (source.m.TotalTStates < c.after || !c.there(source.m)) {
        ASSERT_LT(source.m.TotalTStates, uint64_t(TStatesPerSecond) * 3) << "never got there";
        EmulationPass(source.m);
    }
    std::vector<uint8_t> saved;
    std::string error;
    ASSERT_TRUE(MakeSnapshot(source.m, saved, error)) << error;
    ASSERT_TRUE(c.there(source.m)) << "saving left the machine as it was";

    Bench target(program, c.inRom, c.spectrum);
    RunUntil(target.m, TStatesPerSecond / 10);
    ASSERT_TRUE(RestoreSnapshot(target.m, saved, error)) << error;
    EXPECT_EQ(FirstDifference<GuestState>(source.m, target.m), "");

    // The run after it: the same machine at the same moments, the same frames and samples.
    const size_t frames = source.frames.frames.size();
    const size_t samples = source.audio.stream.size();
    target.frames.frames.clear();
    target.audio.stream.clear();
    for (int stretch = 0; stretch < 8; ++stretch) {
        const uint64_t until = source.m.TotalTStates + TStatesPerSecond / 16;
        RunUntil(source.m, until);
        RunUntil(target.m, until);
        ASSERT_EQ(FirstDifference<GuestState>(source.m, target.m), "") << "after stretch " << stretch;
    }
    const std::vector<std::pair<uint64_t, uint64_t>> after(source.frames.frames.begin() + long(frames),
                                                           source.frames.frames.end());
    EXPECT_EQ(target.frames.frames, after);
    const std::vector<uint8_t> sound(source.audio.stream.begin() + long(samples), source.audio.stream.end());
    // The buffer being filled at the snapshot came along: what the target hands over from then on
    // is what the source handed over after that moment.
    EXPECT_EQ(target.audio.stream, sound);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(States, BusySnapshot, testing::Values(
    Busy{"ToneWithItsInterruptPending",
         [] { return Program({{0xF3}, Out(0x04, 0x20), Out(0x05, 0x21), Out(0x06, 0x0F), Forever}); },
         false, false, [](const Machine& m) { return m.InterruptPending && (m.sound.TonePhase & 8); }},
    Busy{"GameCardChipPlayingNoise",
         [] { return Program({{0xF3}, Out(0x3F, 0x0F), Out(0x30, 0xE5), Out(0x30, 0xF0), Out(0x30, 0x9F),
                              Forever}); },
         false, false, [](const Machine& m) {
             return m.gameCard.soundEnabled && m.gameCard.chip.lfsr != NoiseSeed && m.gameCard.chip.noiseToggle;
         }, TStatesPerSecond / 20},
    Busy{"SpectrumMode",
         [] { return Program({{0xF3}, Out(0xF0, 0), Forever}); },
         false, true, [](const Machine& m) { return m.SpectrumActive; }, TStatesPerSecond / 7},
    Busy{"Halted",
         [] { return Program({{0xF3}, Out(0x04, 0x80), Out(0x05, 0x03), Out(0x06, 0x0C), {0x76}}); },
         false, false, [](const Machine& m) { return (m.cpu.IFF & HaltBit) != 0; }, TStatesPerSecond / 9},
    Busy{"HalfDrawnFrame",
         [] {
             auto code = StandardPicture();
             for (auto b : Program({Out(0x00, 0x05), Out(0x60, 0x0A), Forever})) code.push_back(b);
             return code;
         },
         false, false, [](const Machine& m) {
             return m.crtc.LineVisible && m.crtc.FbOffset > FrameBufferSize / 2 &&
                    m.crtc.FbOffset < m.crtc.FbLineEnd - 64;
         }, TStatesPerSecond / 5},
    Busy{"MidPs2ByteWithTheMouseMoving",
         [] {
             std::ifstream file(std::string(VOKREL_GUEST_DIR) + "/mouse_poll.bin", std::ios::binary);
             return std::vector<uint8_t>{std::istreambuf_iterator<char>(file), {}};
         },
         true, false, [](const Machine& m) {
             return m.mouse.lineState != LineIdle && m.mouse.bitCount >= 3 && m.mouse.bitCount <= 7 &&
                    m.mouse.cursorValid;
         }}),
    [](const testing::TestParamInfo<Busy>& info) { return std::string(info.param.name); });
// clang-format on

// --- SD transfers in the middle of a block ---------------------------------------------------

// Our firmware with its demo card in the SD interface's socket 0, idle at its prompt.
struct FirmwareMachine : test::RunDirMachine {
    FirmwareMachine() { Run(1.0); }
};

// The SPI traffic of a driver, byte by byte, straight to the card as the board passes it on.
uint8_t Spi(SdCard& card, uint8_t b) {
    card.selected = true;
    SdCardExchange(card, b);
    return card.reply;
}

uint8_t Command(SdCard& card, uint8_t command, uint32_t argument) {
    for (uint8_t b : {uint8_t(0x40 | command), uint8_t(argument >> 24), uint8_t(argument >> 16),
                      uint8_t(argument >> 8), uint8_t(argument), uint8_t(0x95)})
        Spi(card, b);
    uint8_t r1 = 0xFF;
    for (int i = 0; i < 16 && r1 == 0xFF; ++i) r1 = Spi(card, 0xFF);
    return r1;
}

struct Transfer {
    const char* name;
    // Leaves card 0 in the middle of its transfer, and gives the bytes a driver sends on.
    std::function<std::vector<uint8_t>(SdCard&)> start;
};

void PrintTo(const Transfer& t, std::ostream* out) {
    *out << t.name;
}

class BusySdSnapshot : public testing::TestWithParam<Transfer> {};

TEST_P(BusySdSnapshot, MidTransferPutBackGoesOnWithTheSameBytes) {
    FirmwareMachine source;
    SdCard& card = source.m.sd.cards[0];
    ASSERT_TRUE(card.attached);
    ASSERT_EQ(Command(card, 0, 0), 0x01);
    ASSERT_EQ(Command(card, 55, 0), 0x01);
    ASSERT_EQ(Command(card, 41, 0), 0x00);
    const std::vector<uint8_t> onwards = GetParam().start(card);
    ASSERT_TRUE(card.multiBlock);
    ASSERT_GT(card.counter, 0) << "in the middle of a block";

    std::vector<uint8_t> saved;
    std::string error;
    ASSERT_TRUE(MakeSnapshot(source.m, saved, error)) << error;
    FirmwareMachine target;
    ASSERT_TRUE(RestoreSnapshot(target.m, saved, error)) << error;
    EXPECT_EQ(FirstDifference<GuestState>(source.m, target.m), "");

    // The driver goes on on both: the same answers, byte for byte, into the next block and past it.
    std::vector<uint8_t> a, b;
    for (uint8_t byte : onwards) {
        a.push_back(Spi(source.m.sd.cards[0], byte));
        b.push_back(Spi(target.m.sd.cards[0], byte));
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(FirstDifference<GuestState>(source.m, target.m), "");
    RunUntil(source.m, source.m.TotalTStates + TStatesPerSecond / 4);
    RunUntil(target.m, source.m.TotalTStates);
    EXPECT_EQ(FirstDifference<GuestState>(source.m, target.m), "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Transfers, BusySdSnapshot, testing::Values(
    Transfer{"MultipleBlockRead", [](SdCard& card) {
        // From a byte address inside sector 2: the read goes on from that offset in each sector.
        EXPECT_EQ(Command(card, 18, 2 * 512 + 100), 0x00);
        for (int i = 0; i < 300; ++i) Spi(card, 0xFF);
        return std::vector<uint8_t>(1400, 0xFF);
    }},
    Transfer{"MultipleBlockWrite", [](SdCard& card) {
        EXPECT_EQ(Command(card, 25, 40 * 512), 0x00);
        Spi(card, 0xFF);
        Spi(card, SdStartMultiWriteToken);
        for (int i = 0; i < 200; ++i) Spi(card, uint8_t(i * 7));
        std::vector<uint8_t> onwards;
        for (int i = 200; i < 512; ++i) onwards.push_back(uint8_t(i * 7));
        onwards.insert(onwards.end(), 4, 0xFF);
        onwards.push_back(SdStartMultiWriteToken);
        for (int i = 0; i < 512; ++i) onwards.push_back(uint8_t(i ^ 0x5A));
        for (int b : {0xFF, 0xFF, 0xFF, 0xFF, int(SdStopTranToken), 0xFF, 0xFF, 0xFF}) onwards.push_back(uint8_t(b));
        return onwards;
    }}),
    [](const testing::TestParamInfo<Transfer>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
} // namespace vokrel
