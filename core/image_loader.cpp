/*
 * Reads files, or what follows a tape header in them, into guest memory. LoadImageFile opens a
 * regular file, seeks past any header and reads up to a limit. The ROM and tape loaders supply the
 * path, destination and limit. Tape loads asked for by other threads run on the emulation thread.
 */
#include "core/image_loader.h"

#include "core/emulation.h"
#include "core/machine.h"
#include "core/status_notes.h"
#include "platform/host.h"
#include "platform/linux/regular_file.h"

#include <cerrno>
#include <unistd.h>

namespace vokrel {

namespace {

// Reads until `count` bytes are in or the file ends; returns what was read.
uint32_t ReadFully(int fd, uint8_t* destination, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, destination + done, count - done);
        // An interrupted read is retried; an error or end of file stops with what is in.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

} // namespace

uint32_t LoadImageFile(Machine& m, uint8_t* destination, std::string_view path, uint32_t limit,
                       bool skipHeader, bool* opened) {
    const std::string name(path);
    struct stat info {};
    // A directory (an empty image name) or a device is no image.
    const int fd = name.size() <= ImagePathLimit ? OpenRegularFile(name, info) : -1;
    if (opened != nullptr) *opened = fd >= 0;
    if (fd < 0) {
        m.platform.host->ShowMessage("A fájlt nem lehet megnyitni!", name, MessageIcon::Error);
        return 0;
    }
    const uint64_t offset = skipHeader ? TapeHeaderSize : 0;
    uint32_t read = 0;
    // A 144-byte tape file with skipHeader reads nothing; so does a failed seek.
    if (uint64_t(info.st_size) > offset && ::lseek(fd, off_t(offset), SEEK_SET) == off_t(offset)) {
        const uint64_t available = uint64_t(info.st_size) - offset;
        // A 70,000-byte tape file leaves 69,856 after its header, capped to 58,897.
        read = ReadFully(fd, destination, uint32_t(available < limit ? available : limit));
    }
    ::close(fd);
    return read;
}

std::string StartPath(const Machine& m, std::string_view name) {
    std::string path = m.StartDirectory;
    path += '/';
    path += name;
    return path;
}

uint32_t LoadRomFile(Machine& m, uint8_t* destination, std::string_view name, uint32_t limit) {
    return LoadImageFile(m, destination, StartPath(m, name), limit, false);
}

uint32_t LoadCasFile(Machine& m, std::string_view path, bool* opened) {
    return LoadImageFile(m, m.MainRam.data() + TapeLoadAddress, path, TapeLoadLimit, true, opened);
}

void RequestTapeLoad(Machine& m, std::string_view path) {
    // The path is copied, since the caller's view may be gone when this runs.
    RunOnEmulationThread(m, [path = std::string(path)](Machine& machine) {
        bool opened = false;
        const uint32_t bytes = LoadCasFile(machine, path, &opened);
        // A file that failed to open already showed its message box.
        if (opened) machine.platform.host->ShowStatus(TapeLoadNote(path, bytes));
    });
}

} // namespace vokrel
