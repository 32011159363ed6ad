#include "fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

#include "sys.h"

namespace {

// The system takes paths as C strings and would cut one short at a zero
// byte, acting on another path than the one named.
bool holdsZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

// 0 with `st` filled, or the errno of the look-up.
int lookUp(const std::string& path, struct stat& st, bool followLinks)
{
    if (holdsZeroByte(path))
        return EINVAL;
    int r = followLinks ? sys::stat(path.c_str(), &st) : sys::lstat(path.c_str(), &st);
    return r == 0 ? 0 : errno;
}

int createDir(const std::string& path)
{
    if (holdsZeroByte(path))
        return EINVAL;
    return sys::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

// A read-only descriptor, or -1 with errno set. O_NONBLOCK keeps the open of
// a named pipe from waiting for a writer that may never come; it is cleared
// at once so that reads wait for data as usual.
int openReadOnly(const std::string& path)
{
    if (holdsZeroByte(path)) {
        errno = EINVAL;
        return -1;
    }
    int fd = sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    // A file under another process's write lease refuses a non-blocking
    // open; a blocking one waits for the lease to be given up, as any reader
    // would. A named pipe never refuses so, so this cannot wait for a writer.
    if (fd < 0 && errno == EWOULDBLOCK)
        fd = sys::open(path.c_str(), O_RDONLY | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (int err = sys::clearNonBlocking(fd)) {
        (void)sys::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// The length of P's parent: P without trailing slashes, without its last
// element and without the one slash before that element. 0 for a single
// element and for a path directly under the root, which have no parent.
size_t parentLength(std::string_view p)
{
    size_t end = p.size();
    while (end > 0 && p[end - 1] == '/')
        --end;
    size_t start = end;
    while (start > 0 && p[start - 1] != '/')
        --start;
    return start > 1 ? start - 1 : 0;
}

// Makes sure a folder stands at `path`: each path P, from `path` upwards, is
// looked up; a folder ends the climb, anything else fails it, and a P that
// cannot be looked up needs its parent first. Then the missing folders are
// made from the topmost down. A loop rather than a recursion, so that an
// answer of many thousand elements cannot exhaust the stack.
Error makeSure(const std::string& path)
{
    struct stat st { };
    std::vector<size_t> missing; // lengths of the prefixes of `path` to make, the longest first
    std::string p = path;
    while (true) {
        if (lookUp(p, st, true) == 0) {
            if (S_ISDIR(st.st_mode))
                break;
            return opError("mkdir", p, ENOTDIR);
        }
        missing.push_back(p.size());
        const size_t parent = parentLength(p);
        if (parent == 0)
            break;
        p.resize(parent);
    }
    for (auto len = missing.rbegin(); len != missing.rend(); ++len) {
        p = path.substr(0, *len);
        if (int err = createDir(p)) {
            // Another process may have made it meanwhile.
            if (lookUp(p, st, false) == 0 && S_ISDIR(st.st_mode))
                continue;
            return opError("mkdir", p, err);
        }
    }
    return {};
}

// Every entry name of the open folder `fd` but "." and "..", as far as they
// can be read.
std::vector<std::string> readNames(int fd)
{
    std::vector<std::string> names;
    // linux_dirent64: d_ino (8 bytes), d_off (8), d_reclen (2), d_type (1),
    // then d_name, closed by a zero byte inside the record.
    constexpr size_t RECLEN_AT = 16;
    constexpr size_t NAME_AT = 19;
    alignas(8) char buf[32768];
    while (true) {
        ssize_t n = sys::getdents64(fd, buf, sizeof buf);
        if (n <= 0)
            return names;
        const size_t filled = static_cast<size_t>(n);
        size_t pos = 0;
        while (pos + NAME_AT < filled) {
            uint16_t reclen = 0;
            std::memcpy(&reclen, buf + pos + RECLEN_AT, sizeof reclen);
            if (reclen <= NAME_AT || pos + reclen > filled)
                return names; // a record the kernel never writes: stop here
            const char* name = buf + pos + NAME_AT;
            std::string_view entry(name, strnlen(name, reclen - NAME_AT));
            if (entry != "." && entry != "..")
                names.emplace_back(entry);
            pos += reclen;
        }
    }
}

} // namespace

Error makeDirAll(const std::string& path) { return makeSure(path); }

std::vector<std::string> listTextFiles(const std::string& dir)
{
    struct stat st { };
    if (lookUp(dir, st, true) != 0 || !S_ISDIR(st.st_mode))
        return {};
    int fd = sys::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return {};
    std::vector<std::string> names = readNames(fd);
    (void)sys::close(fd);

    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".txt"); });
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned char: "Z" < "a" < "\xC3...".
    std::sort(names.begin(), names.end());

    std::vector<std::string> files;
    files.reserve(names.size());
    for (const std::string& name : names) {
        if (dir == ".")
            files.push_back(name);
        else if (dir == "/")
            files.push_back("/" + name);
        else
            files.push_back(std::string(dir).append("/").append(name));
    }
    return files;
}

OpenResult openForReading(const std::string& path)
{
    OpenResult r;
    r.fd = openReadOnly(path);
    if (r.fd < 0)
        r.err = opError("open", path, errno);
    return r;
}

ReadResult readWholeFile(const std::string& path)
{
    // Content beyond 65535 bytes is too long for any QR code symbol, so one
    // byte more than 65536 fixes the outcome as well as the whole would.
    constexpr size_t UNSIZED_LIMIT = 65537;

    ReadResult r;
    int fd = openReadOnly(path);
    if (fd < 0) {
        r.err = opError("open", path, errno);
        return r;
    }

    struct stat st { };
    const bool regular = sys::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const size_t limit = regular ? SIZE_MAX : UNSIZED_LIMIT;
    std::string& buf = r.content;
    size_t len = 0;
    int readErr = 0;
    try {
        // One byte beyond the stated size, so that the read meeting the end
        // needs no growth.
        if (regular && st.st_size >= 0 && static_cast<uintmax_t>(st.st_size) < buf.max_size())
            buf.resize(static_cast<size_t>(st.st_size) + 1);
        else if (regular)
            throw std::bad_alloc();
        else
            buf.resize(UNSIZED_LIMIT);
        while (len < limit) {
            if (len == buf.size())
                buf.resize(std::min(limit, std::max(buf.size() * 2, size_t{65536})));
            ssize_t n = sys::read(fd, buf.data() + len, buf.size() - len);
            if (n < 0) {
                readErr = errno;
                break;
            }
            if (n == 0)
                break;
            len += static_cast<size_t>(n);
        }
        buf.resize(len);
    } catch (const std::bad_alloc&) {
        readErr = ENOMEM;
    } catch (const std::length_error&) {
        readErr = ENOMEM;
    }
    (void)sys::close(fd);

    if (readErr != 0) {
        r.content = std::string();
        r.err = opError("read", path, readErr);
    }
    return r;
}

Error writeWholeFile(const std::string& path, std::string_view data)
{
    if (holdsZeroByte(path))
        return opError("open", path, EINVAL);
    int fd = sys::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return opError("open", path, errno);
    int writeErr = sys::writeAll(fd, data.data(), data.size());
    // Closed whatever the write did; its own failure counts only after a
    // successful write.
    int closeErr = sys::close(fd);
    if (writeErr == sys::WRITE_STALLED)
        return opError("write", path, std::string("unexpected EOF"));
    if (writeErr != 0)
        return opError("write", path, writeErr);
    if (closeErr != 0)
        return opError("close", path, closeErr);
    return {};
}
