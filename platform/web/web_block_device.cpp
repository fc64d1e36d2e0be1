// SD card backing stores in the page. A card the page keeps in the browser (IndexedDB) is a store
// of 64 KiB blocks held by the page's card store (web/card_store.js), named "/vokrel/cards/<id>/<name>":
// the guest's reads and writes go to those blocks, and the page puts the blocks written into the
// browser's storage itself, shortly after each write. Any other name is a file of the page's own
// file system (an image named in emu.ini). A page reaches no host drive, so no drive form names
// one, and there is no direct I/O to ask for.
#include "platform/linux/block_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
// web/card_store.js, through platform/web/web_host.js: the card's id, or -1 when the name is no
// card the page keeps; its size in bytes into `size`.
int vokrel_card_open(const char* path, double* size);
int vokrel_card_read(int card, double position, uint8_t* destination, uint32_t length);
int vokrel_card_write(int card, double position, const uint8_t* source, uint32_t length);
}

namespace vokrel {
namespace {

// Descriptors from here on stand for kept cards (card id + base); the page's file system hands
// out small numbers.
constexpr int KeptCardBase = 1 << 24;

bool IsKeptCard(const BlockDevice& device) {
    return device.fd >= KeptCardBase;
}

} // namespace

bool BlockDeviceOpen(BlockDevice& device, const std::string& path) {
    BlockDeviceClose(device);
    double keptSize = 0;
    const int card = vokrel_card_open(path.c_str(), &keptSize);
    if (card >= 0) {
        device.fd = KeptCardBase + card;
        device.size = uint64_t(keptSize);
        return true;
    }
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
    if (device.fd < 0 || deviceOnly) return false;
    if (IsKeptCard(device)) {
        bytes = device.size;
        return true;
    }
    struct stat info {};
    if (::fstat(device.fd, &info) != 0) return false;
    bytes = uint64_t(info.st_size);
    return true;
}

bool BlockDeviceRead(BlockDevice& device, uint64_t position, uint8_t* destination, uint32_t length) {
    if (device.fd < 0 || length > BlockTransferLimit) return false;
    if (IsKeptCard(device))
        return vokrel_card_read(device.fd - KeptCardBase, double(position), destination, length) != 0;
    return ::pread(device.fd, destination, length, off_t(position)) == ssize_t(length);
}

bool BlockDeviceWrite(BlockDevice& device, uint64_t position, const uint8_t* source, uint32_t length) {
    if (device.fd < 0 || length > BlockTransferLimit) return false;
    if (IsKeptCard(device))
        return vokrel_card_write(device.fd - KeptCardBase, double(position), source, length) != 0;
    return ::pwrite(device.fd, source, length, off_t(position)) == ssize_t(length);
}

// The page's files live in memory, and the card store keeps its blocks itself.
bool BlockDeviceFlush(BlockDevice& device) {
    return device.fd >= 0;
}

void BlockDeviceClose(BlockDevice& device) {
    if (device.fd >= 0 && !IsKeptCard(device)) ::close(device.fd);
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
