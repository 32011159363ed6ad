#include "cwd.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "sys.h"

namespace {

constexpr size_t PATH_ROOM = 4096; // bytes for the path, its closing zero included

} // namespace

CwdResult currentDir()
{
    CwdResult res;
    struct stat dot = {};
    if (sys::stat(".", &dot) != 0) {
        res.err = opError("stat", ".", errno);
        return res;
    }

    const char* pwd = std::getenv("PWD");
    if (pwd != nullptr && pwd[0] == '/') {
        struct stat named = {};
        if (sys::stat(pwd, &named) == 0 && named.st_dev == dot.st_dev && named.st_ino == dot.st_ino) {
            res.path = pwd;
            return res;
        }
    }

    // The raw system call, so that the reply's length can be checked as given.
    std::array<char, PATH_ROOM> buf{};
    long n = syscall(SYS_getcwd, buf.data(), buf.size());
    if (n < 0) {
        res.err = queryError("getwd", errno);
        return res;
    }
    auto len = static_cast<size_t>(n);
    if (len == 0 || len > buf.size() || buf[len - 1] != '\0') {
        res.err = queryError("getwd", EINVAL);
        return res;
    }
    // Linux answers "(unreachable)/..." for a folder outside our root; that
    // is no path to show or to work in.
    if (buf[0] != '/') {
        res.err = queryError("getwd", ENOENT);
        return res;
    }
    res.path.assign(buf.data(), len - 1);
    return res;
}
