#include "platform/linux/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace vokrel {

int OpenRegularFile(const std::string& path, struct stat& info) {
    // Non-blocking, so that a FIFO without a writer does not hold the open; the status of the
    // opened descriptor is what counts, whatever the name pointed at a moment before.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never block; clearing the flag keeps stdio streams on it ordinary.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace vokrel
