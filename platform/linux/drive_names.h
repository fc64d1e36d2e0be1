// The host drives and volumes a user can attach as SD cards, as the SD card dialog lists them:
// whole drives by their number in the stored form "\\.\PhysicalDrive%d" with the kind of medium,
// volumes by their letter in "\\.\%c:" with a name a user recognises (label or mount point, kernel
// name and size). Drives this process cannot open are left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vokrel {

struct DriveChoice {
    int number = 0;          // whole drives: the drive number; volumes: the letter is 'C' + number
    std::string description; // whole drives: "Removable media" or "Fixed hard disk"; volumes: a display name
    bool removable = false;
};

// At most the first 16 whole drives and the volumes up to Z:.
std::vector<DriveChoice> OpenableWholeDrives(std::string_view sysBlock = "/sys/block");
std::vector<DriveChoice> OpenableVolumes(std::string_view sysBlock = "/sys/block");

// "7.5 GB", "512 MB": a size in bytes with two or three significant digits.
std::string SizeText(unsigned long long bytes);

} // namespace vokrel
