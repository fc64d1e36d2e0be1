// The loop that leaves the raster generator, the sound, the mouse and the GameCard's chip behind
// until something can tell (RunUntil, EmulationPass) against the straightforward one that runs
// them after every instruction (EmulationPassPerInstruction): the same CPU, memory, ports,
// interrupt line, device state, frames presented, pacing and samples handed over, over random guest
// programs that program the CRT controller, play tones with their interrupt, rewrite video RAM,
// the palette, border and mode, halt, drive the GameCard's chip and PS/2 lines, switch the
// Spectrum card's mode and write its screen and run instructions of no T-states, and over the PS/2
// polling guest with a moving host cursor.
#include "cards/game_card.h"
#include "cards/mouse.h"
#include "core/device_time.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "core/ports.h"
#include "sound/fake_audio.h"
#include "support/fake_host.h"
#include "support/recording_sinks.h"
#include "support/temp_dir.h"
#include "video/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace vokrel {
namespace {

// A clock that moves only when the pacing sleeps, and the guest time of every reading of it: the
// moments the loop paced itself.
class PacingLog : public test::FakeClockHost {
public:
    std::vector<uint64_t> readings;
    const Machine* m = nullptr;
    int64_t CounterNow() override {
        readings.push_back(m->TotalTStates);
        return FakeClockHost::CounterNow();
    }
};

struct Side {
    test::TempDir dir;
    PacingLog host;
    FakeAudio audio;
    test::FrameLog frames;
    test::MovingPointer pointer;
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;

    // The program goes into RAM at 0000h (with video RAM at 8000h), or into the system ROM. With
    // the Spectrum card it is the Spectrum ROM as well, so that the guest runs on in either mode.
    Side(const std::vector<uint8_t>& program, bool inRom = false, bool spectrum = false) {
        m.platform.host = &host;
        m.platform.audio = &audio;
        m.platform.frames = &frames;
        m.platform.pointer = &pointer;
        frames.m = &m;
        host.m = &m;
        m.StartDirectory = dir.str();
        m.CounterFrequency = host.CounterFrequency();
        m.EmulationRunning = true;
        m.settings.GameCardSlot = 2;
        m.settings.SpectrumEmu = spectrum;
        if (spectrum) std::copy(program.begin(), program.end(), m.SpectrumRom.begin());
        VideoInit(m);
        Sound_Create(m);
        GameCardCreate(m);
        MouseReset(m);
        m.PortInputs[0x59] = 0xFF;
        m.PortLatches[2] = inRom ? 0x00 : 0x90; // RAM_U0, RAM_U1, video RAM at 8000h, RAM_U3
        m.cpu.SP = 0x7000;
        std::copy(program.begin(), program.end(), inRom ? m.SysRom.begin() : m.MainRam.begin());
    }
    ~Side() { SoundClose(m); }
};

// The guest states field by field, then the pacing figures and the samples of the buffer being
// filled, which belong to the runtime.
std::string Compare(const Machine& a, const Machine& b) {
    std::string diff = FirstDifference<GuestState>(a, b);
    if (!diff.empty()) return diff;
    std::ostringstream s;
    if (a.PacingError != b.PacingError || a.GuestTime.load() != b.GuestTime.load()) s << "pacing ";
    const SoundState& t = a.sound;
    const SoundState& u = b.sound;
    if (t.BufferIndex != u.BufferIndex ||
        t.SoundBuffers[size_t(t.BufferIndex)].data != u.SoundBuffers[size_t(u.BufferIndex)].data)
        s << "sound ring ";
    return s.str();
}

// Runs the straightforward side a random number of instructions, then the deferred side up to the
// same guest time, and compares everything, again and again.
void RunBoth(Side& deferred, Side& plain, std::mt19937& rng, uint64_t until) {
    std::uniform_int_distribution<int> stretch(1, 6000);
    while (plain.m.TotalTStates < until) {
        for (int i = stretch(rng); i > 0; --i) EmulationPassPerInstruction(plain.m);
        // The stretch ends with an instruction that took time, so that the deferred side, which
        // runs up to a guest time, stops after the same instruction.
        while (EmulationPassPerInstruction(plain.m) == 0) {
        }
        RunUntil(deferred.m, plain.m.TotalTStates);
        const std::string diff = Compare(deferred.m, plain.m);
        ASSERT_EQ(diff, "") << "at guest time " << plain.m.TotalTStates;
    }
    EXPECT_EQ(deferred.frames.frames, plain.frames.frames) << "frames presented";
    EXPECT_EQ(deferred.host.readings, plain.host.readings) << "paced at the same moments";
    EXPECT_EQ(deferred.host.sleeps, plain.host.sleeps) << "and slept as long";
    EXPECT_EQ(deferred.audio.stream, plain.audio.stream) << "samples handed over";
    EXPECT_EQ(deferred.pointer.times, plain.pointer.times) << "cursor sampled";
}

// Random guest programs, built from blocks of machine code.
class ProgramBuilder {
public:
    explicit ProgramBuilder(std::mt19937& rng) : rng_(rng) {}

