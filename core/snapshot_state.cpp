#include "core/snapshot_state.h"

#include "cards/sd_card.h"
#include "core/emulation.h"
#include "core/machine.h"

#include <algorithm>
#include <array>

namespace vokrel::snapshot {

namespace {

// Shows the fields of a list to an archive: the state fields go into the snapshot in the list's
// order; what is loaded from ROM images, worked out afresh or belongs to the host does not.
template <class A> class ToArchive {
public:
    explicit ToArchive(A& a) : a_(a) {}

    template <class T> void operator()(const char*, T& field) { Value(field); }
    template <class T> void Loaded(const char*, T&) {}
    template <class T> void Derived(const char*, T&) {}
    template <class T> void Host(const char*, T&) {}

private:
    A& a_;

    template <class T> void Value(T& field) {
        if constexpr (fields::Listed<std::remove_const_t<T>>) {
            std::remove_const_t<T>::Fields(*this, field);
        } else if constexpr (std::is_same_v<std::remove_const_t<T>, std::string>) {
            a_.Text(field);
        } else if constexpr (fields::IsArray<std::remove_const_t<T>>::value) {
            if constexpr (std::is_same_v<typename std::remove_const_t<T>::value_type, uint8_t>) {
                a_.Bytes(field);
            } else {
                for (auto& element : field) Value(element);
            }
        } else if constexpr (requires { field.load(); }) {
            auto v = field.load(std::memory_order_relaxed);
            a_(v);
            if constexpr (A::Loading) field.store(v, std::memory_order_relaxed);
        } else if constexpr (requires { field.get(); }) {
            Value(*field);
        } else {
            a_(field);
        }
    }
};

// A part's fields, saved or loaded as its list gives them.
template <class A, fields::Listed T> void Part(A& a, T& part) {
    ToArchive<A> to(a);
    T::Fields(to, part);
}

template <class A, class T> void Atomic(A& a, std::atomic<T>& value) {
    T v = value.load(std::memory_order_relaxed);
    a(v);
    if constexpr (A::Loading) value.store(v, std::memory_order_relaxed);
}

template <class A> void Cpu(A& a, Machine& m) {
    Part(a, m.cpu);
    const Z80State& c = m.cpu;
    // Between two instructions R holds 7 bits, IFF bits 4..6 are clear, and the adjust is what a
    // taken branch left (JR and DJNZ 5, RET 6, CALL 7).
    a.Require(c.R < 0x80 && (c.IFF & 0x70) == 0 && c.TStateAdjust >= -7 && c.TStateAdjust <= 0);
}

template <class A> void Memory(A& a, Machine& m) {
    ToArchive<A> to(a);
    GuestState::MemoryFields(to, m);
}

template <class A> void Ports(A& a, Machine& m) {
    ToArchive<A> to(a);
    GuestState::PortFields(to, m);
    // Colour indices have 4 bits.
    a.Require(m.BorderColour < 16);
    for (uint8_t colour : m.PaletteRegisters) a.Require(colour < 16);
}

// Guest time, and the pacing's carried error between its two halves. The host counter reading of
// the frame start is taken afresh when a snapshot is restored: it means nothing in another process.
template <class A> void Loop(A& a, Machine& m) {
    ToArchive<A> to(a);
    GuestState::ClockFields(to, m);
    a(m.PacingError);
    GuestState::TimeFields(to, m);
    a.Require(m.TotalTStates < GuestTimeLimit);
}

template <class A> void Crtc(A& a, Machine& m) {
    Part(a, m.crtc);
    CrtcState& c = m.crtc;
    if constexpr (A::Loading) {
        a.Require(c.TickBudget >= 0 && c.TickBudget < (1 << 24));
        a.Require(c.Stage >= StagePowerOn && c.Stage <= StageCharacter);
        // Within a line the character counter stays below the line's length (a line of R0 = 255
        // has none: its one clock ends it).
        a.Require(c.Stage != StageCharacter || c.CharCount < c.HTotal || (c.HTotal == 0 && c.CharCount == 0));
        a.Require(c.AdjustLeft >= -1 && c.AdjustLeft <= 255 && c.LineCount >= 0);
        // R12 and R13 make a 14-bit address.
        a.Require(c.StartAddress >= 0 && c.StartAddress <= 0x3FFF);
        // The frame buffer is written from FbOffset up to FbLineEnd; a visible line draws its two
        // rows from the start of the first, eight pixels a character. In 64 bits: no value read
        // can overflow the test.
        const int64_t end = c.FbLineEnd, offset = c.FbOffset, row = end - FrameWidth;
        a.Require(offset >= 0 && offset <= FrameBufferSize && end >= 0 && end <= FrameBufferSize);
        a.Require(!c.LineVisible ||
                  (row >= 0 && row % (2 * FrameWidth) == 0 && end <= FrameBufferSize - FrameWidth &&
                   offset >= row && offset <= end && (offset - row) % 8 == 0));
        // The batch of like characters ahead is worked out afresh from the state above.
        c.SegmentLeft = 0;
    }
}

template <class A> void Frame(A& a, Machine& m) {
    Part(a, m.display);
    if constexpr (A::Loading) {
        const auto& frame = *m.display.FrameBuffer; // colour indices of 4 bits
        a.Require(std::all_of(frame.begin(), frame.end(), [](uint8_t colour) { return colour < 16; }));
    }
}

// The tone generator and the samples of the buffer being filled. Which buffer of the ring that is
// belongs to the sound device of this process; the samples go into its current buffer if the
// device has left it free.
template <class A> void Sound(A& a, Machine& m) {
    SoundState& s = m.sound;
    Part(a, s);
    a.Require(s.TonePhase >= 0 && s.TonePhase <= 15 && s.SampleTick >= 0 && s.SampleTick <= 140 &&
              s.WritePos >= 0 && s.WritePos < AudioBufferBytes && s.ToneCounter >= 0 &&
              s.ToneCounter <= ToneCounterLimit);
    std::array<uint8_t, AudioBufferBytes> samples{};
    AudioBuffer& current = m.sound.SoundBuffers[size_t(s.BufferIndex)];
    const bool free = current.done.load(std::memory_order_acquire);
    if constexpr (!A::Loading) {
        if (free) samples = current.data;
    }
    a.Bytes(samples.data(), size_t(std::max(0, std::min(s.WritePos, AudioBufferBytes))));
    if constexpr (A::Loading) {
        if (free && a.Ok()) std::copy(samples.begin(), samples.begin() + s.WritePos, current.data.begin());
    }
}

// A card's values checked: its states known, and the bytes still to move inside the region its
// data offset points into.
template <class A> void CheckCard(A& a, SdCard& c) {
    for (int32_t s : {c.state, c.stateAfterAcmd, c.stateAfterR1, c.stateAfterR7})
        a.Require(s >= SdIdle && s <= SdSendR7);
    a.Require(c.framePos >= 0 && c.framePos < 6 && c.counter >= -2 && c.readOffset < SdSectorSize &&
              c.sourceType >= SdSocketEmpty && c.sourceType <= SdSocketImageNoBootSignature);
    a.Require(c.dataRegion <= SdDataCid);
    if (c.dataRegion == SdDataNone) {
        a.Require(c.counter <= 0 && c.dataOffset == 0);
    } else {
        const size_t size = SdDataBytes(c, c.dataRegion).second;
        a.Require(c.dataOffset <= size && int64_t(c.dataOffset) + std::max(c.counter, 0) <= int64_t(size));
    }
}

// The board, then each card's protocol state and what backs it (the stored form, its type and
// its size; the store itself is the card and is not copied).
template <class A> void SdBoard(A& a, Machine& m) {
    SdInterface& sd = m.sd;
    Part(a, sd);
    // The RAM bank reaches 4 KB past its start at most.
    a.Require((uint32_t(sd.ramBank) << 8 | 0x0FFF) < SdRamSize && sd.bitCount < 8);
    if constexpr (A::Loading) {
        for (SdCard& card : sd.cards) CheckCard(a, card);
    }
}

template <class A> void GameCardPart(A& a, Machine& m) {
    GameCard& g = m.gameCard;
    Part(a, g);
    SoundChip& c = g.chip;
    if constexpr (A::Loading) {
        a.Require(g.romBank >= 0 && g.romBank <= 7 && c.latchedRegister >= 0 && c.latchedRegister <= 7 &&
                  c.noiseControl <= 7 && c.prescaler >= 0 && c.prescaler < SoundChipPrescale &&
                  c.noiseCounter >= 0 && c.noiseCounter <= 0x3FF && c.noiseToggle >= 0 && c.noiseToggle <= 1);
        for (size_t k = 0; k < 3; ++k)
            a.Require(c.period[k] <= 0x3FF && c.toneCounter[k] >= 0 && c.toneCounter[k] <= 0x3FF &&
                      c.toneOutput[k] >= 0 && c.toneOutput[k] <= 2);
        for (uint8_t level : c.attenuation) a.Require(level <= 15);
        if (a.Ok()) c.output = SoundChipMix(c);
    }
}

template <class A> void Mouse(A& a, Machine& m) {
    MouseState& s = m.mouse;
    Part(a, s);
    a.Require(s.clockDivider >= 0 && s.clockDivider <= 157 && s.lowCount >= 0 && s.idleCount >= 0 &&
              s.lineState >= LineIdle && s.lineState <= 7 && s.bitCount >= 0 && s.bitCount <= 11 &&
              s.shift >= 0 && s.shift < (1 << 11) && s.protoState >= ProtoWaitCommand && s.protoState <= 6 &&
              s.stateAfterAck >= ProtoWaitCommand && s.stateAfterAck <= 6 && s.count >= 0 &&
              s.count <= int32_t(s.reply.size()) && s.index >= 0 && s.index <= int32_t(s.reply.size()));
}

// The debugger's breakpoint is no part of the guest, but a snapshot keeps it: F5 on a machine
// held at a breakpoint saves it armed.
template <class A> void Debugger(A& a, Machine& m) {
    DebuggerState& d = m.debugger;
    Atomic(a, d.BreakpointEnabled);
    Atomic(a, d.BreakpointAddress);
    Atomic(a, d.BreakpointMemory);
    Atomic(a, d.BreakpointRomPage);
    // The memory filter is an entry of the dialog's list, or -1 for a text that is none.
    a.Require(d.BreakpointMemory >= -1 && d.BreakpointMemory < PageIdCount);
}

// A part whose layout is still its first.
template <void (*Save)(Writer&, Machine&), void (*Load)(Reader&, Machine&)>
constexpr Section Make(const char* tag) {
    return {
        {tag[0], tag[1], tag[2], tag[3], 0}, 1, Save, [](Reader& r, Machine& m, uint32_t) { Load(r, m); }};
}

constexpr std::array<Section, 11> Sections = {{
    Make<Cpu<Writer>, Cpu<Reader>>("CPU "),
    Make<Memory<Writer>, Memory<Reader>>("MEM "),
    Make<Ports<Writer>, Ports<Reader>>("PORT"),
    Make<Loop<Writer>, Loop<Reader>>("LOOP"),
    Make<Crtc<Writer>, Crtc<Reader>>("CRTC"),
    Make<Frame<Writer>, Frame<Reader>>("FRAM"),
    Make<Sound<Writer>, Sound<Reader>>("SOUN"),
    Make<SdBoard<Writer>, SdBoard<Reader>>("SDIF"),
    Make<GameCardPart<Writer>, GameCardPart<Reader>>("GAME"),
    Make<Mouse<Writer>, Mouse<Reader>>("MOUS"),
    Make<Debugger<Writer>, Debugger<Reader>>("DBUG"),
}};

} // namespace

std::span<const Section> MachineSections() {
    return Sections;
}

} // namespace vokrel::snapshot
