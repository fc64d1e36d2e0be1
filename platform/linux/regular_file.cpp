#include "platform/linux/regular_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

bool ReadRegularFile(const std::string& path, size_t limit, std::string& contents, std::string& error) {
    const std::string tooLarge = path + " is larger than " + std::to_string(limit >> 20) + " MiB";
    struct stat info {};
    const int fd = OpenRegularFile(path, info);
    if (fd < 0) {
        error = "cannot read " + path; // missing, or no regular file
        return false;
    }
    if (uint64_t(info.st_size) > limit) {
        ::close(fd);
        error = tooLarge;
        return false;
    }
    // Read to the end, but no further than the limit, should the file grow meanwhile.
    contents.clear();
    char chunk[16384];
    bool failed = false;
    while (contents.size() <= limit) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        failed = n < 0;
        if (n <= 0) break;
        contents.append(chunk, size_t(n));
    }
    ::close(fd);
    if (failed || contents.size() > limit) {
        error = failed ? "cannot read " + path : tooLarge;
        return false;
    }
    return true;
}

int RenameFile(const char* from, const char* to) {
    return std::rename(from, to);
}

int WriteFileWhole(const std::string& path, std::span<const uint8_t> bytes, RenameFunction rename) {
    // Through a link the file it names is replaced, not the link.
    char resolved[PATH_MAX];
    const std::string target = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    // Only a regular file is replaced: renaming over a device or a FIFO would put a file where the
    // user had something else (as root even /dev/null).
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) return S_ISDIR(old.st_mode) ? EISDIR : EEXIST;

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = target + ".new" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    // The errno of the first step that fails (EIO where a step gives none).
    int error = 0;
    const auto failed = [&] { error = errno != 0 ? errno : EIO; };
    if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) failed();
    for (size_t done = 0; error == 0 && done < bytes.size();) {
        errno = 0;
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            done += size_t(n);
        } else {
            failed();
        }
    }
    if (error == 0 && ::fsync(fd) != 0) failed();
    if (::close(fd) != 0 && error == 0) failed();
    errno = 0;
    if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) failed();
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

} // namespace vokrel
