// The file-system steps of a run: making the output folder, listing the text
// files, reading a text file whole and writing an image whole. Every path is
// used exactly as given (never cleaned here) and appears in error texts
// exactly so. A path holding a zero byte cannot be handed to the system
// without being cut short, so every operation on it fails with
// "invalid argument" instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errtext.h"

// Makes sure `path` names a folder (a symbolic link to one counts), creating
// it and every missing folder above it with mode 0777 less the umask, the
// topmost missing one first. Folders that exist are left as they are; one
// that another process creates meanwhile counts as made. Folders created
// before a failure stay. Fails with "mkdir <P>: <reason>", P being `path` or
// the leading part of it where the walk stopped, written as it reads inside
// `path`: "not a directory" when something else stands at P, else the
// reason of the failed creation of P.
Error makeDirAll(const std::string& path);

// The entries of folder `dir` (symbolic links followed) whose names end in
// ".txt", compared byte for byte with case, of every type (files, folders,
// links, dangling ones too, pipes, sockets, devices), sub-folders not
// searched, as listed paths: "." gives bare names, "/" gives "/name", any
// other `dir` gives dir + "/" + name. Sorted by the unsigned bytes of the
// names. No character of `dir` or of a name is special. Never fails: a
// missing or unreadable folder, or a non-folder, gives an empty list, and a
// read that fails partway gives the names read before it.
std::vector<std::string> listTextFiles(const std::string& dir);

// A read-only descriptor on `path`, never creating it, or
// "open <path>: <reason>". Opening does not wait for a writer on a named
// pipe; the descriptor blocks on reads as usual. The caller closes it.
struct OpenResult {
    int fd = -1;
    Error err;
};
OpenResult openForReading(const std::string& path);

// The whole content of `path`, byte for byte, read until the end through a
// descriptor of its own (opened as openForReading does, closed before
// returning, the close not examined). A regular file is read whole, however
// long. Anything else (a pipe, a device) is read to its end or until 65537
// bytes have come, whichever is first: content beyond 65536 bytes cannot
// become a QR code anyway, and a device without end is thus still read in
// bounded time and memory. Fails with "open <path>: <reason>" or
// "read <path>: <reason>" ("is a directory" for a folder, "cannot allocate
// memory" for a content too large to hold).
struct ReadResult {
    std::string content;
    Error err;
};
ReadResult readWholeFile(const std::string& path);

// Opens `path` write-only (created 0644 less the umask, truncated and keeping
// its mode when present, a symbolic link followed), writes `data` in one
// request continued until every byte is out, and closes it, also after a
// failed write. Returns the open's error, else the write's, else the
// close's: "<open|write|close> <path>: <reason>"; a write that takes no byte
// and reports nothing gives "unexpected EOF". A write beyond the process's
// file-size limit gives "file too large" only while SIGXFSZ is ignored
// (sys::ignoreFileSizeSignal); otherwise that signal ends the process.
Error writeWholeFile(const std::string& path, std::string_view data);
