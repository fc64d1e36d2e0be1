// Backing-store layer: exact byte ranges through direct I/O's aligned bounce buffer and through
// the cached fallback, stores whose size is not a multiple of the alignment, and the mapping of
// the stored drive forms to host block devices.
#include "platform/linux/block_device.h"
#include "sd_test_support.h"

#include <fstream>
#include <linux/magic.h>
#include <sys/statfs.h>

namespace vokrel {
namespace {

using sdtest::MakeImage;
using sdtest::Pattern;
using sdtest::ReadFileBytes;
using sdtest::ScratchDir;

// Runs every transfer test once for each entry of sdtest::StoreKinds. An entry gives the directory
// that holds the scratch store and says whether the opened device is then forced onto the cached
// path.
class BlockDeviceTransfer : public testing::TestWithParam<sdtest::StoreKind> {
protected:
    void SetUp() override {
        // A store kind whose directory is absent on this host makes the test skip rather than
        // fail.
        if (!std::filesystem::is_directory(GetParam().directory))
            GTEST_SKIP() << GetParam().directory << " missing";
        dir = std::make_unique<ScratchDir>(GetParam().directory);
        // SetUp only picks the location; each test creates the store at this path itself, with the
        // size it needs.
        path = *dir / "store.img";
    }

    // ASSERT_TRUE inside a helper returns only from Open, so a failed open still lets the calling
    // test go on. ForceCached is applied only after the device has opened normally.
    void Open(BlockDevice& device) {
        ASSERT_TRUE(BlockDeviceOpen(device, path));
        if (GetParam().cached) sdtest::ForceCached(device);
    }

    // The file system's kind decides whether the host takes direct I/O.
    long FileSystemType() const {
        struct statfs info {};
        // A failing statfs gives 0, which matches no file-system magic, so the direct-I/O
        // expectation below is then simply not checked.
        return ::statfs(dir->str().c_str(), &info) == 0 ? long(info.f_type) : 0;
    }

