/*
 * Wraps system calls so that a signal does not surface as a failure where repeating is right.
 * Calls that either happen or do not go through one retry template as lambdas; writing has its own
 * loop, because a partial write must move the position first. Some wrappers leave the reason in
 * errno, others return it, so callers must check which.
 */
#include "sys.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Makes `call` again for as long as a signal interrupts it.
template <typename Call>
auto repeatedWhileInterrupted(Call call)
{
    auto r = call();
    // The result is tested before errno: a successful call may leave an old EINTR there, and must
    // not be repeated.
    while (r < 0 && errno == EINTR)
        r = call();
    return r;
}

} // namespace

namespace sys {

int open(const char* path, int flags, mode_t mode)
{
    return repeatedWhileInterrupted([&] { return ::open(path, flags | O_CLOEXEC, mode); });
}

ssize_t read(int fd, void* buf, size_t len)
{
    return repeatedWhileInterrupted([&] { return ::read(fd, buf, len); });
}

int writeAll(int fd, const void* buf, size_t len)
{
    const auto* p = static_cast<const char*>(buf);
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            // Nothing was taken, so `p` and `len` still describe the same span.
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Without this exit `len` would stay the same and the loop could spin forever.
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
    return repeatedWhileInterrupted([&] { return ::stat(path, st); });
}

int lstat(const char* path, struct ::stat* st)
{
    return repeatedWhileInterrupted([&] { return ::lstat(path, st); });
}

int fstat(int fd, struct ::stat* st) { return ::fstat(fd, st); }

int mkdir(const char* path, mode_t mode)
{
    return repeatedWhileInterrupted([&] { return ::mkdir(path, mode); });
}

ssize_t getdents64(int fd, void* buf, size_t len)
{
    return repeatedWhileInterrupted([&] { return ::getdents64(fd, buf, len); });
}

int clearNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return errno;
    // F_SETFL replaces the status flags as a set, so the others are handed back.
    if ((flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return errno;
    return 0;
}

void ignoreFileSizeSignal() { (void)std::signal(SIGXFSZ, SIG_IGN); }

} // namespace sys
