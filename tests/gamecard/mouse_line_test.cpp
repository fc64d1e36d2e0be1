// The PS/2 mouse on the wire: a host written from the protocol drives the lines through GameCard
// register 3 and checks every answer bit by bit, the acknowledge pulse, the clock timing, a frame
// with wrong parity and the inhibit rules.
#include "cards/mouse.h"
#include "core/machine.h"
#include "ps2_test_host.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

using test::Ps2Frame;
using test::Ps2TestHost;

constexpr uint16_t Ps2Port = 0x23; // register 3 of the card in slot 1

class MouseLineTest : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    Ps2TestHost host{m, Ps2Port};

    MouseLineTest() {
        m.settings.GameCardSlot = 1;
        MouseReset(m);
    }
};

TEST_F(MouseLineTest, EveryCommandIsAnsweredWithWellFormedFrames) {
    struct {
        std::vector<uint8_t> sent;
        std::vector<uint8_t> answer;
    } cases[] = {
        {{0xFF}, {0xFA, 0xAA, 0x00}},       // reset
        {{0xF6}, {0xFA}},                   // set defaults
        {{0xF5}, {0xFA}},                   // disable data reporting
        {{0xF4}, {0xFA}},                   // enable data reporting
        {{0xF3, 0x64}, {0xFA, 0xFA}},       // set sample rate 100
        {{0xF2}, {0xFA, 0x00}},             // get device ID
        {{0xF0}, {0xFA}},                   // set remote mode
        {{0xEB}, {0xFA, 0x08, 0x00, 0x00}}, // read data, no pointer: outside, nothing pressed
        {{0xE9}, {0xFA, 0x00, 0x00, 0x00}}, // status request
        {{0xE8, 0x03}, {0xFA, 0xFA}},       // set resolution
        {{0xE6}, {0xFA}},                   // set scaling 1:1
        {{0x42}, {0xFA}},                   // unknown: acknowledged all the same
    };
    for (const auto& c : cases) {
        std::vector<Ps2Frame> frames;
        EXPECT_EQ(host.Exchange(c.sent, &frames), c.answer) << std::hex << int(c.sent[0]);
        for (const Ps2Frame& f : frames) {
            EXPECT_EQ(f.bits[0], 0) << "start bit";
            EXPECT_EQ(f.bits[9], test::OddParity(f.Data())) << "parity of " << std::hex << int(f.Data());
            EXPECT_EQ(f.bits[10], 1) << "stop bit";
        }
        EXPECT_EQ(m.mouse.protoState, ProtoWaitCommand);
        EXPECT_EQ(m.mouse.lineState, LineIdle);
    }
}

TEST_F(MouseLineTest, HostBytesAreAcknowledgedWithOneLowDataPulse) {
    const test::Ps2SendResult r = host.Send(0xF2);
    EXPECT_TRUE(r.clocked);
    EXPECT_TRUE(r.acknowledged);
    EXPECT_TRUE(r.releasedAfterAck);
    EXPECT_EQ(m.mouse.command, 0xF2);
}

TEST_F(MouseLineTest, WrongParityGetsNoAcknowledgeButIsStillTakenAsTheCommand) {
    const test::Ps2SendResult r = host.Send(0x01, 1); // one 1 in the data: the parity bit must be 0
    EXPECT_TRUE(r.clocked);
    EXPECT_FALSE(r.acknowledged);
    EXPECT_EQ(m.mouse.command, 0x01);
    const auto frame = host.Receive();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Data(), 0xFA);
}

TEST_F(MouseLineTest, DeviceClockRunsAt316TicksAPeriodAndStartsSendingAfterTheLineIdles) {
    ASSERT_TRUE(host.Send(0xF5).acknowledged);
    const uint64_t released = host.Now();
    // Data goes low (start bit) once the clock has been high for more than 157 ticks...
    while (host.Data() && host.Now() - released < 1000) host.Run(1);
    const uint64_t start = host.Now();
    EXPECT_EQ(start - released, 158u);
    const auto frame = host.Receive();
    ASSERT_TRUE(frame);
    // ...and the clock first falls 80 divider steps after the send starts.
    EXPECT_EQ(frame->fallAt[0] - start, 79u);
    for (int bit = 1; bit < 11; ++bit) EXPECT_EQ(frame->fallAt[bit] - frame->fallAt[bit - 1], 316u) << bit;
    EXPECT_TRUE(frame->WellFormed());
}

TEST_F(MouseLineTest, ReleasedLinesLeaveTheDeviceIdle) {
    host.Run(100000);
    EXPECT_EQ(m.mouse.lineState, LineIdle);
    EXPECT_TRUE(m.mouse.devClock);
    EXPECT_TRUE(m.mouse.devData);
}

// The guest holds the clock low for a while, possibly with data low, then releases the clock.
TEST_F(MouseLineTest, OnlyAnInhibitLongerThan314TicksWithDataLowStartsAReception) {
    struct {
        int64_t hold;
        bool dataLow;
        bool receives;
    } cases[] = {
        {100, true, false}, {314, true, false},  {315, true, false},   {316, true, true},
        {1000, true, true}, {316, false, false}, {1000, false, false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Machine> fresh = std::make_unique<Machine>();
        fresh->settings.GameCardSlot = 1;
        MouseReset(*fresh);
        Ps2TestHost h(*fresh, Ps2Port);
        h.Drive(false, !c.dataLow);
        h.Run(c.hold);
        h.Drive(true, !c.dataLow);
        const bool clocked = h.WaitClock(false, 1000);
        EXPECT_EQ(clocked, c.receives) << c.hold << (c.dataLow ? " data low" : " data high");
        EXPECT_EQ(fresh->mouse.lineState, c.receives ? LineReceiveLow : LineIdle) << c.hold;
    }
}

TEST_F(MouseLineTest, AnInhibitDuringASendReleasesTheDeviceLines) {
    ASSERT_TRUE(host.Send(0xF2).acknowledged);
    while (host.Data()) host.Run(1); // the device has put its start bit on the line
    host.Drive(false, true);
    host.Run(315);
    EXPECT_FALSE(host.Data()) << "the device still holds data low";
    host.Run(1);
    EXPECT_TRUE(m.mouse.devData);
    EXPECT_TRUE(m.mouse.devClock);
    EXPECT_TRUE(host.Data());
}

} // namespace
} // namespace vokrel