    std::vector<uint8_t> Build(bool standardPicture) {
        // 0000: DI, SP, IM 1, then the body; 0038: acknowledge and return with interrupts on.
        Emit({0xF3, 0x31, 0x00, 0x70, 0xED, 0x56, 0xC3, 0x00, 0x01});
        code_.resize(0x38, 0x00);
        Emit({0xF5, 0xD3, 0x07, 0xF1, 0xFB, 0xED, 0x4D}); // PUSH AF; OUT (7),A; POP AF; EI; RETI
        code_.resize(0x100, 0x00);
        if (standardPicture) {
            const uint8_t table[][2] = {{0, 99}, {1, 64}, {2, 75}, {4, 77}, {5, 0},  {6, 64},
                                        {7, 67}, {9, 3},  {12, 0}, {13, 0}, {10, 0}, {11, 3}};
            for (const auto& r : table) Crtc(r[0], r[1]);
            Crtc(14, uint8_t(Byte(0, 0x0F)));
            Crtc(15, Byte(0, 255));
        }
        const int blocks = Byte(40, 120);
        for (int i = 0; i < blocks; ++i) Block();
        Emit({0xC3, 0x00, 0x01}); // and round again
        return code_;
    }

private:
    std::mt19937& rng_;
    std::vector<uint8_t> code_;