    std::unique_ptr<ScratchDir> dir;
    std::string path;
};

// This test opens the device itself rather than through Open, so even the cached store kinds see
// the mode the host chose.
TEST_P(BlockDeviceTransfer, UsesDirectIoWhereTheHostAllowsIt) {
    MakeImage(path, 64 * 1024);
    BlockDevice device;
    ASSERT_TRUE(BlockDeviceOpen(device, path));
    // Direct I/O is required only on ext4; elsewhere the device may take the cached path, and only
    // the size and alignment are checked.
    if (FileSystemType() == EXT4_SUPER_MAGIC) {
        EXPECT_TRUE(device.direct);
    }
    EXPECT_EQ(device.size, 64u * 1024);
    // x & (x - 1) clears the lowest set bit, so it is zero only for powers of two (and zero): 4096
    // & 4095 = 0, while 1536 & 1535 = 1024.
    EXPECT_EQ(device.alignment & (device.alignment - 1), 0u);
}

TEST_P(BlockDeviceTransfer, ReadsDeliverExactlyTheRequestedBytes) {
    // 1001 * 512 + 100 = 512612 bytes, so the last 100 bytes lie past the final whole 512-byte
    // block.
    const uint64_t size = 1001 * 512 + 100; // not a multiple of any alignment
    MakeImage(path, size, size);
    BlockDevice device;
    Open(device);
    // A case is complete only when position + length stays within the store. For example, 1001 *
    // 512 + 512 = 513024 exceeds 512612 and must fail, while 1000 * 512 + 512 = 512512 fits.
    struct {
        uint64_t position;
        uint32_t length;
        bool complete;
    } cases[] = {
        {0, 512, true},          {1, 1, true},
        {511, 2, true},          {0x203, 16, true},
        {4095, 2048, true},      {4096, 2048, true},
        {12345, 777, true},      {size - 2048, 2048, true},
        {size - 1, 1, true},     {size - 1, 2, false},
        {size, 1, false},        {size + 8192, 512, false},
        {1000 * 512, 512, true}, {1001 * 512, 512, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " at " << c.position);
        // Two 0xEE guard bytes surround the destination, which starts one byte into the vector.
        // The destination is therefore unaligned, and any stray byte written just before or just
        // after the requested range is caught.
        std::vector<uint8_t> got(c.length + 2, 0xEE);
        EXPECT_EQ(BlockDeviceRead(device, c.position, got.data() + 1, c.length), c.complete);
        EXPECT_EQ(got.front(), 0xEE) << "nothing written before the destination";
        EXPECT_EQ(got.back(), 0xEE) << "nothing written past the requested length";
        // Failed reads are checked only through the guards; what lands between them is not
        // specified.
        if (c.complete) {
            EXPECT_EQ(std::vector<uint8_t>(got.begin() + 1, got.end() - 1), Pattern(c.position, c.length));
        }
    }
}

TEST_P(BlockDeviceTransfer, WritesChangeOnlyTheirOwnBytes) {
    const uint64_t size = 1001 * 512 + 100;
    MakeImage(path, size, size);
    // The model mirrors what the file must hold at the end; each case copies its bytes into it at
    // the same offset.
    std::vector<uint8_t> model = Pattern(0, size);
    BlockDevice device;
    Open(device);
    struct {
        uint64_t position;
        uint32_t length;
    } cases[] = {
        {0, 512}, {7 * 512, 512}, {0x203, 16}, {4095, 2}, {8192, 2048}, {1000 * 512, 512}, {size - 3, 3},
    };
    // Each case writes a different value, so a write landing on a neighbour's bytes shows up in
    // the final file comparison.
    uint8_t fill = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " at " << c.position);
        const std::vector<uint8_t> data(c.length, fill++);
        ASSERT_TRUE(BlockDeviceWrite(device, c.position, data.data(), c.length));
        std::copy(data.begin(), data.end(), model.begin() + ptrdiff_t(c.position));
        std::vector<uint8_t> back(c.length);
        // Reading back before the flush checks the device's own view; the file comparison after
        // the flush checks what reached the store.
        ASSERT_TRUE(BlockDeviceRead(device, c.position, back.data(), c.length));
        EXPECT_EQ(back, data);
    }
    // The file is then read through a separate handle, so any written bytes the device still holds
    // must be flushed first.
    ASSERT_TRUE(BlockDeviceFlush(device));
    EXPECT_EQ(std::filesystem::file_size(path), size) << "writes at the end never grow the store";
    EXPECT_EQ(ReadFileBytes(path, 0, size), model);
}

TEST_P(BlockDeviceTransfer, OpenRefusesWhatCannotBeABackingStore) {
    BlockDevice device;
    // Nothing is created at this name, so the open fails on a missing file; the next line hands it
    // the scratch directory itself.
    EXPECT_FALSE(BlockDeviceOpen(device, *dir / "missing.img"));
    EXPECT_FALSE(BlockDeviceOpen(device, dir->str()));
    EXPECT_FALSE(BlockDeviceIsOpen(device));
    uint8_t byte = 0;
    // After both refusals the device stays closed, and reads and writes on it report failure.
    EXPECT_FALSE(BlockDeviceRead(device, 0, &byte, 1));
    EXPECT_FALSE(BlockDeviceWrite(device, 0, &byte, 1));
}

// StoreKindName turns each store kind into the instance's name.
INSTANTIATE_TEST_SUITE_P(Stores, BlockDeviceTransfer, testing::ValuesIn(sdtest::StoreKinds),
                         sdtest::StoreKindName);

