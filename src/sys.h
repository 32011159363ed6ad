// The system calls the tool makes, in one place: interrupted calls are
// repeated here and partial writes continued here, not at every call site.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace sys {

// open(2), repeated while a signal interrupts it. Returns the descriptor, or
// -1 with errno set.
int open(const char* path, int flags, mode_t mode = 0);

// read(2), repeated while a signal interrupts it. Returns the byte count
// (0 at end of input), or -1 with errno set.
ssize_t read(int fd, void* buf, size_t len);

// Result of writeAll() for a write that took no bytes and reported no error.
inline constexpr int WRITE_STALLED = -1;

// Writes all `len` bytes, continuing partial writes and repeating interrupted
// ones. Returns 0 when every byte is out, else the errno of the failed write,
// or WRITE_STALLED.
int writeAll(int fd, const void* buf, size_t len);

// close(2) once; an interrupted close is not repeated, since Linux releases
// the descriptor anyway. Returns 0 or the errno.
int close(int fd);

} // namespace sys
