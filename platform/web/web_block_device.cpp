// SD card backing stores in the page: image files in the page's own file system (the built-in
// demo card, an image the user opened, the card kept in the browser's storage). A page reaches no
// host drive, so no drive form names one, and there is no direct I/O to ask for.
#include "platform/linux/block_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vokrel {

bool BlockDeviceOpen(BlockDevice& device, const std::string& path) {
    BlockDeviceClose(device);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    device.fd = fd;
    device.size = uint64_t(info.st_size);
    return true;
}

bool BlockDeviceQuerySize(const BlockDevice& device, bool deviceOnly, uint64_t& bytes) {
    struct stat info {};
    if (device.fd < 0 || deviceOnly || ::fstat(device.fd, &info) != 0) return false;
    bytes = uint64_t(info.st_size);
    return true;
}

bool BlockDeviceRead(BlockDevice& device, uint64_t position, uint8_t* destination, uint32_t length) {
    if (device.fd < 0 || length > BlockTransferLimit) return false;
    return ::pread(device.fd, destination, length, off_t(position)) == ssize_t(length);
}

bool BlockDeviceWrite(BlockDevice& device, uint64_t position, const uint8_t* source, uint32_t length) {
    if (device.fd < 0 || length > BlockTransferLimit) return false;
    return ::pwrite(device.fd, source, length, off_t(position)) == ssize_t(length);
}

// The page's files live in memory; the page keeps them in the browser's storage itself.
bool BlockDeviceFlush(BlockDevice& device) {
    return device.fd >= 0;
}

void BlockDeviceClose(BlockDevice& device) {
    if (device.fd >= 0) ::close(device.fd);
    device.fd = -1;
    device.size = 0;
}

std::vector<HostDrive> ListHostWholeDrives(std::string_view) {
    return {};
}

std::vector<HostDrive> ListHostVolumes(std::string_view) {
    return {};
}

std::string HostDriveDevicePath(std::string_view, std::string_view) {
    return {};
}

} // namespace vokrel
