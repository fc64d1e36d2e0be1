// SD card in SPI mode against image files: registers and size classes, initialisation, block
// reads and writes round-tripped through the image, stops, refusals at the end of the card,
// attach errors and host I/O failures.
#include "sd_test_support.h"

#include <sys/wait.h>

namespace vokrel {
namespace {

using sdtest::CardBench;
using sdtest::MakeImage;
using sdtest::Pattern;
using sdtest::ReadFileBytes;
using sdtest::ScratchDir;

// One sector of the card and of every test image, in bytes.
constexpr uint64_t Sector = 512;

// Only the CSD fields the tests check; cSizeMult stays 0 for the high-capacity layout, which has
// none.
struct CsdFields {
    bool highCapacity;
    uint32_t readBlockLength; // 2^READ_BL_LEN
    uint32_t cSize;
    uint32_t cSizeMult;
};

// Reads the CSD register as laid out by the SD standard. The version comes from the top two bits
// of byte 0 (1 means the high-capacity layout) and READ_BL_LEN from the low nibble of byte 5. Then
// comes either the 12-bit C_SIZE over bytes 6 to 8 with the 3-bit C_SIZE_MULT over bytes 9 and 10,
// or, for high capacity, a 22-bit C_SIZE over bytes 7 to 9.
CsdFields DecodeCsd(const std::vector<uint8_t>& csd) {
    CsdFields f{};
    f.highCapacity = (csd[0] >> 6) == 1;
    f.readBlockLength = 1u << (csd[5] & 0x0F);
    if (f.highCapacity) {
        f.cSize = uint32_t(csd[7] & 0x3F) << 16 | uint32_t(csd[8]) << 8 | csd[9];
    } else {
        f.cSize = uint32_t(csd[6] & 3) << 10 | uint32_t(csd[7]) << 2 | csd[8] >> 6;
        f.cSizeMult = uint32_t(csd[9] & 3) << 1 | csd[10] >> 7;
    }
    return f;
}

// In the standard layout, capacity is (C_SIZE + 1) * 2^(C_SIZE_MULT + 2) * block length: 250 * 4 *
// 512 gives 1000 sectors and 4096 * 512 * 512 gives 1 GiB. 2 GiB needs the 1024-byte block length
// because the other two fields are at their maximum. High capacity is (C_SIZE + 1) * 512 KiB, so
// 64 GiB gives 131071, a value past 16 bits.
TEST(SdCardRegisters, CsdDescribesTheImageSize) {
    struct {
        const char* name;
        uint64_t sectors;
        CsdFields expected;
    } cases[] = {
        {"1,000 sectors", 1000, {false, 512, 249, 0}},
        {"32 MiB", 65536, {false, 512, 4095, 2}},
        {"1 GiB", 1u << 21, {false, 512, 4095, 7}},
        {"exactly 2 GiB", 1u << 22, {false, 1024, 4095, 7}},
        {"2 GiB + 1 sector", (1u << 22) + 1, {true, 512, 4095, 0}},
        {"capacity 0", 0, {false, 512, 4095, 0}},
        {"64 GiB: C_SIZE needs its top bits", uint64_t(1) << 27, {true, 512, 131071, 0}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is rewritten for every case and a fresh bench attaches it, so no state
        // carries over between sizes.
        MakeImage(dir / "card.img", c.sectors * Sector);
        CardBench bench;
        bench.Attach(dir / "card.img");
        bench.Initialise();
        // CMD9 answers R1 0x00 and then sends the 16 CSD bytes as a data block.
        ASSERT_EQ(bench.Command(9), 0x00);
        const std::vector<uint8_t> csd = bench.DataBlock(16);
        const CsdFields f = DecodeCsd(csd);
        EXPECT_EQ(f.highCapacity, c.expected.highCapacity);
        EXPECT_EQ(f.readBlockLength, c.expected.readBlockLength);
        EXPECT_EQ(f.cSize, c.expected.cSize);
        if (!f.highCapacity) {
            EXPECT_EQ(f.cSizeMult, c.expected.cSizeMult);
            // WRITE_BL_LEN has its low two bits at the top of byte 13. 10 (1024 bytes) leaves
            // binary 10 there, i.e. 0x80; 9 (512 bytes) leaves 01, i.e. 0x40.
            EXPECT_EQ(csd[13], c.expected.readBlockLength == 1024 ? 0x80 : 0x40) << "WRITE_BL_LEN";
            // For standard capacity the card's working block length follows READ_BL_LEN, so the 2
            // GiB card starts at 1024.
            EXPECT_EQ(bench.card.blockLength, c.expected.readBlockLength);
        }
        // Only the high-capacity card takes sector numbers as addresses.
        EXPECT_EQ(bench.card.blockAddressing, c.expected.highCapacity);
    }
}

TEST(SdCardRegisters, CidIsTheFixedIdentity) {
    ScratchDir dir;
    MakeImage(dir / "card.img", 1000 * Sector);
    CardBench bench;
    bench.Attach(dir / "card.img");
    bench.Initialise();
    ASSERT_EQ(bench.Command(10), 0x00);
    const std::vector<uint8_t> expected = {0x03, 'S',  'D',  'S',  'D',  'E',  'M',  'U',
                                           0x10, 0x01, 0x02, 0x03, 0x04, 0x01, 0x09, 0xFF};
    EXPECT_EQ(bench.DataBlock(16), expected);
    // After the CID block the card sends fill and is back in the ready state.
    EXPECT_EQ(bench.X(), 0xFF);
    EXPECT_EQ(bench.card.state, SdReady);
}

// One command and everything the card answers after the frame, up to and including the first 0xFF
// that follows the answer. With `reselect` the driver lifts the select line for one fill byte
// before the command, as many FAT drivers do between CMD55 and the ACMD.
struct Step {
    uint8_t command;
    uint32_t argument;
    // answer[0] is the R1 returned by Command; the rest are the bytes that follow, ending with the
    // expected 0xFF.
    std::vector<uint8_t> answer;
    bool reselect = false;
};

// R1 values in the steps are 0x01 for idle, 0x00 for ready and 0x04 for an illegal command. The
// OCR bytes 0x80 and 0xC0 differ only in the CCS bit the case names mention. A standard-capacity
// card leaves CMD8 wholly unanswered, so all six bytes are fill.
TEST(SdCardProtocol, InitialisationSequences) {
    const uint64_t standard = 1000;
    // 2^22 sectors is 2 GiB, the largest size the CSD test still reports in the standard layout;
    // one more sector makes the card high capacity.
    const uint64_t high = (1u << 22) + 1;
    struct {
        const char* name;
        uint64_t sectors;
        std::vector<Step> steps;
    } cases[] = {
        {"standard capacity: CMD8 unanswered, OCR without CCS",
         standard,
         {{0, 0, {0x01, 0xFF}},
          {8, 0x1AA, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
          {55, 0, {0x01, 0xFF}},
          {41, 0x40000000, {0x00, 0xFF}},
          {58, 0, {0x00, 0x80, 0xFF, 0xFF, 0x00, 0xFF}}}},
        {"high capacity: CMD8 echoes the pattern, OCR with CCS",
         high,
         {{0, 0, {0x01, 0xFF}},
          {8, 0x1AA, {0x01, 0x00, 0x00, 0x01, 0xAA, 0xFF}},
          {8, 0x155, {0x01, 0x00, 0x00, 0x01, 0x55, 0xFF}},
          {55, 0, {0x01, 0xFF}},
          {41, 0x40000000, {0x00, 0xFF}},
          {58, 0, {0x00, 0xC0, 0xFF, 0xFF, 0x00, 0xFF}}}},
        {"CMD1 initialises too",
         standard,
         {{0, 0, {0x01, 0xFF}}, {1, 0, {0x01, 0xFF}}, {58, 0, {0x00, 0x80, 0xFF, 0xFF, 0x00, 0xFF}}}},
        {"idle: data commands get R1 only",
         standard,
         {{58, 0, {0x01, 0xFF}}, {9, 0, {0x01, 0xFF}}, {17, 0, {0x01, 0xFF}}, {5, 0, {0x01, 0xFF}}}},
        {"idle: CMD55 then another command is illegal and stays idle",
         standard,
         {{55, 0, {0x01, 0xFF}}, {17, 0, {0x04, 0xFF}}, {58, 0, {0x01, 0xFF}}}},
        {"standard capacity: the ACMD after a reselect still counts",
         standard,
         {{0, 0, {0x01, 0xFF}},
          {55, 0, {0x01, 0xFF}},
          {41, 0x40000000, {0x00, 0xFF}, true},
          {55, 0, {0x00, 0xFF}, true},
          {41, 0, {0x00, 0xFF}, true},
          {58, 0, {0x00, 0x80, 0xFF, 0xFF, 0x00, 0xFF}, true}}},
        {"high capacity: the ACMD after a reselect still counts",
         high,
         {{0, 0, {0x01, 0xFF}},
          {8, 0x1AA, {0x01, 0x00, 0x00, 0x01, 0xAA, 0xFF}, true},
          {55, 0, {0x01, 0xFF}, true},
          {41, 0x40000000, {0x00, 0xFF}, true},
          {58, 0, {0x00, 0xC0, 0xFF, 0xFF, 0x00, 0xFF}, true}}},
        {"a plain command after CMD55 and a reselect still ends the application command",
         standard,
         {{55, 0, {0x01, 0xFF}},
          {17, 0, {0x04, 0xFF}, true},
          {41, 0, {0x01, 0xFF}, true},
          {0, 0, {0x01, 0xFF}},
          {1, 0, {0x01, 0xFF}},
          {55, 0, {0x00, 0xFF}},
          {9, 0, {0x04, 0xFF}, true},
          {41, 0, {0x04, 0xFF}, true},
          {58, 0, {0x00, 0x80, 0xFF, 0xFF, 0x00, 0xFF}}}},
        {"ready: unknown commands are illegal, the card stays ready",
         standard,
         {{0, 0, {0x01, 0xFF}},
          {1, 0, {0x01, 0xFF}},
          {5, 0, {0x04, 0xFF}},
          {55, 0, {0x00, 0xFF}},
          {17, 0, {0x04, 0xFF}},
          {12, 0, {0x00, 0xFF}},
          {58, 0, {0x00, 0x80, 0xFF, 0xFF, 0x00, 0xFF}},
          {0, 0, {0x01, 0xFF}},
          {58, 0, {0x01, 0xFF}}}},
    };
    // One directory serves every case. Each case rewrites the image and attaches a fresh bench, so
    // every sequence starts from a newly attached card.
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeImage(dir / "card.img", c.sectors * Sector);
        CardBench bench;
        bench.Attach(dir / "card.img");
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "CMD" << int(step.command));
            // The deselect costs one fill byte, which must answer 0xFF, and the card is selected
            // again before the frame.
            if (step.reselect) {
                bench.Deselect();
                EXPECT_EQ(bench.X(), 0xFF);
                bench.Select();
            }
            // Command returns the first answer byte. The rest are clocked out with fill only up to
            // the expected length, so the closing 0xFF also shows the answer ended where the case
            // says.
            std::vector<uint8_t> answer = {bench.Command(step.command, step.argument)};
            while (answer.size() < step.answer.size()) answer.push_back(bench.X());
            EXPECT_EQ(answer, step.answer);
        }
    }
}

TEST(SdCardProtocol, FillBytesNeverStartAFrame) {
    ScratchDir dir;
    MakeImage(dir / "card.img", 1000 * Sector);
    CardBench bench;
    bench.Attach(dir / "card.img");
    bench.Initialise();
    // A frame starts only with a byte whose top two bits are 01 (0x40 to 0x7F); these fills sit on
    // both sides of that range, right at its edges and at the extremes.
    for (uint8_t fill : {0x00, 0x3F, 0x80, 0xBF, 0xC0, 0xFF}) {
        EXPECT_EQ(bench.X(fill), 0xFF);
        // Had the byte started a frame, the command below would be misread.
        EXPECT_EQ(bench.Command(58), 0x00) << int(fill);
        // Drains the four OCR bytes of the R3 answer so the next round starts on a clean frame.
        bench.Bytes(4);
    }
}

TEST(SdCardProtocol, EmptySocketIgnoresExchanges) {
    CardBench bench;
    // A recognisable reply value shows whether an exchange touched the card.
    bench.card.reply = 0x42;
    bench.Select();
    // prevSelected is cleared by hand, so its staying false below shows the exchange did not even
    // record the select line.
    bench.card.prevSelected = false;
    SdCardExchange(bench.card, 0x40);
    EXPECT_EQ(bench.card.reply, 0x42);
    EXPECT_FALSE(bench.card.prevSelected);

    ScratchDir dir;
    MakeImage(dir / "card.img", 1000 * Sector);
    // Attaching with the empty socket type marks the socket empty and leaves it unattached, so
    // exchanges still change nothing.
    bench.Attach(dir / "card.img", SdSocketEmpty);
    EXPECT_TRUE(bench.card.empty);
    EXPECT_FALSE(bench.card.attached);
    SdCardExchange(bench.card, 0x40);
    EXPECT_EQ(bench.card.reply, 0x42);
}

TEST(SdCardProtocol, DeselectedCardAnswersFillAndForgetsTheTransfer) {
    ScratchDir dir;
    MakeImage(dir / "card.img", 1000 * Sector, 1000 * Sector);
    CardBench bench;
    bench.Attach(dir / "card.img");
    bench.Initialise();
    // 3 * Sector is a byte address because the card is standard capacity.
    ASSERT_EQ(bench.Command(17, 3 * Sector), 0x00);
    EXPECT_EQ(bench.X(), SdStartBlockToken);
    // Stops in the middle of the block, ten bytes in.
    bench.Bytes(10);
    bench.Deselect();
    // While deselected, the card answers fill even to a 0x00 byte.
    EXPECT_EQ(bench.X(0x00), 0xFF);
    bench.Select();
    // 600 bytes is more than the rest of the block could take, so nothing of the abandoned
    // transfer resumes after the reselect.
    const std::vector<uint8_t> after = bench.Bytes(600);
    EXPECT_EQ(after, std::vector<uint8_t>(600, 0xFF)) << "back to ready: nothing until a new command";
    ASSERT_EQ(bench.Command(17, 4 * Sector), 0x00);
    EXPECT_EQ(bench.DataBlock(512), Pattern(4 * Sector, 512));
}

// Round trips run with direct I/O on a disk file system and on tmpfs, and with cached I/O.
class SdCardTransfer : public testing::TestWithParam<sdtest::StoreKind> {
protected:
    void SetUp() override {
        if (!std::filesystem::is_directory(GetParam().directory))
            GTEST_SKIP() << GetParam().directory << " missing";
        dir = std::make_unique<ScratchDir>(GetParam().directory);
        image = *dir / "card.img";
        // 1000 sectors, filled so every read can be compared against Pattern.
        MakeImage(image, 1000 * Sector, 1000 * Sector);
        bench.Attach(image);
        // ForceCached comes after Attach opened the store and before Initialise, so every command
        // of the test goes through the chosen path.
        if (GetParam().cached) sdtest::ForceCached(bench.card.backing);
        bench.Initialise();
    }

