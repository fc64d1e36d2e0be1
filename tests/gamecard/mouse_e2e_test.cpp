// The mouse end to end: a guest program drives the PS/2 port through the GameCard in vokrel-headless
// while a cursor script moves the host cursor, and its results are read from the RAM dump.
#include "support/guest_dir.h"

#include <gtest/gtest.h>

namespace vokrel {
namespace {

TEST(MouseEndToEnd, GuestResetsTheMouseReadsItsIdAndPollsMovement) {
    // mouse_poll.asm: reset, get ID, remote mode, two polls about 0.55 s apart; acks and answers stored from
    // 0x4000.
    const test::GuestDir dir("mouse_poll.bin", "GameCardSlot = 2\nGameCardROM = empty.bin\n");
    // In the window from the start; 300 right and 10 up with the left button down before the second poll.
    dir.Write("cursor.txt", "0 100 200\n"
                            "0.3 400 190 L\n");
    const auto run = dir.Run({"--seconds", "1", "--cursor", dir / "cursor.txt", "--dump", dir / "dump.bin"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::string dump = dir.Read("dump.bin");
    ASSERT_EQ(dump.size(), 65536u + 16384u);
    const std::vector<uint8_t> expected = {
        0x00, 0xFA, 0xAA, 0x00,       // reset: acknowledged, self-test passed, ID 0
        0x00, 0xFA, 0x00,             // get device ID
        0x00, 0xFA,                   // remote mode
        0x00, 0xFA, 0x08, 0x00, 0x00, // first poll: the cursor has just been found, no movement
        0x00, 0xFA, 0x49, 0x2C, 0x0A, // second poll: X overflow, left button; 300 (0x12C) right, 10 up
    };
    const std::vector<uint8_t> stored(dump.begin() + 0x4000, dump.begin() + 0x4000 + long(expected.size()));
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(uint8_t(dump[0x4100]), 0) << "frame errors";
    EXPECT_EQ(uint8_t(dump[0x4101]), 0x55) << "the guest did not finish";
}

} // namespace
} // namespace vokrel
