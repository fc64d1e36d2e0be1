// Backing stores of the SD cards: an image file or a whole host drive or volume, opened for
// reading and writing with 64-bit positions. Where the host allows it the store is opened for
// uncached (direct) I/O; every transfer then goes through an aligned bounce buffer covering whole
// aligned sectors, so that callers may still read and write any byte range. Where direct I/O is
// refused (tmpfs, some network file systems) the store falls back to ordinary I/O.
//
// Also here: how the drive forms the settings store ("\\.\PhysicalDrive%d", "\\.\%c:") map to
// Linux block devices. See README.md, "SD card backing stores", for the order.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vokrel {

class BlockDevice;
void BlockDeviceClose(BlockDevice& device);

class BlockDevice {
public:
    BlockDevice() = default;
    ~BlockDevice() { BlockDeviceClose(*this); }
    BlockDevice(const BlockDevice&) = delete;
    BlockDevice& operator=(const BlockDevice&) = delete;

    int fd = -1;
    bool direct = false;      // the descriptor carries O_DIRECT
    uint32_t alignment = 512; // offset, length and memory alignment of direct transfers
    uint64_t size = 0;        // bytes, as found at open (file size or device length)

    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, FreeDeleter> bounce; // aligned, big enough for any card transfer
    uint32_t bounceSize = 0;
};

// The largest single transfer a card asks for (a 2,048-byte block).
constexpr uint32_t BlockTransferLimit = 2048;

// Opens an existing regular file or block device for reading and writing. Returns false (and
// leaves the device closed) when it cannot be opened read-write, or is anything else (a FIFO, a
// character device, a directory).
bool BlockDeviceOpen(BlockDevice& device, const std::string& path);

// Size in bytes: a regular file's length or a block device's (BLKGETSIZE64). With `deviceOnly`
// only the block-device query counts, as for whole drives and volumes.
bool BlockDeviceQuerySize(const BlockDevice& device, bool deviceOnly, uint64_t& bytes);

// Transfers exactly `length` bytes (at most BlockTransferLimit) at byte `position`. True only when
// every byte was transferred; a short read leaves the rest of `destination` unspecified.
bool BlockDeviceRead(BlockDevice& device, uint64_t position, uint8_t* destination, uint32_t length);
bool BlockDeviceWrite(BlockDevice& device, uint64_t position, const uint8_t* source, uint32_t length);

// Puts every completed write on the store itself (fdatasync).
bool BlockDeviceFlush(BlockDevice& device);

// Flushes and closes; a closed device stays closed.
void BlockDeviceClose(BlockDevice& device);

inline bool BlockDeviceIsOpen(const BlockDevice& device) {
    return device.fd >= 0;
}

// Host drives in the order the stored forms number them.
struct HostDrive {
    std::string name;       // kernel name, e.g. "sdb" or "mmcblk0p1"
    std::string device;     // "/dev/" + name
    bool removable = false; // the kernel marks the medium removable (card readers, USB sticks)
};

// Whole drives: "\\.\PhysicalDrive0" is the first. Every entry of `sysBlock` except the virtual
// and optical kinds (loop, ram, zram, dm-, md, nbd, sr, fd), shorter names first, then by name.
std::vector<HostDrive> ListHostWholeDrives(std::string_view sysBlock = "/sys/block");

// Volumes: "\\.\C:" is the first, then D: and on to Z:. The partitions of the whole drives in
// drive order and partition number order; a drive without partitions is a volume itself.
std::vector<HostDrive> ListHostVolumes(std::string_view sysBlock = "/sys/block");
constexpr char FirstVolumeLetter = 'C';

// The host device a stored drive form stands for ("/dev/..."), or empty when the text is no
// drive form or names no present drive.
std::string HostDriveDevicePath(std::string_view stored, std::string_view sysBlock = "/sys/block");

} // namespace vokrel
