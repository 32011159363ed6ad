// A temporary folder removed with everything in it when the test ends, and
// small file helpers that fail the test loudly instead of returning codes.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

class TempDir {
public:
    // Created under $TMPDIR (or /tmp) with mode 0755, so that an
    // unprivileged user can enter it.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + rel
    std::string operator/(std::string_view rel) const;

private:
    std::string path_;
};

void writeFile(const std::string& path, std::string_view content, mode_t mode = 0644);
std::string readFile(const std::string& path);
void makeDir(const std::string& path, mode_t mode = 0755);
void makeSymlink(const std::string& target, const std::string& linkPath);
bool exists(const std::string& path); // lstat succeeds
bool isDir(const std::string& path); // lstat says folder
mode_t fileMode(const std::string& path); // permission bits, lstat

// `path` with every link resolved, or `path` itself when that fails: the
// tool's prompt shows the system's path, which has no links in it.
std::string realPath(const std::string& path);