// A /sys/block look-alike: whole drives, some with partitions, and devices that are never listed.
class FakeSysBlock {
public:
    // The names are created in no sorted order, so the expected lists test the listing's own
    // ordering. Names left out of those lists (loop0, zram0, sr0, dm-0, md127, ram0, nbd0, fd0)
    // are ones the listing must skip.
    FakeSysBlock() {
        for (const char* drive : {"sdb", "loop0", "zram0", "sr0", "dm-0", "md127", "vda", "sdaa", "mmcblk10",
                                  "nvme0n1", "mmcblk0", "sda", "ram0", "nbd0", "fd0"}) {
            std::filesystem::create_directories(dir / drive);
        }
        std::filesystem::create_directories(dir / "sda/queue"); // no partition file: not a partition
        // Only mmcblk0 says 1. sda says 0 and the other drives have no removable file, and the
        // test expects all of them to read as not removable.
        std::ofstream(dir / "mmcblk0/removable") << "1\n";
        std::ofstream(dir / "sda/removable") << "0\n";
        // Partitions are created out of order, p2 before p1 and p10 before p2, so the volume list
        // must sort by partition number; as strings, nvme0n1p10 would come before nvme0n1p2.
        Partition("sda", "sda1", 1);
        Partition("mmcblk0", "mmcblk0p2", 2);
        Partition("mmcblk0", "mmcblk0p1", 1);
        Partition("nvme0n1", "nvme0n1p10", 10);
        Partition("nvme0n1", "nvme0n1p2", 2);
    }
    // A partition is a subdirectory of its drive that holds a partition file with its number.
    void Partition(const std::string& drive, const std::string& name, int number) {
        std::filesystem::create_directories(dir / (drive + "/" + name));
        std::ofstream(dir / (drive + "/" + name + "/partition")) << number << "\n";
    }
    ScratchDir dir;
};

// Besides collecting the names, checks that every entry's device path is /dev/ followed by its
// name.
std::vector<std::string> Names(const std::vector<HostDrive>& drives) {
    std::vector<std::string> names;
    for (const auto& d : drives) {
        names.push_back(d.name);
        EXPECT_EQ(d.device, "/dev/" + d.name);
    }
    return names;
}

TEST(HostDrives, WholeDrivesAndVolumesInTheirDocumentedOrder) {
    FakeSysBlock sys;
    const auto drives = ListHostWholeDrives(sys.dir.str());
    // Only mmcblk0 may be reported removable.
    for (const auto& d : drives) EXPECT_EQ(d.removable, d.name == "mmcblk0") << d.name;
    // The expected order agrees with sorting by name length and then by name: vda (3 letters)
    // precedes sdaa (4), and mmcblk0 precedes mmcblk10.
    EXPECT_EQ(Names(ListHostWholeDrives(sys.dir.str())),
              (std::vector<std::string>{"sda", "sdb", "vda", "sdaa", "mmcblk0", "nvme0n1", "mmcblk10"}));
    // Drives with partitions are replaced by their partitions in number order; drives without any
    // (sdb, vda, sdaa, mmcblk10) stand for themselves.
    EXPECT_EQ(Names(ListHostVolumes(sys.dir.str())),
              (std::vector<std::string>{"sda1", "sdb", "vda", "sdaa", "mmcblk0p1", "mmcblk0p2", "nvme0n1p2",
                                        "nvme0n1p10", "mmcblk10"}));
}

// PhysicalDriveN indexes the whole-drive list from 0: 0 is sda, 6 is mmcblk10, and 7 is past the
// end. A letter indexes the volume list from C:, so C: is sda1, D: is sdb, J: is the eighth volume
// nvme0n1p10, K: is the ninth (mmcblk10), and L: and B: fall outside. Malformed numbers, a missing
// or extra character, a plain /dev path and the empty string all give an empty device.
TEST(HostDrives, StoredFormsMapToDevices) {
    FakeSysBlock sys;
    struct {
        const char* stored;
        const char* device;
    } cases[] = {
        {"\\\\.\\PhysicalDrive0", "/dev/sda"},
        {"\\\\.\\PhysicalDrive6", "/dev/mmcblk10"},
        {"\\\\.\\PhysicalDrive7", ""},
        {"\\\\.\\PhysicalDrive", ""},
        {"\\\\.\\PhysicalDrive1x", ""},
        {"\\\\.\\PhysicalDrive-1", ""},
        {"\\\\.\\C:", "/dev/sda1"},
        {"\\\\.\\c:", "/dev/sda1"},
        {"\\\\.\\D:", "/dev/sdb"},
        {"\\\\.\\J:", "/dev/nvme0n1p10"},
        {"\\\\.\\K:", "/dev/mmcblk10"},
        {"\\\\.\\L:", ""},
        {"\\\\.\\B:", ""},
        {"\\\\.\\C", ""},
        {"\\\\.\\C:\\", ""},
        {"/dev/sda", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HostDriveDevicePath(c.stored, sys.dir.str()), c.device) << c.stored;
}

} // namespace
} // namespace vokrel
