// Movement packets: the read-data command answered from the host cursor over the video window
// and the host buttons, polled through the PS/2 line like a guest does.
#include "cards/mouse.h"
#include "core/machine.h"
#include "platform/pointer.h"
#include "ps2_test_host.h"

#include <gtest/gtest.h>

#include <memory>

namespace vokrel {
namespace {

class FixedPointer : public PointerSource {
public:
    PointerSample Sample(uint64_t guestTStates) override {
        times.push_back(guestTStates);
        return now;
    }
    PointerSample now;
    std::vector<uint64_t> times;
};

PointerSample At(int32_t x, int32_t y, bool left = false, bool right = false) {
    return {true, x, y, left, right};
}
const PointerSample Outside{};

class MousePacketTest : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    test::Ps2TestHost host{m, 0x43}; // register 3 of the card in slot 3
    FixedPointer pointer;

    MousePacketTest() {
        m.settings.GameCardSlot = 3;
        m.platform.pointer = &pointer;
        MouseReset(m);
    }

    std::vector<uint8_t> Poll(const PointerSample& sample) {
        pointer.now = sample;
        std::vector<uint8_t> answer = host.Exchange({0xEB});
        if (!answer.empty() && answer[0] == 0xFA) answer.erase(answer.begin());
        return answer;
    }
};

TEST_F(MousePacketTest, PacketsReportMovementBetweenPollsAndTheButtons) {
    // Each row is one poll after the previous row's.
    struct {
        PointerSample cursor;
        std::vector<uint8_t> packet;
    } polls[] = {
        {At(100, 200), {0x08, 0x00, 0x00}},                   // first poll inside: no movement yet
        {At(400, 190, true), {0x49, 0x2C, 0x0A}},             // 300 right (X overflow), 10 up, left
        {At(395, 197, true, true), {0x3B, 0xFB, 0xF9}},       // 5 left, 7 down: both signs, both buttons
        {At(395, 497), {0xA8, 0x00, 0xD4}},                   // 300 down: Y overflow and sign
        {At(395, 497, false, true), {0x0A, 0x00, 0x00}},      // still, right button
        {Outside, {0x08, 0x00, 0x00}},                        // outside: nothing moves
        {At(10, 10, true), {0x09, 0x00, 0x00}},               // back inside: first poll marks the place
        {At(12, 8), {0x08, 0x02, 0x02}},                      // then movement counts again
        {{false, 500, 500, false, true}, {0x0A, 0x00, 0x00}}, // buttons count outside too
    };
    for (size_t i = 0; i < std::size(polls); ++i) {
        EXPECT_EQ(Poll(polls[i].cursor), polls[i].packet) << "poll " << i;
    }
}

TEST_F(MousePacketTest, WithoutAPointerTheCursorIsOutside) {
    m.platform.pointer = nullptr;
    EXPECT_EQ(Poll(At(1, 1, true)), (std::vector<uint8_t>{0x08, 0x00, 0x00}));
    EXPECT_FALSE(m.mouse.cursorValid);
}

TEST_F(MousePacketTest, TheCursorIsSampledOncePerPollAtTheGuestTime) {
    m.TotalTStates = 123456;
    Poll(At(1, 1));
    m.TotalTStates = 999999;
    host.Exchange({0xE9, 0xF2, 0xFF});
    Poll(At(1, 1));
    EXPECT_EQ(pointer.times, (std::vector<uint64_t>{123456, 999999}));
}

} // namespace
} // namespace vokrel
