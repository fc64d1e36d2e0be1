// Opening a file that must be an ordinary file: settings files, ROM and tape images, cursor
// scripts. A FIFO would hold the open or the first read until some writer comes along, a device
// such as /dev/zero never ends, and a directory reads as an error; each is refused here before a
// byte is read, without waiting on it. And writing a file the user keeps whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace vokrel {

// Opens `path` for reading when it names a regular file (symbolic links followed) and returns the
// descriptor, with the file's status in `info`. Returns -1 for anything else, or when it cannot
// be opened.
int OpenRegularFile(const std::string& path, struct stat& info);

// Reads the whole of a regular file of at most `limit` bytes into `contents`. False otherwise, with
// `error` saying why ("cannot read PATH" or "PATH is larger than N MiB").
bool ReadRegularFile(const std::string& path, size_t limit, std::string& contents, std::string& error);

// Writes `bytes` as the file `path` (through a symbolic link, its target) whole: into a new file
// beside it, flushed to the disk, then renamed over it, so that a crash or a full disk leaves the
// old file or the new one, never part of either. The new file keeps the old one's permissions.
// Something other than a regular file there (a directory, a device, a FIFO) is left alone: EISDIR
// or EEXIST. Returns 0, or the errno of the step that failed; the old file is then as it was and
// the new one is gone. `rename` is the last step (tests give one that fails).
using RenameFunction = int (*)(const char* from, const char* to);
int RenameFile(const char* from, const char* to);
int WriteFileWhole(const std::string& path, std::span<const uint8_t> bytes,
                   RenameFunction rename = RenameFile);
inline std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace vokrel
