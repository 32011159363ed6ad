// The file-system steps of a run: making the output folder, listing the text
// files, reading a text file whole and writing an image whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errtext.h"

// Makes sure `path` names a folder, creating it and every missing folder above
// it with mode 0777 (less the umask). A folder that exists, or that another
// process creates meanwhile, counts as made. Fails with
// "mkdir <the path where the walk stopped>: <reason>".
Error makeDirAll(const std::string& path);

// The entries of folder `dir` whose names end in ".txt", of every type, as
// listed paths ("." gives bare names, "/" gives "/name", else dir + "/" +
// name), sorted by the unsigned bytes of the names. A folder that cannot be
// read gives an empty list, one that fails partway the names read so far.
std::vector<std::string> listTextFiles(const std::string& dir);

// A read-only descriptor on `path` (never creating it), or
// "open <path>: <reason>".
struct OpenResult {
    int fd = -1;
    Error err;
};
OpenResult openForReading(const std::string& path);

// The whole content of `path`, read through a descriptor of its own that is
// closed before returning. Fails with "open <path>: <reason>" or
// "read <path>: <reason>".
struct ReadResult {
    std::string content;
    Error err;
};
ReadResult readWholeFile(const std::string& path);

// Opens `path` write-only (created 0644 less the umask, truncated when
// present, a symbolic link followed), writes `data` whole and closes it, also
// after a failed write. The first failure of open, write, close is returned:
// "<op> <path>: <reason>", a write that takes nothing giving "unexpected EOF".
Error writeWholeFile(const std::string& path, std::string_view data);
