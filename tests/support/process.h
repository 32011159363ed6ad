// Runs the built tool as a user would: bytes on stdin, stdout and stderr
// captured whole, exit status or terminating signal reported.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

struct RunOptions {
    std::string input; // bytes written to stdin, then stdin is closed
    std::string cwd; // working folder of the child; empty keeps ours
    std::map<std::string, std::optional<std::string>> env; // set (value) or unset (nullopt)
    std::vector<std::string> prefix; // words before the tool, e.g. {"strace", "-f", ...}
    bool unprivileged = false; // run as uid/gid 65534 through setpriv
    bool closeStdin = false; // start with descriptor 0 closed
    std::string stdinPath; // open this (O_RDONLY, folders too) as stdin instead of a pipe
    std::string stdoutPath; // write stdout to this file (e.g. /dev/full) instead of a pipe
    std::string stderrPath; // likewise for stderr
    bool closeStderr = false; // start with descriptor 2 closed
    bool stdoutReaderGone = false; // stdout a pipe whose read end is already closed
    bool stderrReaderGone = false; // likewise for stderr
    bool ignoreSigpipe = false; // start the tool with SIGPIPE ignored
    int ptyColumns = 0; // > 0: stdin is a terminal of this many columns
    bool stderrToPty = false; // with ptyColumns: stderr is that terminal too
    std::vector<std::pair<int, rlim_t>> limits; // setrlimit(resource, soft = hard = value)
    std::optional<mode_t> umask; // umask of the child; 022 when unset
};

struct RunResult {
    std::string out; // everything written to stdout
    std::string err; // everything written to stderr
    std::string tty; // everything written to the terminal (ptyColumns > 0)
    int exitCode = -1; // exit status, or -1 when ended by a signal
    int termSignal = 0; // the ending signal, or 0
};

RunResult runTool(const RunOptions& opts = {});

// Runs any program with the same options; argv[0] is looked up on PATH.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Tests that trace the tool's own system calls or run it inside an empty root
// need the static executable; the sanitizer build links it dynamically, and
// the sanitizer runtime makes system calls of its own.
#ifdef VELLICOR_SANITIZED
#define REQUIRE_STATIC_TOOL() GTEST_SKIP() << "needs the static executable; this build is sanitized"
#else
#define REQUIRE_STATIC_TOOL() static_cast<void>(0)
#endif

// The tool's title line, its prompt for a current directory `cwd`, and the
// two together.
std::string title();
std::string prompt(const std::string& cwd);
std::string titleAndPrompt(const std::string& cwd);

// The announcement of `count` files in the folder typed as `typed`.
std::string announce(size_t count, const std::string& typed);

// What standard error receives, at 80 columns, from a run that lists nothing.
extern const std::string NO_FILE_BAR;

// A run in `dir` with PWD naming it, as a shell would start it, answering
// `typed` and a line feed; or with `input` as the whole of standard input.
RunOptions inDir(const std::string& dir, const std::string& typed);
RunOptions inDirWithInput(const std::string& dir, std::string input);
