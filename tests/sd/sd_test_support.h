// Helpers of the SD tests: scratch directories on a chosen file system, images filled with a
// position-dependent pattern, and a bench that talks SPI to one card the way a guest driver does.
#pragma once

#include "cards/sd_card.h"
#include "core/machine.h"
#include "platform/headless/headless_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vokrel::sdtest {

// A directory removed with its contents at the end of the test. The base directory picks the file
// system: /tmp is a disk file system here (direct I/O allowed), /dev/shm is tmpfs (direct I/O
// refused).
using ScratchDir = test::TempDir;

// The byte an image made by MakeImage holds at `position`: differs between neighbouring bytes and
// between sectors, so a shifted or misplaced transfer shows.
inline uint8_t PatternByte(uint64_t position) {
    return uint8_t(position * 7 + (position >> 9) * 13 + (position >> 17));
}

// A file of `bytes` bytes, its first `filled` bytes patterned, the rest a hole (sparse).
inline void MakeImage(const std::string& path, uint64_t bytes, uint64_t filled = 0) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    std::vector<uint8_t> data(size_t(std::min(bytes, filled)));
    for (size_t i = 0; i < data.size(); ++i) data[i] = PatternByte(i);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), ssize_t(data.size()));
    ASSERT_EQ(::ftruncate(fd, off_t(bytes)), 0);
    ::close(fd);
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t position, size_t count) {
    std::vector<uint8_t> data(count);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    const ssize_t n = ::pread(fd, data.data(), count, off_t(position));
    ::close(fd);
    data.resize(n < 0 ? 0 : size_t(n));
    return data;
}

inline std::vector<uint8_t> Pattern(uint64_t position, size_t count) {
    std::vector<uint8_t> data(count);
    for (size_t i = 0; i < count; ++i) data[i] = PatternByte(position + i);
    return data;
}

// Where a transfer test keeps its image, and whether it turns direct I/O off after opening (the
// cached path that hosts refusing O_DIRECT take).
struct StoreKind {
    const char* directory;
    bool cached;
    const char* name;

    // Test names and ctest show the store by its name.
    friend void PrintTo(const StoreKind& k, std::ostream* os) { *os << k.name; }
};
inline const StoreKind StoreKinds[] = {
    {"/tmp", false, "disk"}, {"/tmp", true, "cached"}, {"/dev/shm", false, "tmpfs"}};
inline std::string StoreKindName(const testing::TestParamInfo<StoreKind>& info) {
    return info.param.name;
}

inline void ForceCached(BlockDevice& device) {
    const int flags = ::fcntl(device.fd, F_GETFL);
    ASSERT_EQ(::fcntl(device.fd, F_SETFL, flags & ~O_DIRECT), 0);
    device.direct = false;
}

// One card of a machine, driven byte by byte as a guest's SPI routine drives it.
class CardBench {
public:
    CardBench() { m.platform.host = &host; }

    void Attach(const std::string& path, int32_t type = SdSocketImage) {
        SdCardAttach(m, card, path, type, 0);
        Select();
    }
    void Select() {
        card.prevSelected = card.selected;
        card.selected = true;
    }
    void Deselect() {
        card.prevSelected = card.selected;
        card.selected = false;
    }

    uint8_t X(uint8_t b = 0xFF) {
        SdCardExchange(card, b);
        return card.reply;
    }
    std::vector<uint8_t> Bytes(size_t count, uint8_t b = 0xFF) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < count; ++i) out.push_back(X(b));
        return out;
    }

    // Sends a command frame (the CRC byte is not checked) and returns the byte after it, where
    // the R1 answer comes.
    uint8_t Command(uint8_t index, uint32_t argument = 0) {
        const uint8_t frame[6] = {uint8_t(0x40 | index),  uint8_t(argument >> 24), uint8_t(argument >> 16),
                                  uint8_t(argument >> 8), uint8_t(argument),       0x95};
        for (uint8_t b : frame) EXPECT_EQ(X(b), 0xFF) << "no answer while a frame comes in";
        return X();
    }

    // CMD0, CMD55 + ACMD41: a ready card.
    void Initialise() {
        ASSERT_EQ(Command(0), 0x01);
        ASSERT_EQ(Command(55), 0x01);
        ASSERT_EQ(Command(41, 0x40000000), 0x00);
    }

    // The data phase of a read: start token, `length` bytes, two CRC bytes.
    std::vector<uint8_t> DataBlock(uint32_t length) {
        EXPECT_EQ(X(), SdStartBlockToken);
        std::vector<uint8_t> data = Bytes(length);
        EXPECT_EQ(X(), 0x00);
        EXPECT_EQ(X(), 0x00);
        return data;
    }

    // Token, 512 bytes, CRC, then the data response.
    uint8_t SendBlock(const std::vector<uint8_t>& data, uint8_t token = SdStartBlockToken) {
        X(token);
        for (uint8_t b : data) X(b);
        X(0xFF);
        X(0xFF);
        return X();
    }

    std::vector<RecordedMessage> Messages() const { return host.Messages(); }

    HeadlessHost host{false};
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;
    SdCard& card = m.sd.cards[0];
};

} // namespace vokrel::sdtest
