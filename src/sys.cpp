#include "sys.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace sys {

int open(const char* path, int flags, mode_t mode)
{
    int fd = -1;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t read(int fd, void* buf, size_t len)
{
    ssize_t n = -1;
    do {
        n = ::read(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    return n;
}

int writeAll(int fd, const void* buf, size_t len)
{
    const auto* p = static_cast<const char*>(buf);
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return WRITE_STALLED;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

int close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int stat(const char* path, struct ::stat* st)
{
    int r = -1;
    do {
        r = ::stat(path, st);
    } while (r < 0 && errno == EINTR);
    return r;
}

int lstat(const char* path, struct ::stat* st)
{
    int r = -1;
    do {
        r = ::lstat(path, st);
    } while (r < 0 && errno == EINTR);
    return r;
}

int fstat(int fd, struct ::stat* st) { return ::fstat(fd, st); }

int mkdir(const char* path, mode_t mode)
{
    int r = -1;
    do {
        r = ::mkdir(path, mode);
    } while (r < 0 && errno == EINTR);
    return r;
}

ssize_t getdents64(int fd, void* buf, size_t len)
{
    ssize_t n = -1;
    do {
        n = ::getdents64(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    return n;
}

int clearNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return errno;
    if ((flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return errno;
    return 0;
}

void ignoreFileSizeSignal() { (void)std::signal(SIGXFSZ, SIG_IGN); }

} // namespace sys
