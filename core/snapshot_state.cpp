#include "core/snapshot_state.h"

#include "cards/sd_card.h"
#include "core/emulation.h"
#include "core/machine.h"

#include <algorithm>
#include <array>

namespace vokrel::snapshot {

namespace {

template <class A, class T> void Atomic(A& a, std::atomic<T>& value) {
    T v = value.load(std::memory_order_relaxed);
    a(v);
    if constexpr (A::Loading) value.store(v, std::memory_order_relaxed);
}

template <class A> void Cpu(A& a, Machine& m) {
    Z80State& c = m.cpu;
    for (uint16_t* r :
         {&c.AF, &c.BC, &c.DE, &c.HL, &c.IX, &c.IY, &c.PC, &c.SP, &c.AltAF, &c.AltBC, &c.AltDE, &c.AltHL})
        a(*r);
    a(c.IFF);
    a(c.I);
    a(c.R);
    a(c.TStateAdjust);
    a(c.ReportUnrecognized);
    a(c.Tag);
    // Between two instructions R holds 7 bits, IFF bits 4..6 are clear, and the adjust is what a
    // taken branch left (JR and DJNZ 5, RET 6, CALL 7).
    a.Require(c.R < 0x80 && (c.IFF & 0x70) == 0 && c.TStateAdjust >= -7 && c.TStateAdjust <= 0);
}

template <class A> void Memory(A& a, Machine& m) {
    a.Bytes(m.MainRam);
    a.Bytes(m.VideoRam);
    a.Bytes(m.SpectrumScreen);
}

template <class A> void Ports(A& a, Machine& m) {
    a.Bytes(m.PortInputs);
    a.Bytes(m.PortLatches);
    a(m.BorderColour);
    a.Bytes(m.PaletteRegisters);
    a.Bytes(m.CrtcRegisters);
    for (auto& row : m.KeyboardMatrix) Atomic(a, row);
    Atomic(a, m.MonoDisplay);
    a(m.InterruptPending);
    a(m.SpectrumToggle);
    a(m.SpectrumActive);
    a(m.SpectrumTrap);
    a(m.InterruptLevel);
    // Colour indices have 4 bits.
    a.Require(m.BorderColour < 16);
    for (uint8_t colour : m.PaletteRegisters) a.Require(colour < 16);
}

// Guest time and the pacing counters. The host counter reading of the frame start is taken afresh
// when a snapshot is restored: it means nothing in another process.
template <class A> void Loop(A& a, Machine& m) {
    Atomic(a, m.ClockCounter);
    a(m.FrameTStates);
    a(m.PacingError);
    a(m.TotalTStates);
    a(m.FramesCompleted);
    a.Require(m.TotalTStates < GuestTimeLimit);
}

template <class A> void Crtc(A& a, Machine& m) {
    CrtcState& c = m.crtc;
    a(c.TickBudget);
    a(c.Stage);
    for (uint8_t* v : {&c.HTotal, &c.HDisplayed, &c.HSyncAt, &c.CharCount, &c.SinceHSync, &c.VTotal,
                       &c.VDisplayed, &c.VSyncRow})
        a(*v);
    a(c.StartAddress);
    a(c.RowCount);
    a(c.RasterCount);
    a(c.LineCount);
    a(c.AdjustLeft);
    a(c.LineVisible);
    a(c.FbOffset);
    a(c.FbLineEnd);
    a(c.SpectrumPixel);
    a(c.FrameCount);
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
    a.Bytes(*m.display.FrameBuffer);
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
    a(s.ToneCounter);
    a(s.TonePhase);
    a(s.SampleTick);
    a(s.WritePos);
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

// Where a card's data pointer points: nowhere, its block buffer, its CSD or its CID.
template <class A> void DataPointer(A& a, SdCard& c) {
    const std::array<std::pair<uint8_t*, size_t>, 3> regions = {
        {{c.buffer.data(), c.buffer.size()}, {c.csd.data(), c.csd.size()}, {c.cid.data(), c.cid.size()}}};
    uint8_t region = 0;
    uint32_t offset = 0;
    if constexpr (!A::Loading) {
        for (size_t i = 0; i < regions.size(); ++i) {
            if (c.dataPtr >= regions[i].first && c.dataPtr <= regions[i].first + regions[i].second) {
                region = uint8_t(i + 1);
                offset = uint32_t(c.dataPtr - regions[i].first);
            }
        }
    }
    a(region);
    a(offset);
    if constexpr (A::Loading) {
        a.Require(region <= regions.size());
        if (!a.Ok()) return;
        if (region == 0) {
            c.dataPtr = nullptr;
            a.Require(c.counter <= 0);
            return;
        }
        const auto& [start, size] = regions[region - 1];
        // The bytes still to move lie inside the region.
        a.Require(offset <= size && int64_t(offset) + std::max(c.counter, 0) <= int64_t(size));
        if (a.Ok()) c.dataPtr = start + offset;
    }
}

// A card's protocol state and what backs it (the stored form, its type and its size; the store
// itself is the card and is not copied).
template <class A> void Card(A& a, SdCard& c) {
    a.Text(c.sourcePath);
    a(c.sourceType);
    a.Bytes(c.buffer);
    a.Bytes(c.csd);
    a.Bytes(c.ocr);
    a.Bytes(c.cid);
    a.Bytes(c.r7);
    a(c.r1);
    a(c.dataResponse);
    a(c.counter);
    a(c.blockLength);
    a(c.address);
    a(c.capacity);
    for (bool* b : {&c.highCapacity, &c.blockAddressing, &c.awaitToken, &c.multiBlock, &c.patchBootSignature,
                    &c.attached, &c.empty, &c.selected, &c.prevSelected, &c.readFailed})
        a(*b);
    a(c.command);
    a.Bytes(c.frame);
    a(c.framePos);
    for (int32_t* s : {&c.state, &c.stateAfterAcmd, &c.stateAfterR1, &c.stateAfterR7}) {
        a(*s);
        a.Require(*s >= SdIdle && *s <= SdSendR7);
    }
    a(c.reply);
    a(c.readOffset);
    a.Require(c.framePos >= 0 && c.framePos < 6 && c.counter >= -2 && c.readOffset < SdSectorSize &&
              c.sourceType >= SdSocketEmpty && c.sourceType <= SdSocketImageNoBootSignature);
    DataPointer(a, c);
}

template <class A> void SdBoard(A& a, Machine& m) {
    SdInterface& sd = m.sd;
    a.Bytes(sd.ram);
    for (uint8_t* v : {&sd.romBank, &sd.ramBank, &sd.status, &sd.shiftOut, &sd.shiftIn, &sd.bitCount}) a(*v);
    a(sd.autoRead);
    // The RAM bank reaches 4 KB past its start at most.
    a.Require((uint32_t(sd.ramBank) << 8 | 0x0FFF) < SdRamSize && sd.bitCount < 8);
    for (SdCard& card : sd.cards) Card(a, card);
}

template <class A> void GameCardPart(A& a, Machine& m) {
    GameCard& g = m.gameCard;
    a(g.romBank);
    a(g.soundEnabled);
    a(g.hostClock);
    a(g.hostData);
    SoundChip& c = g.chip;
    a(c.latchedRegister);
    for (uint16_t& p : c.period) a(p);
    a.Bytes(c.attenuation);
    a(c.noiseControl);
    a(c.prescaler);
    for (int32_t& v : c.toneCounter) a(v);
    for (int32_t& v : c.toneOutput) a(v);
    a(c.noiseCounter);
    a(c.noiseToggle);
    a(c.lfsr);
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
    a(s.devClock);
    a(s.devData);
    for (int32_t* v : {&s.clockDivider, &s.lowCount, &s.idleCount, &s.lineState, &s.bitCount, &s.shift,
                       &s.protoState, &s.stateAfterAck, &s.count, &s.index, &s.lastX, &s.lastY})
        a(*v);
    a(s.sendPending);
    a(s.command);
    a.Bytes(s.reply);
    a(s.cursorValid);
    a.Require(s.clockDivider >= 0 && s.clockDivider <= 157 && s.lowCount >= 0 && s.idleCount >= 0 &&
              s.lineState >= LineIdle && s.lineState <= 7 && s.bitCount >= 0 && s.bitCount <= 11 &&
              s.shift >= 0 && s.shift < (1 << 11) && s.protoState >= ProtoWaitCommand && s.protoState <= 6 &&
              s.stateAfterAck >= ProtoWaitCommand && s.stateAfterAck <= 6 && s.count >= 0 &&
              s.count <= int32_t(s.reply.size()) && s.index >= 0 && s.index <= int32_t(s.reply.size()));
}

template <class A> void Debugger(A& a, Machine& m) {
    DebuggerState& d = m.debugger;
    Atomic(a, d.BreakpointEnabled);
    Atomic(a, d.BreakpointAddress);
    Atomic(a, d.BreakpointMemory);
    Atomic(a, d.BreakpointRomPage);
    // The memory filter is an entry of the dialog's list, or -1 for a text that is none.
    a.Require(d.BreakpointMemory >= -1 && d.BreakpointMemory < PageIdCount);
}

template <void (*Part)(Writer&, Machine&), void (*Load)(Reader&, Machine&)>
constexpr Section Make(const char* tag) {
    return {{tag[0], tag[1], tag[2], tag[3], 0}, Part, Load};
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
