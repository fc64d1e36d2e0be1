/*
 * Opens and drives a card's backing store on Linux: BlockDeviceOpen accepts only a regular file or
 * block device, opens it with O_DIRECT where the file system allows, picks an alignment and
 * allocates a bounce buffer. Read and Write then widen each request to whole aligned units and
 * move it through that buffer, or go through the cache once direct I/O has been dropped. The drive
 * listers scan a sysfs block directory and fix the order in which HostDriveDevicePath resolves the
 * stored PhysicalDrive number and drive-letter forms.
 */
#include "platform/linux/block_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vokrel {

namespace {

enum class Direction { Read, Write };

// Moves `length` bytes at `position`, going on after short transfers. Returns the bytes moved, or
// -1 when the very first call fails (errno tells why).
int64_t TransferAll(int fd, Direction direction, uint8_t* buffer, uint64_t length, uint64_t position) {
    // Retries on EINTR and stops at end of file, so a short count is possible without any error.
    uint64_t done = 0;
    while (done < length) {
        const ssize_t n = direction == Direction::Read
                              ? ::pread(fd, buffer + done, length - done, off_t(position + done))
                              : ::pwrite(fd, buffer + done, length - done, off_t(position + done));
        if (n < 0 && errno == EINTR) continue;
        // After some bytes have moved, a failure returns the count so far, so callers compare the
        // result with what they need; errno stays set for the EINVAL checks in Read and Write.
        if (n < 0) return done == 0 ? -1 : int64_t(done);
        if (n == 0) break; // end of the store
        done += uint64_t(n);
    }
    return int64_t(done);
}

bool SetDirect(BlockDevice& device, bool on) {
    // O_DIRECT can be changed on an open descriptor through F_SETFL; reading the flags first keeps
    // the others.
    const int flags = ::fcntl(device.fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(device.fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

// The host turned an aligned direct transfer down after all: carry on with cached I/O.
void DropDirect(BlockDevice& device) {
    // Clearing `direct` sends every later transfer down the buffered path.
    SetDirect(device, false);
    device.direct = false;
}

uint32_t ValidAlignment(uint64_t candidate) {
    // A power of two from 512 to 65536 is kept; anything else, such as 0 from an odd stat or 3000,
    // becomes 4096.
    if (candidate < 512 || candidate > 65536 || (candidate & (candidate - 1)) != 0) return 4096;
    return uint32_t(candidate);
}

bool IsStore(const struct stat& info) {
    return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}

bool BufferedTransfer(BlockDevice& device, Direction direction, uint8_t* buffer, uint32_t length,
                      uint64_t position) {
    return TransferAll(device.fd, direction, buffer, length, position) == int64_t(length);
}

} // namespace

bool BlockDeviceOpen(BlockDevice& device, const std::string& path) {
    BlockDeviceClose(device);
    // Only an image file or a block device can back a card: a FIFO, a character device or a
    // directory is refused before it is opened (opening some devices has effects of its own),
    // and again once open, in case the name changed in between.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !IsStore(info)) return false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_DIRECT);
    // Only EINVAL, the error for a file system without direct I/O, earns the second, cached open;
    // `direct` records which open succeeded.
    bool direct = fd >= 0;
    if (fd < 0 && errno == EINVAL) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC); // tmpfs and the like
    if (fd < 0) return false;
    if (::fstat(fd, &info) != 0 || !IsStore(info)) {
        ::close(fd);
        return false;
    }
    // st_blksize is the file system's preferred unit; for a block device the logical sector size
    // from BLKSSZGET replaces it.
    uint64_t alignment = uint64_t(info.st_blksize);
    if (S_ISBLK(info.st_mode)) {
        int sectorSize = 0;
        if (::ioctl(fd, BLKSSZGET, &sectorSize) == 0) alignment = uint64_t(sectorSize);
    }
    device.alignment = ValidAlignment(alignment);
    // A transfer of up to BlockTransferLimit bytes at any offset spans less than
    // BlockTransferLimit + 2 alignment units; aligned_alloc wants a whole number of units.
    device.bounceSize = (BlockTransferLimit + 3 * device.alignment - 1) & ~(device.alignment - 1);
    device.bounce.reset(static_cast<uint8_t*>(std::aligned_alloc(device.alignment, device.bounceSize)));
    if (!device.bounce) {
        ::close(fd);
        return false;
    }
    // The descriptor is stored only once the buffer exists, so each failure above leaves the
    // device closed, as BlockDeviceClose left it at the top.
    device.fd = fd;
    device.direct = direct;
    uint64_t size = 0;
    // A failed size query leaves size 0, which sends every direct write down the buffered path in
    // BlockDeviceWrite, since any aligned end then exceeds it.
    device.size = BlockDeviceQuerySize(device, false, size) ? size : 0;
    return true;
}

bool BlockDeviceQuerySize(const BlockDevice& device, bool deviceOnly, uint64_t& bytes) {
    if (device.fd < 0) return false;
    struct stat info {};
    if (::fstat(device.fd, &info) != 0) return false;
    if (S_ISBLK(info.st_mode)) {
        uint64_t length = 0;
        if (::ioctl(device.fd, BLKGETSIZE64, &length) != 0) return false;
        bytes = length;
        return true;
    }
    // With deviceOnly a regular file yields false instead of its length.
    if (deviceOnly) return false;
    bytes = uint64_t(info.st_size);
    return true;
}

bool BlockDeviceRead(BlockDevice& device, uint64_t position, uint8_t* destination, uint32_t length) {
    // The bounce buffer covers only BlockTransferLimit bytes plus alignment slack, so larger
    // requests are refused.
    if (device.fd < 0 || length > BlockTransferLimit) return false;
    if (length == 0) return true;
    if (device.direct) {
        const uint64_t mask = device.alignment - 1;
        const uint64_t start = position & ~mask;
        // Alignment 512, position 1000, length 100: start is 512, end is 1536, two units are read,
        // and the bytes from offset 488 of the buffer are copied out.
        const uint64_t end = (position + length + mask) & ~mask;
        const int64_t got = TransferAll(device.fd, Direction::Read, device.bounce.get(), end - start, start);
        // Only EINVAL on a -1 result counts as the host refusing direct I/O; any other failure
        // fails this call and keeps direct I/O on.
        if (got >= 0 || errno != EINVAL) {
            // A short read is still enough when it covers the requested bytes, as when the last
            // unit runs past the end of the store.
            if (got < int64_t(position - start + length)) return false;
            std::memcpy(destination, device.bounce.get() + (position - start), length);
            return true;
        }
        DropDirect(device);
    }
    return BufferedTransfer(device, Direction::Read, destination, length, position);
}

bool BlockDeviceWrite(BlockDevice& device, uint64_t position, const uint8_t* source, uint32_t length) {
    if (device.fd < 0 || length > BlockTransferLimit) return false;
    if (length == 0) return true;
    uint8_t* bytes = const_cast<uint8_t*>(source); // pwrite only reads from it
    if (device.direct) {
        const uint64_t mask = device.alignment - 1;
        const uint64_t start = position & ~mask;
        const uint64_t end = (position + length + mask) & ~mask;
        // `size` is the length found at open and no write updates it, so once the file has grown,
        // writes reaching past the old end keep taking this path.
        if (end > device.size) {
            // The aligned span would pass the end of the store and grow it: write just these bytes
            // through the cache (a later direct read writes them back first).
            if (!SetDirect(device, false)) return false;
            const bool ok = BufferedTransfer(device, Direction::Write, bytes, length, position);
            SetDirect(device, true);
            return ok;
        }
        uint8_t* span = device.bounce.get();
        // A request covering whole units needs no read first; otherwise the units are read so that
        // the bytes around the request survive the rewrite.
        const bool partial = start != position || end != position + length;
        // A full-unit request sets got to 0, which passes the test below.
        int64_t got = partial ? TransferAll(device.fd, Direction::Read, span, end - start, start) : 0;
        if (got >= 0 || errno != EINVAL) {
            // A partial read must fill the whole span, because all of it is written back.
            if (got < 0 || (partial && got != int64_t(end - start))) return false;
            std::memcpy(span + (position - start), source, length);
            got = TransferAll(device.fd, Direction::Write, span, end - start, start);
            // EINVAL on the write also falls to buffered I/O, which then writes only the requested
            // bytes from `source`.
            if (got >= 0 || errno != EINVAL) return got == int64_t(end - start);
        }
        DropDirect(device);
    }
    return BufferedTransfer(device, Direction::Write, bytes, length, position);
}

bool BlockDeviceFlush(BlockDevice& device) {
    if (device.fd < 0) return false;
    if (::fdatasync(device.fd) == 0) return true;
    // fdatasync reports EINVAL or EROFS for stores that cannot sync; both count as success.
    return errno == EINVAL || errno == EROFS; // a store that cannot sync has nothing to flush
}

void BlockDeviceClose(BlockDevice& device) {
    if (device.fd >= 0) {
        // The flush result is not reported; the descriptor is closed either way.
        BlockDeviceFlush(device);
        ::close(device.fd);
    }
    // The fields are reset even when the device was already closed, so a second close, such as the
    // destructor after an explicit close, changes nothing.
    device.fd = -1;
    device.direct = false;
    device.size = 0;
    device.bounce.reset();
    device.bounceSize = 0;
}

namespace {

bool IsListedDrive(const std::string& name) {
    // These are prefixes, so "sr" skips sr0 and "md" skips md127.
    static constexpr std::string_view skipped[] = {"loop", "ram", "zram", "dm-", "md", "nbd", "sr", "fd"};
    return std::none_of(std::begin(skipped), std::end(skipped),
                        [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// sda < sdb < ... < sdz < sdaa, and mmcblk9 < mmcblk10.
bool DriveOrder(const HostDrive& a, const HostDrive& b) {
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
}

} // namespace

std::vector<HostDrive> ListHostWholeDrives(std::string_view sysBlock) {
    std::vector<HostDrive> drives;
    std::error_code error;
    // An unreadable directory sets `error` and yields no entries, so the result is an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(sysBlock), error)) {
        std::string name = entry.path().filename().string();
        if (!IsListedDrive(name)) continue;
        int removable = 0;
        // A missing or unreadable removable file leaves 0, so the drive counts as fixed.
        std::ifstream(entry.path() / "removable") >> removable;
        drives.push_back({name, "/dev/" + name, removable == 1});
    }
    std::sort(drives.begin(), drives.end(), DriveOrder);
    return drives;
}

std::vector<HostDrive> ListHostVolumes(std::string_view sysBlock) {
    std::vector<HostDrive> volumes;
    for (const HostDrive& drive : ListHostWholeDrives(sysBlock)) {
        std::vector<std::pair<int, std::string>> partitions;
        std::error_code error;
        const std::filesystem::path dir = std::filesystem::path(sysBlock) / drive.name;
        // Only entries with a readable partition file are partitions; the drive's other entries
        // are skipped.
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            std::ifstream number(entry.path() / "partition");
            int n = 0;
            if (number >> n) partitions.emplace_back(n, entry.path().filename().string());
        }
        // Pairs sort by number first, so partition 2 comes before partition 10 although "10" sorts
        // first as text.
        std::sort(partitions.begin(), partitions.end());
        // Example: sda with sda1 and sda2, then an unpartitioned sdb, gives C: sda1, D: sda2, E:
        // sdb.
        if (partitions.empty()) volumes.push_back(drive);
        for (const auto& [n, name] : partitions) volumes.push_back({name, "/dev/" + name, drive.removable});
    }
    return volumes;
}

std::string HostDriveDevicePath(std::string_view stored, std::string_view sysBlock) {
    constexpr std::string_view devicePrefix = "\\\\.\\";
    constexpr std::string_view physical = "PhysicalDrive";
    if (!stored.starts_with(devicePrefix)) return {};
    const std::string_view rest = stored.substr(devicePrefix.size());
    if (rest.starts_with(physical)) {
        const std::string_view digits = rest.substr(physical.size());
        // At most four digits keeps the index small; leading zeros pass, so "PhysicalDrive01" is
        // drive 1.
        if (digits.empty() || digits.size() > 4) return {};
        size_t index = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return {};
            index = index * 10 + size_t(c - '0');
        }
        const auto drives = ListHostWholeDrives(sysBlock);
        return index < drives.size() ? drives[index].device : std::string();
    }
    if (rest.size() == 2 && rest[1] == ':') {
        // Clearing bit 0x20 maps a lower-case letter to upper case; every other character ends
        // outside C to Z and is refused.
        const char letter = char(rest[0] & ~0x20); // upper case
        if (letter < FirstVolumeLetter || letter > 'Z') return {};
        const auto volumes = ListHostVolumes(sysBlock);
        // Example: E: gives index 2, the third volume.
        const size_t index = size_t(letter - FirstVolumeLetter);
        return index < volumes.size() ? volumes[index].device : std::string();
    }
    return {};
}

} // namespace vokrel