    std::unique_ptr<ScratchDir> dir;
    std::string image;
    CardBench bench;
};

// Standard-capacity arguments are byte addresses, so argument and position coincide; CMD16 sets
// lengths that need not be whole sectors.
TEST_P(SdCardTransfer, SingleBlockReads) {
    struct {
        const char* name;
        uint32_t blockLength; // 0: leave the card's default
        uint32_t argument;
        uint64_t position;
        uint32_t length;
    } cases[] = {
        {"sector 5", 0, 5 * 512, 5 * 512, 512},
        {"last sector", 0, 999 * 512, 999 * 512, 512},
        {"16 bytes at byte address 0x203", 16, 0x203, 0x203, 16},
        {"one byte at an odd address", 1, 0x1234F, 0x1234F, 1},
        {"2,048 bytes across four sectors", 2048, 100 * 512 + 7, 100 * 512 + 7, 2048},
        {"a longer length is limited to 2,048", 4096, 200 * 512, 200 * 512, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A zero block length skips CMD16 and relies on the 512 restored at the end of the
        // previous case, or on the card's default for the first case.
        if (c.blockLength) {
            ASSERT_EQ(bench.Command(16, c.blockLength), 0x00);
        }
        ASSERT_EQ(bench.Command(17, c.argument), 0x00);
        EXPECT_EQ(bench.DataBlock(c.length), Pattern(c.position, c.length));
        // After a single-block read the card sends fill and is ready again.
        EXPECT_EQ(bench.X(), 0xFF);
        EXPECT_EQ(bench.card.state, SdReady);
        ASSERT_EQ(bench.Command(16, 512), 0x00);
    }
}

TEST_P(SdCardTransfer, MultipleBlockReadRunsUntilCmd12) {
    ASSERT_EQ(bench.Command(18, 20 * Sector), 0x00);
    EXPECT_EQ(bench.DataBlock(512), Pattern(20 * Sector, 512));
    EXPECT_EQ(bench.X(), 0xFF) << "one fill byte between blocks";
    EXPECT_EQ(bench.DataBlock(512), Pattern(21 * Sector, 512));
    // CMD12 arrives while the third block starts: the data flows on during the frame.
    const uint8_t stop[6] = {0x4C, 0, 0, 0, 0, 0x61};
    std::vector<uint8_t> during;
    for (uint8_t b : stop) during.push_back(bench.X(b));
    const std::vector<uint8_t> third = Pattern(22 * Sector, 4);
    // The card answers the frame's six bytes with the fill between blocks, the start token and
    // three data bytes of sector 22, then stops. The last byte is fill, and R1 follows on the next
    // exchange.
    EXPECT_EQ(during, (std::vector<uint8_t>{0xFF, SdStartBlockToken, third[0], third[1], third[2], 0xFF}));
    EXPECT_EQ(bench.X(), 0x00) << "R1 of CMD12";
    EXPECT_EQ(bench.X(), 0xFF);
    // Right after the stop, a new single-block read works.
    ASSERT_EQ(bench.Command(17, 7 * Sector), 0x00);
    EXPECT_EQ(bench.DataBlock(512), Pattern(7 * Sector, 512));
}

TEST_P(SdCardTransfer, MultipleBlockReadOfShortBlocksContinuesByteForByte) {
    ASSERT_EQ(bench.Command(16, 16), 0x00);
    // 0x1F8 is 504, so the first 16-byte block covers 0x1F8 to 0x207 and the next starts right
    // after at 0x208. Blocks follow on by the block length, with no rounding to a sector start.
    ASSERT_EQ(bench.Command(18, 0x1F8), 0x00);
    EXPECT_EQ(bench.DataBlock(16), Pattern(0x1F8, 16));
    EXPECT_EQ(bench.X(), 0xFF);
    EXPECT_EQ(bench.DataBlock(16), Pattern(0x208, 16)) << "the second block crosses into sector 1";
}

TEST_P(SdCardTransfer, MultipleBlockReadStopsAtTheEndOfTheCard) {
    // Sectors 998 and 999 are the last two of 1000, so a third block would start at the end of the
    // card.
    ASSERT_EQ(bench.Command(18, 998 * Sector), 0x00);
    EXPECT_EQ(bench.DataBlock(512), Pattern(998 * Sector, 512));
    EXPECT_EQ(bench.X(), 0xFF);
    EXPECT_EQ(bench.DataBlock(512), Pattern(999 * Sector, 512));
    // The out-of-range token replaces the third start token, and the transfer ends on its own
    // without CMD12.
    EXPECT_EQ(bench.X(), SdDataErrorOutOfRangeToken);
    EXPECT_EQ(bench.card.state, SdReady);
    // R1 0x00 to CMD58 shows the card is ready and not left inside the transfer.
    EXPECT_EQ(bench.Command(58), 0x00);
}

TEST_P(SdCardTransfer, SingleBlockWriteReachesTheImage) {
    std::vector<uint8_t> data(512);
    // 0xA5 ^ i differs from Pattern, so the image check can tell new bytes from old.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0xA5 ^ i);
    ASSERT_EQ(bench.Command(24, 7 * Sector), 0x00);
    EXPECT_EQ(bench.SendBlock(data), SdDataAccepted);
    // Clocked right after the data response; 0xFF here means there is no busy phase.
    EXPECT_EQ(bench.X(), 0xFF) << "never busy";
    EXPECT_EQ(bench.card.state, SdReady);
    EXPECT_EQ(ReadFileBytes(image, 7 * Sector, 512), data);
    EXPECT_EQ(ReadFileBytes(image, 6 * Sector, 512), Pattern(6 * Sector, 512)) << "neighbours untouched";
    EXPECT_EQ(ReadFileBytes(image, 8 * Sector, 512), Pattern(8 * Sector, 512));
    ASSERT_EQ(bench.Command(17, 7 * Sector), 0x00);
    EXPECT_EQ(bench.DataBlock(512), data);
}

TEST_P(SdCardTransfer, MultipleBlockWriteEndsWithTheStopToken) {
    std::vector<std::vector<uint8_t>> blocks(3, std::vector<uint8_t>(512));
    for (size_t b = 0; b < blocks.size(); ++b) {
        for (size_t i = 0; i < 512; ++i) blocks[b][i] = uint8_t(b * 40 + i * 3);
    }
    ASSERT_EQ(bench.Command(25, 10 * Sector), 0x00);
    // Fill before the first token is skipped.
    EXPECT_EQ(bench.X(0xFF), 0xFF) << "fill before the token is ignored";
    for (const auto& block : blocks)
        EXPECT_EQ(bench.SendBlock(block, SdStartMultiWriteToken), SdDataAccepted);
    // The stop token ends the write; the card answers fill and is ready at once.
    EXPECT_EQ(bench.X(SdStopTranToken), 0xFF);
    EXPECT_EQ(bench.card.state, SdReady);
    // No busy phase: a read works at once.
    ASSERT_EQ(bench.Command(17, 10 * Sector), 0x00);
    EXPECT_EQ(bench.DataBlock(512), blocks[0]);
    for (size_t b = 0; b < blocks.size(); ++b)
        EXPECT_EQ(ReadFileBytes(image, (10 + b) * Sector, 512), blocks[b]);
    // Sector 13, just after the three written, keeps the pattern.
    EXPECT_EQ(ReadFileBytes(image, 13 * Sector, 512), Pattern(13 * Sector, 512));
}

TEST_P(SdCardTransfer, RefusedWritesLeaveTheImageAlone) {
    const std::vector<uint8_t> data(512, 0x3C);
    // Block length other than 512: the block is taken in and refused.
    ASSERT_EQ(bench.Command(16, 1024), 0x00);
    ASSERT_EQ(bench.Command(24, 0), 0x00);
    EXPECT_EQ(bench.SendBlock(data), SdDataWriteError);
    ASSERT_EQ(bench.Command(16, 512), 0x00);
    // Misaligned byte address.
    EXPECT_EQ(bench.Command(24, 0x203), SdR1AddressError);
    EXPECT_EQ(bench.card.state, SdReady);
    // At the end of the card.
    EXPECT_EQ(bench.Command(24, 1000 * Sector), SdR1ParameterError);
    // A multiple-block write: the block that would pass the end is refused.
    ASSERT_EQ(bench.Command(25, 999 * Sector), 0x00);
    EXPECT_EQ(bench.SendBlock(data), SdDataAccepted);
    EXPECT_EQ(bench.SendBlock(data), SdDataWriteError);
    // The stop token ends the refused transfer before the image is checked.
    bench.X(SdStopTranToken);
    // Sector 0, target of the refused 1024-byte write, is unchanged.
    EXPECT_EQ(ReadFileBytes(image, 0, 512), Pattern(0, 512));
    EXPECT_EQ(ReadFileBytes(image, 999 * Sector, 512), data);
    EXPECT_EQ(std::filesystem::file_size(image), 1000 * Sector) << "the image never grows";
}

TEST_P(SdCardTransfer, ReadsAtAndBeyondTheEndAreRefused) {
    struct {
        uint32_t blockLength;
        uint32_t argument;
        uint8_t r1;
    } cases[] = {
        {512, 999 * 512, 0x00},
        {512, 1000 * 512, SdR1ParameterError},
        {512, 5000 * 512, SdR1ParameterError},
        {16, 999 * 512 + 496, 0x00},
        {1024, 999 * 512, SdR1ParameterError},
        {512, 999 * 512 + 1, SdR1ParameterError}, // the offset would run past the end
    };
    // 16 bytes at 999 * 512 + 496 end exactly at 512000, the end of the card. 1024 bytes at 999 *
    // 512, or 512 bytes one byte later, would end past it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockLength << " at " << c.argument);
        ASSERT_EQ(bench.Command(16, c.blockLength), 0x00);
        ASSERT_EQ(bench.Command(17, c.argument), c.r1);
        // Only an accepted read has a block to drain before the fill check.
        if (c.r1 == 0) bench.DataBlock(c.blockLength);
        EXPECT_EQ(bench.X(), 0xFF);
        EXPECT_EQ(bench.card.state, SdReady);
    }
}

TEST_P(SdCardTransfer, FailedHostReadGivesTheDataErrorToken) {
    // The image shrinks behind the card's back: the card still believes in 1,000 sectors.
    ASSERT_EQ(::truncate(image.c_str(), 501 * Sector), 0);
    ASSERT_EQ(bench.Command(17, 700 * Sector), 0x00);
    EXPECT_EQ(bench.X(), SdDataErrorToken) << "no stale bytes handed out as data";
    EXPECT_EQ(bench.card.state, SdReady);
    EXPECT_EQ(bench.X(), 0xFF);
    // A multiple-block read: the good block, then the error in place of the next token.
    ASSERT_EQ(bench.Command(18, 500 * Sector), 0x00);
    EXPECT_EQ(bench.DataBlock(512), Pattern(500 * Sector, 512));
    EXPECT_EQ(bench.X(), 0xFF);
    // After the fill that follows the good block, the data error token stands where the next start
    // token would be.
    EXPECT_EQ(bench.X(), SdDataErrorToken);
    EXPECT_EQ(bench.card.state, SdReady);
    // The card recovers: a read within the shortened file works.
    ASSERT_EQ(bench.Command(17, 2 * Sector), 0x00);
    EXPECT_EQ(bench.DataBlock(512), Pattern(2 * Sector, 512));
}

TEST_P(SdCardTransfer, FailedHostWriteIsNotAcknowledged) {
    // The descriptor is swapped for a read-only one: every write to the store now fails.
    const int readOnly = ::open(image.c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    // dup2 puts the read-only descriptor on the very number the card's backing store holds, so the
    // card goes on using it unaware.
    ASSERT_GE(::dup2(readOnly, bench.card.backing.fd), 0);
    ::close(readOnly);
    ASSERT_EQ(bench.Command(24, 3 * Sector), 0x00);
    // The data response reports the write error instead of accepting the block.
    EXPECT_EQ(bench.SendBlock(std::vector<uint8_t>(512, 0x77)), SdDataWriteError);
    EXPECT_EQ(bench.card.state, SdReady);
    EXPECT_EQ(ReadFileBytes(image, 3 * Sector, 512), Pattern(3 * Sector, 512));
}

TEST_P(SdCardTransfer, DetachLeavesEveryWriteOnTheStore) {
    const std::vector<uint8_t> data(512, 0xE1);
    ASSERT_EQ(bench.Command(24, 42 * Sector), 0x00);
    ASSERT_EQ(bench.SendBlock(data), SdDataAccepted);
    // Detach closes the store; the block written through it, on the cached path too, must already
    // be in the file afterwards.
    SdCardDetach(bench.card);
    EXPECT_FALSE(BlockDeviceIsOpen(bench.card.backing));
    EXPECT_EQ(ReadFileBytes(image, 42 * Sector, 512), data);
}

INSTANTIATE_TEST_SUITE_P(Stores, SdCardTransfer, testing::ValuesIn(sdtest::StoreKinds),
                         sdtest::StoreKindName);

TEST(SdCardHighCapacity, SectorAddressedReadsAndWrites) {
    ScratchDir dir;
    const std::string image = dir / "sdhc.img";
    // The image is 2^22 + 64 sectors, just over 2 GiB, so the card is high capacity; only the
    // first 64 sectors carry the pattern.
    MakeImage(image, ((1u << 22) + 64) * Sector, 64 * Sector);
    CardBench bench;
    bench.Attach(image);
    bench.Initialise();
    ASSERT_EQ(bench.Command(17, 3), 0x00) << "the argument is a sector number";
    EXPECT_EQ(bench.DataBlock(512), Pattern(3 * Sector, 512));
    // CMD16 is accepted but has no effect under sector addressing, so blocks stay 512 bytes.
    ASSERT_EQ(bench.Command(16, 16), 0x00);
    ASSERT_EQ(bench.Command(17, 4), 0x00);
    EXPECT_EQ(bench.DataBlock(512), Pattern(4 * Sector, 512)) << "block length does not apply";
    const std::vector<uint8_t> data(512, 0x5E);
    // 2^22 + 63 is the last sector.
    ASSERT_EQ(bench.Command(24, (1u << 22) + 63), 0x00);
    EXPECT_EQ(bench.SendBlock(data), SdDataAccepted) << "last sector";
    EXPECT_EQ(ReadFileBytes(image, uint64_t((1u << 22) + 63) * Sector, 512), data);
    // One past the last sector.
    EXPECT_EQ(bench.Command(24, (1u << 22) + 64), SdR1ParameterError);
    EXPECT_EQ(bench.Command(24, 0xFFFFFFFF), SdR1ParameterError) << "no wrap to sector 0";
    EXPECT_EQ(bench.Command(17, 0xFFFFFFFF), SdR1ParameterError);
}

TEST(SdCardBootSignature, TypeFourImagesShowItWithoutChangingTheFile) {
    ScratchDir dir;
    const std::string image = dir / "nofat.img";
    MakeImage(image, 100 * Sector, 100 * Sector);
    // Byte 510 of the pattern must not already be 0x55, or the patch would be invisible.
    ASSERT_NE(sdtest::PatternByte(510), 0x55);
    // With the type that lacks the boot signature, reads show 0x55 0xAA at image bytes 510 and 511
    // when the block covers byte 510. 16 bytes at 500 put it at index 10; one byte at 511 and the
    // block at 512 miss it; a plain image type never patches.
    struct {
        int32_t type;
        uint32_t blockLength;
        uint32_t argument;
        size_t at; // index of byte 510 in the block; -1: not in it
        bool patched;
    } cases[] = {
        {SdSocketImageNoBootSignature, 512, 0, 510, true},
        {SdSocketImageNoBootSignature, 16, 500, 10, true},
        {SdSocketImageNoBootSignature, 1, 511, size_t(-1), false}, // starts at 511: not patched
        {SdSocketImageNoBootSignature, 512, 512, size_t(-1), false},
        {SdSocketImage, 512, 0, 510, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << ", " << c.blockLength << " at " << c.argument);
        CardBench bench;
        // A fresh bench per case attaches the same file with the case's type.
        bench.Attach(image, c.type);
        bench.Initialise();
        ASSERT_EQ(bench.Command(16, c.blockLength), 0x00);
        ASSERT_EQ(bench.Command(17, c.argument), 0x00);
        // The argument is a byte address here, so it is also the pattern offset.
        std::vector<uint8_t> expected = Pattern(c.argument, c.blockLength);
        if (c.patched) {
            expected[c.at] = 0x55;
            expected[c.at + 1] = 0xAA;
        }
        EXPECT_EQ(bench.DataBlock(c.blockLength), expected);
    }
    // The patch lives only in the data sent out; the file's own bytes 510 and 511 stay as written.
    EXPECT_EQ(ReadFileBytes(image, 510, 2), Pattern(510, 2)) << "the file keeps its bytes";
}

TEST(SdCardAttach, StoresThatCannotBeUsedGiveACardOfCapacityZero) {
    ScratchDir dir;
    // 1000 sectors plus a 100-byte tail, used below both as a drive form and as a plain image.
    MakeImage(dir / "odd.img", 1000 * Sector + 100, 1000 * Sector + 100);
    // A FIFO is neither a regular file nor a block device.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    struct {
        const char* name;
        std::string path;
        int32_t type;
        std::vector<RecordedMessage> messages;
        uint32_t capacity;
    } cases[] = {
        {"missing image",
         dir / "missing.img",
         SdSocketImage,
         {{"A megadott fájlt nem lehet megnyitni!", "Kártya csatolása - SD1: " + (dir / "missing.img"),
           MessageIcon::Error}},
         0},
        {"directory",
         dir.str(),
         SdSocketImageNoBootSignature,
         {{"A megadott fájlt nem lehet megnyitni!", "Kártya csatolása - SD1: " + dir.str(),
           MessageIcon::Error}},
         0},
        {"a FIFO",
         dir / "fifo",
         SdSocketImage,
         {{"A megadott fájlt nem lehet megnyitni!", "Kártya csatolása - SD1: " + (dir / "fifo"),
           MessageIcon::Error}},
         0},
        {"a character device",
         "/dev/zero",
         SdSocketImage,
         {{"A megadott fájlt nem lehet megnyitni!", "Kártya csatolása - SD1: /dev/zero", MessageIcon::Error}},
         0},
        {"no physical drive of that number",
         "\\\\.\\PhysicalDrive97",
         SdSocketPhysicalDrive,
         {{"A megadott fájlt nem lehet megnyitni!", "Kártya csatolása - SD1: \\\\.\\PhysicalDrive97",
           MessageIcon::Error},
          {"A megadott meghajtó méretét nem lehet lekérdezni!", "Kártya csatolása - SD1",
           MessageIcon::Error}},
         0},
        {"a volume letter out of range",
         "\\\\.\\1:",
         SdSocketVolume,
         {{"A megadott fájlt nem lehet megnyitni!", "Kártya csatolása - SD1: \\\\.\\1:", MessageIcon::Error},
          {"A megadott meghajtó méretét nem lehet lekérdezni!", "Kártya csatolása - SD1",
           MessageIcon::Error}},
         0},
        {"an image file given as a drive: no drive form",
         dir / "odd.img",
         SdSocketVolume,
         {{"A megadott fájlt nem lehet megnyitni!", "Kártya csatolása - SD1: " + (dir / "odd.img"),
           MessageIcon::Error},
          {"A megadott meghajtó méretét nem lehet lekérdezni!", "Kártya csatolása - SD1",
           MessageIcon::Error}},
         0},
        {"a size not a multiple of 512: the tail is not part of the card",
         dir / "odd.img",
         SdSocketImage,
         {},
         1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardBench bench;
        // Each case attaches straight onto cards[1] of a fresh bench.
        SdCardAttach(bench.m, bench.m.sd.cards[1], c.path, c.type, 1);
        SdCard& card = bench.m.sd.cards[1];
        const auto messages = bench.Messages();
        // The message count is checked first, so the loop below never reads past either list.
        ASSERT_EQ(messages.size(), c.messages.size());
        for (size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].text, c.messages[i].text);
            EXPECT_EQ(messages[i].caption, c.messages[i].caption);
            // Every message in every case carries the error icon.
            EXPECT_EQ(messages[i].icon, MessageIcon::Error);
        }
        // A failed attach still leaves the card attached and not empty; only its capacity is 0.
        EXPECT_TRUE(card.attached) << "attached all the same";
        EXPECT_FALSE(card.empty);
        // For odd.img as an image, 512100 bytes / 512 gives 1000 whole sectors, with 100 bytes
        // left over.
        EXPECT_EQ(card.capacity, c.capacity);
        // An image with a tail that is no whole sector says so in the title.
        const std::vector<std::string> notes =
            c.capacity == 1000 ? std::vector<std::string>{"SD1: odd.img mérete 512 100 bájt, nem 512 "
                                                          "többszöröse; a végéből 100 bájt kimarad"}
                               : std::vector<std::string>{};
        // Notes are compared exactly; only the odd-sized image gives one.
        EXPECT_EQ(bench.host.Notes(), notes);
        if (c.capacity == 0) {
            card.selected = true;
            // The card is selected by setting the field directly and is given one fill byte before
            // the first frame.
            SdCardExchange(card, 0xFF);
            // Sends one frame: 0x40 | index, the argument big-endian, then a closing byte. One
            // more fill exchange follows, whose reply is the command's R1.
            auto command = [&](uint8_t index, uint32_t argument) {
                for (uint8_t b : {uint8_t(0x40 | index), uint8_t(argument >> 24), uint8_t(argument >> 16),
                                  uint8_t(argument >> 8), uint8_t(argument), uint8_t(0x95)}) {
                    SdCardExchange(card, b);
                }
                SdCardExchange(card, 0xFF);
                return card.reply;
            };
            // With capacity 0, CMD0 and CMD1 still answer idle, while every read or write command
            // is refused with a parameter error because there is no sector to address.
            EXPECT_EQ(command(0, 0), 0x01);
            EXPECT_EQ(command(1, 0), 0x01);
            EXPECT_EQ(command(17, 0), SdR1ParameterError);
            EXPECT_EQ(command(18, 0), SdR1ParameterError);
            EXPECT_EQ(command(24, 0), SdR1ParameterError);
            EXPECT_EQ(command(25, 0), SdR1ParameterError);
        }
    }
}

