// The system calls the tool makes, in one place: interrupted calls are
// repeated here and partial writes continued here, not at every call site.
#pragma once

#include <cstddef>
#include <sys/stat.h>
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

// stat(2) and lstat(2), repeated while a signal interrupts them. Return 0, or
// -1 with errno set.
int stat(const char* path, struct ::stat* st);
int lstat(const char* path, struct ::stat* st);

// fstat(2). Returns 0, or -1 with errno set.
int fstat(int fd, struct ::stat* st);

// mkdir(2), repeated while a signal interrupts it. Returns 0, or -1 with errno
// set.
int mkdir(const char* path, mode_t mode);

// getdents64(2) on a folder descriptor, repeated while a signal interrupts
// it: fills `buf` with whole linux_dirent64 records. Returns the bytes
// filled (0 once every entry has been read), or -1 with errno set.
ssize_t getdents64(int fd, void* buf, size_t len);

// Clears O_NONBLOCK on `fd`, so that later reads wait for data again.
// Returns 0 or the errno.
int clearNonBlocking(int fd);

// Sets SIGXFSZ to be ignored for the whole process. Its default action kills
// the process when a write reaches the file-size limit (RLIMIT_FSIZE); once
// ignored, that write fails with EFBIG and is reported like any other.
void ignoreFileSizeSignal();

} // namespace sys
