// Parallel-port bridge: the strobe sequences and waits of the bus cycles, the board's traffic
// routed to a real cartridge (a simulated adapter here), a missing port, and finding the ppdev
// port by its base address.
#include "cards/lpt_bridge.h"
#include "cards/sd_interface.h"
#include "core/ports.h"
#include "platform/linux/ppdev.h"
#include "sd_test_support.h"
#include "simulated_lpt_adapter.h"

#include <fstream>

namespace vokrel {
namespace {

using sdtest::PortEvent;
using sdtest::ScratchDir;
using sdtest::SimulatedLptAdapter;
using sdtest::SteppingClockHost;

// One-letter aliases keep the expected event tables below readable.
constexpr auto D = PortEvent::Data;
constexpr auto C = PortEvent::Control;
constexpr auto R = PortEvent::Read;
constexpr auto W = PortEvent::Wait;

// Index strobe with the register number, then data strobe with the value: 5 µs each.
std::vector<PortEvent> AdapterWrite(int number, int value) {
    // Each register write logs eight events and waits 5 + 5 = 10 µs in total: the register number
    // on the data lines, control 10, a wait, control 11, then the value, control 9, a wait,
    // control 11.
    return {{D, number}, {C, 10}, {W, 5}, {C, 11}, {D, value}, {C, 9}, {W, 5}, {C, 11}};
}

// Concatenates the parts in the order given, so an expected log reads top to bottom as the bus
// cycle runs.
std::vector<PortEvent> Join(std::initializer_list<std::vector<PortEvent>> parts) {
    std::vector<PortEvent> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class LptBridgeTest : public testing::Test {
protected:
    // The host, the adapter and SDLPT are set before SdInterfaceCreate so the interface is built
    // with the simulated port in place.
    void SetUp() override {
        m.platform.host = &host;
        m.platform.parallelPort = &adapter;
        m.settings.SDLPT = true;
        SdInterfaceCreate(m);
    }
    void TearDown() override { SdInterfaceDestroy(m); }

    SteppingClockHost host;
    // host is declared before adapter, and members are initialised in declaration order, so the
    // address handed over here points at a constructed object.
    SimulatedLptAdapter adapter{&host};
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    // Likewise, m can bind to *owner only because owner is declared, and so initialised, first.
    Machine& m = *owner;
};

// The address 0x1234 goes out low byte first: register 9 gets 0x34 and register 10 gets 0x12. The
// read ends with the data byte 0xC3 coming back on a Read event.
TEST_F(LptBridgeTest, BusCyclesStrobeTheAdapterWithTheirWaits) {
    adapter.cartridge[0x1234] = 0xC3;
    struct {
        const char* name;
        bool read;
        std::vector<PortEvent> expected;
    } cases[] = {
        {"read", true,
         Join({AdapterWrite(11, 0x90),
               AdapterWrite(9, 0x34),
               AdapterWrite(10, 0x12),
               {{D, 4}, {C, 10}, {W, 5}, {C, 3}},
               {{C, 0x21}, {W, 5}, {R, 0xC3}},
               {{D, 12}, {C, 10}, {W, 2}, {C, 11}}})},
        {"write", false,
         Join({AdapterWrite(11, 0x80),
               AdapterWrite(9, 0x34),
               AdapterWrite(10, 0x12),
               AdapterWrite(8, 0x5A),
               {{D, 8}, {C, 10}, {W, 5}, {C, 3}},
               {{W, 5}, {C, 11}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so each comparison sees only the one cycle just run.
        adapter.log.clear();
        // Waits are logged in microseconds and host.now counts nanoseconds, hence the factor of
        // 1000 below: the cycle must really take at least its summed waits.
        const int64_t start = host.now;
        if (c.read) {
            EXPECT_EQ(LptBusRead(m, 0x1234), 0xC3);
        } else {
            LptBusWrite(m, 0x1234, 0x5A);
        }
        EXPECT_EQ(adapter.log, c.expected);
        int waited = 0;
        for (const auto& e : adapter.log) waited += e.kind == W ? e.value : 0;
        // Read: three register writes of 10 µs plus 5 + 5 + 2 = 42 µs. Write: four register writes
        // plus 5 + 5 = 50 µs.
        EXPECT_EQ(waited, c.read ? 42 : 50);
        EXPECT_GE(host.now - start, waited * 1000);
    }
    // The read case runs first and still sees 0xC3; only the later write case stores 0x5A.
    EXPECT_EQ(adapter.cartridge[0x1234], 0x5A);
    EXPECT_EQ(adapter.readCycles, 1);
    EXPECT_EQ(adapter.writeCycles, 1);
}

TEST_F(LptBridgeTest, WholeCartridgePageWithUseCartMem) {
    m.settings.SDcartridge = true;
    m.settings.UseCartMem = true;
    // Seeds every 0x101st byte with i * 3 truncated to a byte. The checks take the expected value
    // from the adapter, so unseeded bytes are covered too.
    for (uint32_t i = 0; i < 0x4000; i += 0x101) adapter.cartridge[i] = uint8_t(i * 3);
    struct {
        uint16_t address; // guest address in a cartridge page
        uint16_t offset;  // cartridge page offset on the bus
    } cases[] = {
        {0x0000, 0x0000}, {0x1A1A, 0x1A1A}, {0xC000 + 0x2525, 0x2525}, {0xFC01, 0x3C01}, {0x3FFF, 0x3FFF}};
    // Each guest address reaches the bus as its low 14 bits: 0xFC01 & 0x3FFF = 0x3C01, and 0xC000
    // + 0x2525 gives 0x2525.
    for (const auto& c : cases) {
        EXPECT_EQ(SdCartRead(m, c.address), adapter.cartridge[c.offset]) << std::hex << c.address;
        // XOR with 0x5A gives each offset a value of its own, so a write landing at the wrong
        // offset is noticed.
        SdCartWrite(m, c.address, uint8_t(c.offset ^ 0x5A));
        EXPECT_EQ(adapter.cartridge[c.offset], uint8_t(c.offset ^ 0x5A)) << std::hex << c.address;
    }
    EXPECT_EQ(m.sd.romBank, 0) << "nothing of the local board is touched";
}

// Without UseCartMem, flash at 0x0010 is read locally, while offsets 0x3C01 and 0x3FFD (from
// 0xFFFD) are forwarded to the adapter.
TEST_F(LptBridgeTest, CartridgeRegisterWindowWithoutUseCartMem) {
    m.settings.SDcartridge = true;
    m.sd.flash[0x0010] = 0x77;
    adapter.cartridge[0x3C01] = 0x99;
    EXPECT_EQ(SdCartRead(m, 0x0010), 0x77) << "flash stays local";
    EXPECT_EQ(SdCartRead(m, 0x3C01), 0x99);
    EXPECT_EQ(SdCartRead(m, 0xFFFD), adapter.cartridge[0x3FFD]);
    SdCartWrite(m, 0x3C00, 0x12);
    SdCartWrite(m, 0x3C03, 0x80);
    EXPECT_EQ(adapter.cartridge[0x3C00], 0x12);
    EXPECT_EQ(adapter.cartridge[0x3C03], 0x80);
    // The write of 0x80 to 0x3C03 went to the adapter and left the local auto-read flag off.
    EXPECT_FALSE(m.sd.autoRead);
    // The write counter is sampled so the next line can show that the bank-latch write starts no
    // bus cycle.
    const int writes = adapter.writeCycles;
    SdCartWrite(m, 0x3C02, 0x35); // the ROM bank latch is the local board's
    EXPECT_EQ(adapter.writeCycles, writes);
    // The written 0x35 is kept locally as bank 0x30.
    EXPECT_EQ(m.sd.romBank, 0x30);
}

// With SDslotnum 1, ports 0x20 and 0x24 reach cartridge offset 0xFC00 and ports 0x21 and 0x25
// reach 0xFC01, while port 0x22 reads 0x00 here.
TEST_F(LptBridgeTest, SlotRegistersGoToTheRealBoard) {
    m.settings.SDslotnum = 1;
    adapter.cartridge[0xFC00] = 0x42;
    adapter.cartridge[0xFC01] = 0x24;
    EXPECT_EQ(ReadPort(m, 0x0020), 0x42);
    EXPECT_EQ(ReadPort(m, 0x0025), 0x24);
    EXPECT_EQ(ReadPort(m, 0x0022), 0x00);
    WritePort(m, 0x0024, 0x51);
    EXPECT_EQ(adapter.cartridge[0xFC00], 0x51);
    WritePort(m, 0x0021, 0xC8);
    EXPECT_EQ(adapter.cartridge[0xFC01], 0xC8);
    // Writing 0xC8 to 0xFC01 is also latched locally: both cards end up selected and auto-read is
    // switched on.
    EXPECT_TRUE(m.sd.cards[0].selected) << "the selects are latched locally too";
    EXPECT_TRUE(m.sd.cards[1].selected);
    EXPECT_TRUE(m.sd.autoRead);
    // Auto-read takes the local card's reply even with the bridge.
    m.sd.cards[0].reply = 0x6B;
    // The read counter is sampled to show that, with auto-read on, port 0x20 is answered without a
    // bus cycle.
    const int reads = adapter.readCycles;
    EXPECT_EQ(ReadPort(m, 0x0020), 0x6B);
    EXPECT_EQ(adapter.readCycles, reads);
}

TEST(LptBridgeNoPort, TheUserIsToldAndTheDataLinesReadHigh) {
    // On a host that really has this port, the bridge would open it and there would be no message
    // to check.
    if (FindParallelPortByBase(0x378) >= 0) GTEST_SKIP() << "this host has a parallel port at 0x378";
    SteppingClockHost host;
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    m.platform.host = &host;
    m.settings.SDLPT = true;
    SdInterfaceCreate(m);
    // Creation reports exactly one message; its text and caption are compared byte for byte,
    // accents and CR LF included.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].first, "Nem férhető hozzá a giveio.sys driver!\r\nA hardver-kezelő funkciók "
                                      "valószinűleg nem fognak működni.");
    EXPECT_EQ(host.messages[0].second, "SD_InitLPT() - Hiba");
    const int64_t start = host.now;
    // With no port the data lines read as 0xFF, and the cycle still costs its 42 µs, that is
    // 42'000 ns of host time.
    EXPECT_EQ(LptBusRead(m, 0xFC01), 0xFF);
    EXPECT_GE(host.now - start, 42'000) << "the cycle keeps its timing";
    // A write with no port has nothing observable to check; it only has to return.
    LptBusWrite(m, 0xFC00, 0x12);
    SdInterfaceDestroy(m);
    // Destroying the interface leaves no port pointer behind.
    EXPECT_EQ(m.sd.lpt.port, nullptr);
}

// The base-addr files hold decimal values, 888 being 0x378 and 632 being 0x278, and the port
// number comes from the directory name.
TEST(ParallelPortDiscovery, FindsThePortByItsBaseAddress) {
    ScratchDir proc;
    ScratchDir dev;
    const struct {
        const char* name;
        const char* baseAddr;
    } ports[] = {
        {"parport0", "888\t-1\n"}, {"parport1", "632\t-1\n"}, {"parportx", "956\t-1\n"}, {"parport2", ""}};
    for (const auto& p : ports) {
        std::filesystem::create_directories(proc / p.name);
        std::ofstream(proc / (std::string(p.name) + "/base-addr")) << p.baseAddr;
    }
    EXPECT_EQ(FindParallelPortByBase(0x378, proc.str()), 0);
    EXPECT_EQ(FindParallelPortByBase(0x278, proc.str()), 1);
    // 0x3BC (956) is listed only under parportx, whose name has no number, and parport2's empty
    // base-addr matches nothing, so this search gives -1.
    EXPECT_EQ(FindParallelPortByBase(0x3BC, proc.str()), -1);
    // A missing proc directory gives -1 as well.
    EXPECT_EQ(FindParallelPortByBase(0x378, proc / "none"), -1);
    // A device node that is no parallel port (here a plain file) cannot be claimed.
    std::ofstream(dev / "parport1") << "";
    // Port 1 is found, but its node is a plain file that cannot be claimed. For 0x378, port 0 has
    // no node at all, and both calls give null.
    EXPECT_EQ(OpenParallelPort(0x278, proc.str(), dev.str()), nullptr);
    EXPECT_EQ(OpenParallelPort(0x378, proc.str(), dev.str()), nullptr);
}

} // namespace
} // namespace vokrel