// Root opens anything read-write, so the check drops to an unprivileged user in a child process.
TEST(SdCardAttach, ReadOnlyImageCannotBeAttached) {
    ScratchDir dir;
    // The scratch directory is opened to other users so the child, after dropping to uid 65534,
    // can still reach the image.
    ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
    const std::string image = dir / "ro.img";
    MakeImage(image, 100 * Sector, 100 * Sector);
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    // Success means exactly one message, with the same text as a failed open in the previous test,
    // and a card attached with capacity 0.
    auto attach = [&]() {
        CardBench bench;
        bench.Attach(image);
        const auto messages = bench.Messages();
        return messages.size() == 1 && messages[0].text == "A megadott fájlt nem lehet megnyitni!" &&
               bench.card.attached && bench.card.capacity == 0;
    };
    // Without root, the test process itself already lacks write permission, so the check runs
    // directly.
    if (::geteuid() != 0) {
        EXPECT_TRUE(attach());
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Groups are dropped before the user id, since after giving up uid 0 the process may no
        // longer change them. _exit ends the child without running atexit handlers or static
        // destructors, which belong to the parent's test run.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        ::_exit(attach() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: attached read-only image, 2: could not drop privileges";
    // The refused attach must not have changed the image.
    EXPECT_EQ(ReadFileBytes(image, 0, 512), Pattern(0, 512));
}

TEST(SdCardAttach, RelativeImagePathsResolveAgainstTheStartDirectory) {
    ScratchDir dir;
    MakeImage(dir / "rel.img", 10 * Sector, 10 * Sector);
    CardBench bench;
    // The relative name resolves against StartDirectory, not the process's working directory.
    bench.m.StartDirectory = dir.str();
    bench.Attach("rel.img");
    EXPECT_TRUE(bench.Messages().empty());
    // 10 sectors, attached with no message.
    EXPECT_EQ(bench.card.capacity, 10u);
}

} // namespace
} // namespace vokrel
