/*
 * Builds the lists of host drives a user can pick: an entry of the block-device order is offered
 * only if its device node opens read-only, and it keeps its index in that order so the choice maps
 * back to the stored drive form. Volumes are named by file-system label, else by mount point, with
 * the kernel name and a size as detail; SizeText formats that size in 1024-based units.
 */
#include "platform/linux/drive_names.h"

#include "platform/linux/block_device.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vokrel {

namespace {

constexpr int WholeDriveLimit = 16;

bool CanOpen(const std::string& device) {
    // A read-only open only probes access; the descriptor is closed at once.
    const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int Digit(char c, int base) {
    // Accepts hex letters in either case; 99 marks any other character so it fails every base, and
    // Digit('8', 8) is -1.
    const int value = c >= '0' && c <= '9'                     ? c - '0'
                      : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                               : 99;
    return value < base ? value : -1;
}

// Undoes the escapes of /proc/self/mounts (\040, octal) and of /dev/disk/by-label names (\x20).
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The i + 3 test makes sure all three following characters exist; "\x20" and "\040" both
        // become a space.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && Digit(text[i + 2], 16) >= 0 &&
            Digit(text[i + 3], 16) >= 0) {
            out += char(Digit(text[i + 2], 16) * 16 + Digit(text[i + 3], 16));
            i += 3;
        } else if (text[i] == '\\' && i + 3 < text.size() && Digit(text[i + 1], 8) >= 0 &&
                   Digit(text[i + 2], 8) >= 0 && Digit(text[i + 3], 8) >= 0) {
            out += char(Digit(text[i + 1], 8) * 64 + Digit(text[i + 2], 8) * 8 + Digit(text[i + 3], 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string LabelOf(const std::string& device) {
    std::error_code error;
    // A missing by-label directory sets `error` and gives no label.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
        std::error_code resolve;
        // canonical resolves the link to the device node; a failed resolve gives an empty path,
        // which matches no device.
        if (std::filesystem::canonical(entry.path(), resolve) == std::filesystem::path(device))
            return Unescape(entry.path().filename().string());
    }
    return {};
}

std::string MountPointOf(const std::string& device) {
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string source, target;
        // The first two fields are the mount source and target; the first line naming this device
        // wins.
        if (fields >> source >> target && source == device) return Unescape(target);
    }
    return {};
}

unsigned long long SizeOf(std::string_view sysBlock, const std::string& name) {
    // Partitions live under their drive in /sys/block; /sys/class/block has every one flat.
    unsigned long long sectors = 0;
    // sysfs gives sizes in 512-byte sectors whatever the device's own sector size, hence the fixed
    // multiplier.
    std::ifstream(std::string(sysBlock) + "/" + name + "/size") >> sectors;
    if (sectors == 0) std::ifstream("/sys/class/block/" + name + "/size") >> sectors;
    return sectors * 512;
}

} // namespace

std::string SizeText(unsigned long long bytes) {
    static constexpr const char* Units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes);
    int unit = 0;
    // Divides by 1024 while the value has four or more digits, stopping at PB: 1,500,000 bytes
    // becomes 1.4 MB, 5,000 bytes 4.9 KB, and 999 stays 999 B.
    while (value >= 1000 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // One decimal only below 10 in a unit above bytes, so a byte count never shows a fraction.
    std::snprintf(text, sizeof text, value < 10 && unit > 0 ? "%.1f %s" : "%.0f %s", value, Units[unit]);
    return text;
}

std::vector<DriveChoice> OpenableWholeDrives(std::string_view sysBlock) {
    std::vector<DriveChoice> choices;
    const auto drives = ListHostWholeDrives(sysBlock);
    // Only the first WholeDriveLimit drives are offered; n is the place in the full list, not in
    // `choices`, so drives that fail to open leave gaps.
    for (int n = 0; n < int(drives.size()) && n < WholeDriveLimit; ++n) {
        const HostDrive& drive = drives[size_t(n)];
        if (!CanOpen(drive.device)) continue;
        choices.push_back({n, drive.removable ? "Removable media" : "Fixed hard disk", drive.removable});
    }
    return choices;
}

std::vector<DriveChoice> OpenableVolumes(std::string_view sysBlock) {
    std::vector<DriveChoice> choices;
    const auto volumes = ListHostVolumes(sysBlock);
    // Letters run from C to Z, so at most 24 volumes are considered.
    for (int n = 0; n < int(volumes.size()) && FirstVolumeLetter + n <= 'Z'; ++n) {
        const HostDrive& volume = volumes[size_t(n)];
        if (!CanOpen(volume.device)) continue;
        std::string name = LabelOf(volume.device);
        if (name.empty()) name = MountPointOf(volume.device);
        std::string detail = volume.name;
        if (const unsigned long long size = SizeOf(sysBlock, volume.name); size > 0)
            detail += ", " + SizeText(size);
        // Example: label "BOOT" on mmcblk0p1 of 268,435,456 bytes gives "BOOT (mmcblk0p1, 256
        // MB)".
        choices.push_back({n, name.empty() ? detail : name + " (" + detail + ")", volume.removable});
    }
    return choices;
}

} // namespace vokrel
