/*
 * Gives tests a scratch folder tied to an object's lifetime, and thin wrappers over POSIX file
 * calls. Failures in the constructor and in the helpers that create, read or inspect modes throw
 * with the errno text, while the destructor ignores errors. Modes are set by a separate chmod, so
 * they do not depend on the umask.
 */
#include "tempdir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

} // namespace

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vellicor-test-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards. It creates the
    // folder with mode 0700, hence the chmod below.
    if (mkdtemp(tmpl.data()) == nullptr)
        fail("mkdtemp");
    path_ = tmpl;
    if (chmod(path_.c_str(), 0755) != 0)
        fail("chmod " + path_);
}

TempDir::~TempDir()
{
    // Tests take permissions away; give them back so that everything goes.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The chmod comes before the iterator steps into the folder, so a locked one can be
        // entered. Links are passed over because chmod would follow them and change their target.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            chmod(it->path().c_str(), 0755);
    }
    chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

void writeFile(const std::string& path, std::string_view content, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        fail("open " + path);
    size_t done = 0;
    // write may accept only part of the data, so it continues from the count done so far.
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0)
            fail("write " + path);
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        fail("close " + path);
    // open applies the umask and ignores the mode for an existing file: 0666 under umask 022 would
    // give 0644.
    if (chmod(path.c_str(), mode) != 0)
        fail("chmod " + path);
}

std::string readFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("open " + path);
    std::string out;
    char buf[65536];
    while (true) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0)
            fail("read " + path);
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

void makeDir(const std::string& path, mode_t mode)
{
    if (mkdir(path.c_str(), mode) != 0)
        fail("mkdir " + path);
    if (chmod(path.c_str(), mode) != 0)
        fail("chmod " + path);
}

void makeSymlink(const std::string& target, const std::string& linkPath)
{
    if (symlink(target.c_str(), linkPath.c_str()) != 0)
        fail("symlink " + linkPath);
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

bool isDir(const std::string& path)
{
    struct stat st;
    // A link to a folder is not a folder here.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mode_t fileMode(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        fail("lstat " + path);
    // Drops the file type but keeps setuid, setgid and sticky: 0100644 becomes 0644.
    return st.st_mode & 07777;
}

std::string realPath(const std::string& path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}
