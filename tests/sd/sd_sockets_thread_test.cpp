// Socket changes made on one thread while another clocks SPI bytes through the board: the change
// is taken up by the thread that owns the cards, between two register accesses, and requests made
// before it is taken up are merged.
#include "cards/sd_interface.h"
#include "core/ports.h"
#include "sd_test_support.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace vokrel {
namespace {

using sdtest::MakeImage;
using sdtest::ScratchDir;

class SocketThreadTest : public testing::Test {
protected:
    void SetUp() override {
        m.platform.host = &host;
        m.settings.SDslotnum = 0;
        SdInterfaceCreate(m);
        MakeImage(dir / "a.img", 100 * 512);
        MakeImage(dir / "b.img", 100 * 512);
        // The "emulation thread": clocks bytes through the data register and reads the status.
        m.emulationThread = std::thread([this] {
            while (!stop.load()) {
                WritePort(m, 0x0011, 0xC0);
                WritePort(m, 0x0010, 0x40);
                lastStatus.store(ReadPort(m, 0x0011));
            }
        });
    }
    void TearDown() override {
        stop.store(true);
        m.emulationThread.join();
        SdInterfaceDestroy(m);
    }

    // Waits until the board thread has read `status` from the status register.
    bool StatusBecomes(uint8_t status) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (lastStatus.load() == status) return true;
            std::this_thread::yield();
        }
        return false;
    }

    HeadlessHost host{false};
    ScratchDir dir;
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    std::atomic<bool> stop{false};
    std::atomic<int> lastStatus{-1};
};

TEST_F(SocketThreadTest, ChangesAreTakenUpByTheThreadThatOwnsTheCards) {
    ASSERT_TRUE(StatusBecomes(0xD0));
    SdSocketsApply(m, {dir / "a.img", ""}, {SdSocketImage, 0}, 1);
    EXPECT_TRUE(StatusBecomes(0x30)) << "socket 0 filled";
    SdSocketsApply(m, {"", ""}, {0, 0}, 1);
    EXPECT_TRUE(StatusBecomes(0xF0)) << "socket 0 emptied";
    // Two requests before the thread looks: both sockets end up as the later request says.
    SdSocketsApply(m, {dir / "a.img", dir / "b.img"}, {SdSocketImage, SdSocketImage}, 3);
    SdSocketsApply(m, {"", dir / "b.img"}, {0, SdSocketImage}, 1);
    EXPECT_TRUE(StatusBecomes(0xB0)) << "socket 1 only";
}

} // namespace
} // namespace vokrel
