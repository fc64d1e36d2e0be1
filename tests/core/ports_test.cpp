// Port map: the special ports, latching, the status and acknowledge ports, the Spectrum ports
// and the slot ports of empty slots.
#include "core/ports.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

class PortsTest : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;

    // Ports 0x59 and 0x5A start at 0xFF, the values ResetMachine gives them, so the status tests
    // begin with no interrupt request outstanding.
    void SetUp() override {
        m.PortInputs[0x59] = 0xFF;
        m.PortInputs[0x5A] = 0xFF;
    }
};

// Port 0 takes bits 7, 5, 3, 1 of the value as colour bits 3 to 0, so 0xAA gives 0x0F and 0x80
// gives 0x08; the palette ports 0x60 to 0x63 take bits 6, 4, 2, 0, so 0x14 gives 0x06.
TEST_F(PortsTest, ColourRegistersTakeAlternateBits) {
    struct {
        uint8_t port;
        uint8_t value;
        uint8_t colour;
    } cases[] = {
        {0x00, 0xAA, 0x0F}, {0x00, 0x55, 0x00}, {0x00, 0x80, 0x08}, {0x00, 0x02, 0x01}, {0x60, 0x55, 0x0F},
        {0x60, 0xAA, 0x00}, {0x61, 0x40, 0x08}, {0x63, 0x01, 0x01}, {0x62, 0x14, 0x06},
    };
    for (const auto& c : cases) {
        WritePort(m, c.port, c.value);
        const uint8_t got = c.port == 0 ? m.BorderColour : m.PaletteRegisters[c.port - 0x60];
        EXPECT_EQ(got, c.colour) << std::hex << int(c.port) << " " << int(c.value);
        EXPECT_EQ(m.PortLatches[c.port], 0) << "special ports are not latched";
    }
}

TEST_F(PortsTest, OrdinaryPortsLatchWritesAndReadInputs) {
    // The high byte 0xAB of each address is ignored and the latch is picked by the low byte; each
    // port gets its own value port ^ 0x5A, so a write landing in the wrong latch shows.
    for (int port = 0; port < 256; ++port) {
        const bool special = port == 0x00 || port == 0x07 || (port >= 0x10 && port <= 0x4F) ||
                             (port >= 0x60 && port <= 0x63) || port == 0x71 || port == 0xF0;
        WritePort(m, uint16_t(0xAB00 | port), uint8_t(port ^ 0x5A));
        EXPECT_EQ(m.PortLatches[port], special ? 0 : uint8_t(port ^ 0x5A)) << std::hex << port;
    }
    // Reads of ordinary ports return PortInputs, not the latch.
    m.PortInputs[0x04] = 0x33;
    EXPECT_EQ(ReadPort(m, 0x0004), 0x33);
    // Port 5 has no input set; its latch holds 0x5F from the loop above, and the read still gives
    // 0.
    EXPECT_EQ(ReadPort(m, 0x0005), 0);
    EXPECT_EQ(ReadPort(m, 0x005A), 0xFF);
    m.PortInputs[0x5B] = 0x44;
    EXPECT_EQ(ReadPort(m, 0x005B), 0) << "0x5B always reads 0";
}

TEST_F(PortsTest, CrtcRegistersThroughIndexAndDataPorts) {
    // The index port takes the low five bits of the value: 0x2E selects register 14 and 0x1F
    // register 31.
    WritePort(m, 0x70, 0x2E);
    WritePort(m, 0x71, 0x12);
    EXPECT_EQ(m.CrtcRegisters[14], 0x12);
    EXPECT_EQ(ReadPort(m, 0x71), 0x12);
    EXPECT_EQ(m.PortLatches[0x71], 0);
    WritePort(m, 0x70, 0x1F);
    WritePort(m, 0x71, 0x99);
    EXPECT_EQ(m.CrtcRegisters[31], 0x99);
}

TEST_F(PortsTest, StatusPortReportsInterruptAndDisplay) {
    EXPECT_EQ(ReadPort(m, 0x59), 0xFF);
    // Clearing InterruptIdleBit turns 0xFF into 0xEF; MonoDisplay clears bit 6 as well, giving
    // 0xAF.
    m.PortInputs[0x59] &= ~InterruptIdleBit; // a request is outstanding
    m.MonoDisplay = true;
    EXPECT_EQ(ReadPort(m, 0x59), 0xAF);
    m.MonoDisplay = false;
    EXPECT_EQ(ReadPort(m, 0x59), 0xEF);
}

