#include "sys.h"

#include <cerrno>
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

int close(int fd)
{
    return ::close(fd) == 0 ? 0 : errno;
}

} // namespace sys