    int Byte(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    void Emit(std::initializer_list<uint8_t> bytes) { code_.insert(code_.end(), bytes); }
    void Out(uint8_t port, uint8_t value) { Emit({0x3E, value, 0xD3, port}); }
    void Crtc(uint8_t reg, uint8_t value) {
        Out(0x70, reg);
        Out(0x71, value);
    }

    void Block() {
        switch (Byte(0, 17)) {
        case 0: Crtc(uint8_t(Byte(0, 15)), uint8_t(Byte(0, 3) == 0 ? Byte(0, 255) : Byte(0, 100))); break;
        case 1: Out(uint8_t(0x60 + Byte(0, 3)), uint8_t(Byte(0, 255))); break; // palette
        case 2: Out(0x00, uint8_t(Byte(0, 255))); break;                       // border
        case 3: Out(0x06, uint8_t(Byte(0, 255))); break;                       // mode and amplitude
        case 4: // a tone, often with its interrupt
            Out(0x04, uint8_t(Byte(0, 255)));
            Out(0x05, uint8_t(Byte(0, 63) | (Byte(0, 2) ? 0x20 : 0) | (Byte(0, 3) == 0 ? 0x0F : 0)));
            break;
        case 5: { // video RAM rewritten: LD HL,nn; LD B,n; loop: LD (HL),A; INC HL; DJNZ loop
            const int address = 0x8000 + Byte(0, 0x3F00);
            Emit({0x3E, uint8_t(Byte(0, 255)), 0x21, uint8_t(address), uint8_t(address >> 8), 0x06,
                  uint8_t(Byte(1, 255)), 0x77, 0x23, 0x10, 0xFC});
            break;
        }
        case 6: // a wait: LD B,n; DJNZ $ (several times over)
            for (int i = Byte(1, 8); i > 0; --i) Emit({0x06, uint8_t(Byte(1, 255)), 0x10, 0xFE});
            break;
        case 7: Emit({0xFB, 0x76}); break; // EI; HALT
        case 8: Emit({0xF3}); break;       // DI
        case 9: Emit({0xFB}); break;       // EI
        case 10:                           // the GameCard's chip: latch/data bytes, the sound switch
            for (int i = Byte(1, 4); i > 0; --i) Out(0x30, uint8_t(Byte(0, 255)));
            Out(0x3F, uint8_t(Byte(0, 15)));
            break;
        case 11: // the PS/2 lines driven, held a while, read back
            Out(0x33, uint8_t(Byte(0, 3) << 2));
            Emit({0x06, uint8_t(Byte(1, 120)), 0x10, 0xFE, 0xDB, 0x33, 0xDB, 0x59});
            break;
        case 12: Out(0x07, 0); break; // acknowledge
        case 13: Crtc(10, uint8_t(Byte(0, 31) | (Byte(0, 3) == 0 ? 0x20 : 0))); break;
        case 14: Out(0xF0, 0); break; // the Spectrum switch
        case 15: {                    // the Spectrum screen (mirrored from 4000h..5FFFh)
            const int address = 0x4000 + Byte(0, 0x1F00);
            Emit({0x3E, uint8_t(Byte(0, 255)), 0x21, uint8_t(address), uint8_t(address >> 8), 0x06,
                  uint8_t(Byte(1, 255)), 0x77, 0x23, 0x10, 0xFC});
            break;
        }
        case 16: // instructions of no T-states, then a NOP and the interrupt line read back
            for (int i = Byte(1, 3); i > 0; --i) {
                static const std::vector<std::vector<uint8_t>> none = {
                    {0xED, 0x00},       {0xED, 0xED, 0x00}, {0xED, 0xFE},       {0xDD, 0x00},
                    {0xFD, 0xEB, 0xEB}, {0xDD, 0xDD, 0x00}, {0xDD, 0xED, 0x00}, {0xDD, 0xCB, 0x00, 0x00}};
                const auto& bytes = none[size_t(Byte(0, int(none.size()) - 1))];
                code_.insert(code_.end(), bytes.begin(), bytes.end());
            }
            Emit({0x00, 0xDB, 0x59});
            break;
        default: Emit({0x00, 0x00, 0x00}); break;
        }
    }
};

// One random program a seed; every fourth without interrupts, every third with the Spectrum card.
class RandomProgramEquivalence : public testing::TestWithParam<uint32_t> {};

TEST_P(RandomProgramEquivalence, RunsAsWithTheDevicesClockedEveryInstruction) {
    const uint32_t seed = GetParam();
    std::mt19937 rng(seed);
    ProgramBuilder builder(rng);
    const std::vector<uint8_t> program = builder.Build(seed % 4 != 0);
    const bool spectrum = seed % 3 == 0;
    Side deferred(program, false, spectrum);
    Side plain(program, false, spectrum);
    RunBoth(deferred, plain, rng, TStatesPerSecond / 2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomProgramEquivalence, testing::Range(1u, 25u));

TEST(DeferredDevicesEquivalence, AGuestPollingTheMouseSeesTheSamePacketsAtTheSameTimes) {
    std::ifstream file(std::string(VOKREL_GUEST_DIR) + "/mouse_poll.bin", std::ios::binary);
    const std::vector<uint8_t> program{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(program.empty());
    Side deferred(program, true);
    Side plain(program, true);
    std::mt19937 rng(7);
    RunBoth(deferred, plain, rng, TStatesPerSecond * 3 / 4);
    EXPECT_EQ(plain.m.MainRam[0x4101], 0x55) << "the guest finished its polls";
    EXPECT_GE(plain.pointer.times.size(), 2u);
}

// A steady 16-colour picture, its drawing skipped, and every five frames or so one byte of video
// RAM changed somewhere in the frame: each frame presented is the one drawn every frame.
// A steady picture, and every tenth of a second one change to what it is drawn from: the frames
// after it are drawn as the straightforward form draws every frame, whether drawing is skipped for
// the whole frame, for the border and the characters of video RAM not written, or not at all.
struct SteadyPictureChange {
    const char* what;
    uint8_t mode;                // port 06h
    std::vector<uint8_t> change; // HL walks video RAM from 8000h, E counts
};

TEST(DeferredDevicesEquivalence, AChangeToASteadyPictureIsDrawnAsEveryFrameDrawsIt) {
    const SteadyPictureChange changes[] = {
        // INC (HL); LD DE,0141h; ADD HL,DE; H back into 80h..BFh
        {"a video RAM byte", 0x3A, {0x34, 0x11, 0x41, 0x01, 0x19, 0x7C, 0xE6, 0x3F, 0xF6, 0x80, 0x67}},
        {"the border", 0x3A, {0x1C, 0x7B, 0xD3, 0x00}},      // INC E; LD A,E; OUT (00h),A
        {"a palette entry", 0x39, {0x1C, 0x7B, 0xD3, 0x61}}, // INC E; LD A,E; OUT (61h),A
    };
    for (const SteadyPictureChange& c : changes) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> program = {0xF3, 0x31, 0x00, 0x70}; // DI; LD SP,7000h
        const uint8_t crtc[][2] = {{0, 99}, {1, 64}, {2, 75}, {4, 77}, {5, 0},
                                   {6, 64}, {7, 67}, {9, 3},  {12, 0}, {13, 0}};
        for (const auto& r : crtc)
            program.insert(program.end(), {0x3E, r[0], 0xD3, 0x70, 0x3E, r[1], 0xD3, 0x71});
        program.insert(program.end(), {
                                          0x3E, c.mode, 0xD3, 0x06, // the video mode
                                          0x21, 0x00, 0x80,         // LD HL,8000h
                                          0x1E, 0x00,               // LD E,0
                                      });
        const uint16_t again = uint16_t(program.size());
        program.insert(program.end(), {
                                          0x01, 0x39, 0x30,             // again: LD BC,12345
                                          0x0B, 0x78, 0xB1, 0x20, 0xFB, // DEC BC; LD A,B; OR C; JR NZ
                                      });
        program.insert(program.end(), c.change.begin(), c.change.end());
        program.insert(program.end(), {0xC3, uint8_t(again), uint8_t(again >> 8)});
        Side deferred(program);
        Side plain(program);
        std::mt19937 rng(5);
        RunBoth(deferred, plain, rng, TStatesPerSecond * 3 / 2);
        EXPECT_GT(deferred.frames.frames.size(), 70u);
    }
}

TEST(DeferredDevicesEquivalence, CatchingUpIsInvisibleWhereverItHappens) {
    // The same program run once with catch-ups after every instruction and once left alone.
    std::mt19937 rng(99);
    ProgramBuilder builder(rng);
    const std::vector<uint8_t> program = builder.Build(true);
    Side often(program);
    Side seldom(program);
    while (often.m.TotalTStates < TStatesPerSecond / 4) {
        EmulationPass(often.m);
        CatchUpDevices(often.m);
    }
    RunUntil(seldom.m, often.m.TotalTStates);
    EXPECT_EQ(Compare(often.m, seldom.m), "");
    EXPECT_EQ(often.frames.frames, seldom.frames.frames);
    EXPECT_EQ(often.audio.stream, seldom.audio.stream);
}

} // namespace
} // namespace vokrel