TEST_F(PortsTest, AcknowledgeClearsTheRequest) {
    m.PortInputs[0x59] = 0xEF;
    m.InterruptPending = true;
    // Any write to port 0x07 acknowledges: the pending flag is dropped and the idle bit set again,
    // taking 0xEF back to 0xFF.
    WritePort(m, 0x07, 0x00);
    EXPECT_FALSE(m.InterruptPending);
    EXPECT_EQ(m.PortInputs[0x59], 0xFF);
    EXPECT_EQ(m.PortLatches[0x07], 0);
}

TEST_F(PortsTest, PortF0TogglesSpectrumMode) {
    WritePort(m, 0xF0, 0x00);
    EXPECT_TRUE(m.SpectrumToggle);
    // The high byte 0x12 does not hide the port; these two writes set the flag and then clear it.
    WritePort(m, 0x12F0, 0xFF);
    EXPECT_FALSE(m.SpectrumToggle);
    EXPECT_EQ(m.PortLatches[0xF0], 0);
}

// The read gives the port's high byte only with the card enabled, else 0, and asks for a trap only
// when Spectrum mode is active as well.
TEST_F(PortsTest, SpectrumPortsAnswerTheHighByteAndTrap) {
    struct {
        bool emu;
        bool active;
        uint16_t port;
        uint8_t expected;
        bool trap;
    } cases[] = {
        {true, true, 0xFBFE, 0xFB, true},    {true, true, 0x7F1F, 0x7F, true},
        {true, false, 0xFBFE, 0xFB, false},  {false, true, 0xFBFE, 0x00, false},
        {false, false, 0x551F, 0x00, false},
    };
    for (const auto& c : cases) {
        m.settings.SpectrumEmu = c.emu;
        m.SpectrumActive = c.active;
        // Cleared before each read so every case shows whether its own read raised the trap.
        m.SpectrumTrap = false;
        EXPECT_EQ(ReadPort(m, c.port), c.expected) << std::hex << c.port;
        EXPECT_EQ(m.SpectrumTrap, c.trap) << std::hex << c.port;
    }
    // A read outside Spectrum mode withdraws a pending trap request; with the card absent
    // the request is left alone.
    m.settings.SpectrumEmu = true;
    m.SpectrumActive = false;
    m.SpectrumTrap = true;
    ReadPort(m, 0x00FE);
    EXPECT_FALSE(m.SpectrumTrap);
    m.settings.SpectrumEmu = false;
    m.SpectrumTrap = true;
    ReadPort(m, 0x00FE);
    EXPECT_TRUE(m.SpectrumTrap);
}

TEST_F(PortsTest, Port1FWriteStillReachesTheSlot) {
    // Reads of 0x1F are the Spectrum port; writes go to slot 0 and are never latched.
    WritePort(m, 0x1F, 0x42);
    EXPECT_EQ(m.PortLatches[0x1F], 0);
}

TEST_F(PortsTest, EmptySlotsReadZero) {
    for (int port = 0x10; port <= 0x4F; ++port) {
        // 0x1F is skipped because its reads are the Spectrum port.
        if (port == 0x1F) continue;
        EXPECT_EQ(ReadPort(m, uint16_t(port)), 0) << std::hex << port;
    }
}

TEST_F(PortsTest, KeyboardRowFollowsPortThree) {
    m.KeyboardMatrix[4] = 0xBF;
    WritePort(m, 0x03, 0x04);
    EXPECT_EQ(ReadPort(m, 0x58), 0xBF);
    WritePort(m, 0x03, 0xC4); // bits 7..6 are the window slot, not the row
    EXPECT_EQ(ReadPort(m, 0x58), 0xBF);
    // Rows 9 to 15 hold no keys and read 0xFF.
    for (uint8_t row = 9; row < 16; ++row) {
        WritePort(m, 0x03, row);
        EXPECT_EQ(ReadPort(m, 0x58), 0xFF);
    }
}

} // namespace
} // namespace vokrel
