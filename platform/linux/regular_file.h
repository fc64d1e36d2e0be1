// Opening a file that must be an ordinary file: settings files, ROM and tape images, cursor
// scripts. A FIFO would hold the open or the first read until some writer comes along, a device
// such as /dev/zero never ends, and a directory reads as an error; each is refused here before a
// byte is read, without waiting on it.
#pragma once

#include <span>
#include <string>
#include <sys/stat.h>

namespace vokrel {

// Opens `path` for reading when it names a regular file (symbolic links followed) and returns the
// descriptor, with the file's status in `info`. Returns -1 for anything else, or when it cannot
// be opened.
int OpenRegularFile(const std::string& path, struct stat& info);

// Reads the whole of a regular file of at most `limit` bytes into `contents`. False otherwise, with
// `error` saying why ("cannot read PATH" or "PATH is larger than N MiB").
bool ReadRegularFile(const std::string& path, size_t limit, std::string& contents, std::string& error);

// Writes `contents` as the whole of `path`: into PATH.part beside it, flushed to the disk, then
// renamed over it, so that a failure leaves the old file (or none) and never half of a new one.
// Something other than a regular file at `path` (a directory, a device, a FIFO, a link) is left
// alone: EISDIR or EEXIST. Returns 0, or the errno of the step that failed.
int WriteWholeFile(const std::string& path, std::span<const uint8_t> contents);

} // namespace vokrel
