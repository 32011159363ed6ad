/*
 * Starts a program with chosen descriptors, environment, limits and signal settings, feeds it
 * input and collects its output, and builds the texts that tests compare with it. Pipes, terminal,
 * argument list and environment are made before fork. The child then arranges descriptors 0 to 2,
 * changes folder, sets limits and calls exec, while the parent closes the child's ends and polls
 * its own. A failed call throws in the parent, but in the child it prints a message and exits with
 * 127, which reaches the test as an ordinary exit status.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// Close-on-exec matters here: if the program inherited the write end of its own stdin pipe, it
// would never see end of file.
void makePipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe2");
}

// For use between fork and exec. Raw writes and _exit keep the child from flushing stdio buffers
// or running exit handlers that belong to the test process. The message is fetched first because a
// write may change errno.
[[noreturn]] void childFail(const char* what)
{
    const char* msg = strerror(errno);
    (void)!write(2, what, strlen(what));
    (void)!write(2, ": ", 2);
    (void)!write(2, msg, strlen(msg));
    _exit(127);
}

// dup2 gives a copy without close-on-exec, so the descriptor survives exec. With equal numbers
// dup2 does nothing, so the flag has to be cleared by hand.
void moveTo(int from, int to)
{
    if (from == to) {
        int flags = fcntl(from, F_GETFD);
        fcntl(from, F_SETFD, flags & ~FD_CLOEXEC);
        return;
    }
    if (dup2(from, to) < 0)
        childFail("dup2");
}

int openOrDie(const std::string& path, int flags)
{
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        childFail(path.c_str());
    return fd;
}

} // namespace

std::string title() { return std::string("Vellicor generate tool, Version ") + VELLICOR_VERSION + "\n\r"; }

std::string prompt(const std::string& cwd) { return "Enter the directory path with text files [" + cwd + "]\n\r"; }

std::string titleAndPrompt(const std::string& cwd) { return title() + prompt(cwd); }

std::string announce(size_t count, const std::string& typed)
{
    return "Generating " + std::to_string(count) + " QR Codes from files in " + typed + "...\n\r";
}

// Exactly 80 cells, as the carriage returns take none: 7 up to the first bar, 48 spaces, and 25
// from the second bar on.
const std::string NO_FILE_BAR = "\r\r\r   0% |" + std::string(48, ' ') + "| (0/0, 0 it/min) [0s:0s]\n";

RunOptions inDirWithInput(const std::string& dir, std::string input)
{
    RunOptions o;
    o.cwd = dir;
    // chdir in the child does not touch PWD, so it is set to match.
    o.env["PWD"] = dir;
    o.input = std::move(input);
    return o;
}

RunOptions inDir(const std::string& dir, const std::string& typed) { return inDirWithInput(dir, typed + "\n"); }

RunResult runTool(const RunOptions& opts) { return runProgram({VELLICOR_BIN}, opts); }

RunResult runProgram(const std::vector<std::string>& argvIn, const RunOptions& opts)
{
    std::vector<std::string> argv;
    // setpriv goes before the prefix words, so a tracer named there runs unprivileged too.
    if (opts.unprivileged)
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.insert(argv.end(), opts.prefix.begin(), opts.prefix.end());
    argv.insert(argv.end(), argvIn.begin(), argvIn.end());

    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int ptyMaster = -1;
    int ptySlave = -1;
    bool stdinIsPipe = !opts.closeStdin && opts.stdinPath.empty() && opts.ptyColumns == 0;
    if (stdinIsPipe)
        makePipe(inPipe);
    if (opts.stdoutPath.empty())
        makePipe(outPipe);
    if (opts.stderrPath.empty() && !opts.closeStderr && !opts.stderrToPty)
        makePipe(errPipe);
    if (opts.ptyColumns > 0) {
        struct winsize ws = {};
        ws.ws_col = static_cast<unsigned short>(opts.ptyColumns);
        ws.ws_row = 24;
        // Raw mode turns off echo and output translation, so the tty text holds the program's own
        // bytes and not the typed input.
        struct termios tio = {};
        cfmakeraw(&tio);
        tio.c_lflag |= ICANON; // line at a time, as a user types it
        if (openpty(&ptyMaster, &ptySlave, nullptr, &tio, &ws) != 0)
            fail("openpty");
        // openpty has no close-on-exec option, so the flag is added afterwards.
        fcntl(ptyMaster, F_SETFD, FD_CLOEXEC);
        fcntl(ptySlave, F_SETFD, FD_CLOEXEC);
    }

    // The pointers lead into argv, which must not change from here until exec; the null ends the
    // list.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    // The environment is prepared before fork: the child must not allocate.
    std::vector<std::string> envStore;
    // Inherited variables named in opts.env are dropped, so a new value never stands beside the
    // old one, and a nullopt entry is simply not added back.
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string key = kv.substr(0, kv.find('='));
        if (opts.env.count(key) == 0)
            envStore.push_back(kv);
    }
    for (auto& [k, v] : opts.env)
        if (v)
            envStore.push_back(k + "=" + *v);
    std::vector<char*> cenv;
    for (auto& e : envStore)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        // TIOCSCTTY needs a session leader without a controlling terminal, which setsid provides.
        if (ptySlave >= 0)
            setsid(), ioctl(ptySlave, TIOCSCTTY, 0);
        // A stdinPath wins over the terminal, and either wins over closeStdin; -1 means that
        // descriptor 0 gets closed below.
        int in = -1;
        if (stdinIsPipe)
            in = inPipe[0];
        else if (!opts.stdinPath.empty())
            in = openOrDie(opts.stdinPath, O_RDONLY);
        else if (ptySlave >= 0)
            in = ptySlave;
        int out = opts.stdoutPath.empty() ? outPipe[1] : openOrDie(opts.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC);
        int err = -1;
        if (opts.stderrToPty)
            err = ptySlave;
        else if (!opts.stderrPath.empty())
            err = openOrDie(opts.stderrPath, O_WRONLY | O_CREAT | O_TRUNC);
        else if (!opts.closeStderr)
            err = errPipe[1];
        // Lift the three out of the way first so that dup2 cannot clobber one.
        int hi = 100;
        // Each copy gets a number of at least 100. The copies are close-on-exec, so the program
        // sees just the ones moved to 0, 1 and 2.
        if (in >= 0)
            in = fcntl(in, F_DUPFD_CLOEXEC, hi++);
        out = fcntl(out, F_DUPFD_CLOEXEC, hi++);
        if (err >= 0)
            err = fcntl(err, F_DUPFD_CLOEXEC, hi++);
        if (in >= 0)
            moveTo(in, 0);
        else
            close(0);
        moveTo(out, 1);
        if (err >= 0)
            moveTo(err, 2);
        else
            close(2);
        if (opts.stdoutReaderGone || opts.stderrReaderGone) {
            // The parent closed its read end already; nothing to do here.
        }
        // Redirection files were opened before this, so their relative paths start from the test's
        // folder, not from opts.cwd.
        if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0)
            childFail("chdir");
        // Limits must follow the descriptor moves: with RLIMIT_NOFILE below 100, the
        // F_DUPFD_CLOEXEC calls above would fail.
        for (auto [res, val] : opts.limits) {
            struct rlimit rl = {val, val};
            if (setrlimit(res, &rl) != 0)
                childFail("setrlimit");
        }
        umask(opts.umask.value_or(022));
        // Ignored signals and the signal mask both pass through exec, so they are set here
        // whatever the test process uses.
        signal(SIGPIPE, opts.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The lookup uses the PATH of the test process, not one given in opts.env. execvpe returns
        // only on failure.
        execvpe(cargv[0], cargv.data(), cenv.data());
        childFail(cargv[0]);
    }

    // Parent.
    if (inPipe[0] >= 0)
        close(inPipe[0]);
    // A read reports end of file only when every write end is closed, so the parent must give up
    // its copies or the loop below would never finish.
    if (outPipe[1] >= 0)
        close(outPipe[1]);
    if (errPipe[1] >= 0)
        close(errPipe[1]);
    if (ptySlave >= 0)
        close(ptySlave);
    if (opts.stdoutReaderGone && outPipe[0] >= 0) {
        close(outPipe[0]);
        outPipe[0] = -1;
    }
    if (opts.stderrReaderGone && errPipe[0] >= 0) {
        close(errPipe[0]);
        errPipe[0] = -1;
    }

    RunResult res;
    size_t written = 0;
    int inFd = inPipe[1];
    // A blocking write of long input could deadlock: the parent waiting for the program to read,
    // the program waiting for the parent to empty a full output pipe.
    if (inFd >= 0)
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    if (ptyMaster >= 0 && !opts.input.empty()) {
        // The terminal's line discipline holds the line until the tool reads it.
        (void)!write(ptyMaster, opts.input.data(), opts.input.size());
    }
    // With nothing to send, closing at once gives the program end of file.
    if (inFd >= 0 && opts.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    // If the program quits without reading its input, the write below must return EPIPE, not kill
    // the test process. This comes after fork, so the child keeps its own setting.
    auto sigpipe = signal(SIGPIPE, SIG_IGN);
    while (true) {
        // Both lists are rebuilt each round from the descriptors still open, and they run in
        // parallel: sinks[i] receives what fds[i] delivers, and null marks the stdin pipe.
        std::vector<pollfd> fds;
        std::vector<std::string*> sinks;
        if (outPipe[0] >= 0)
            fds.push_back({outPipe[0], POLLIN, 0}), sinks.push_back(&res.out);
        if (errPipe[0] >= 0)
            fds.push_back({errPipe[0], POLLIN, 0}), sinks.push_back(&res.err);
        if (ptyMaster >= 0)
            fds.push_back({ptyMaster, POLLIN, 0}), sinks.push_back(&res.tty);
        if (inFd >= 0)
            fds.push_back({inFd, POLLOUT, 0}), sinks.push_back(nullptr);
        if (fds.empty())
            break;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        bool readersDone = true;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                if (sinks[i])
                    readersDone = false;
                continue;
            }
            if (sinks[i] == nullptr) {
                ssize_t n = write(inFd, opts.input.data() + written, opts.input.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                // EAGAIN means the pipe is full, so the rest waits for a later round. Other
                // errors, such as EPIPE, drop the unsent input without failing the run.
                if (n < 0 && errno != EAGAIN) {
                    close(inFd);
                    inFd = -1;
                } else if (written == opts.input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            // A hang-up also leads here. Data still in the pipe is read first, and 0 comes once it
            // is drained.
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
                readersDone = false;
            } else {
                // End of output (or EIO on a terminal whose last user left).
                if (fds[i].fd == outPipe[0])
                    close(outPipe[0]), outPipe[0] = -1;
                else if (fds[i].fd == errPipe[0])
                    close(errPipe[0]), errPipe[0] = -1;
                else if (fds[i].fd == ptyMaster)
                    close(ptyMaster), ptyMaster = -1;
            }
        }
        (void)readersDone;
        // A program may end without reading all its input, so unsent bytes do not keep the loop
        // going.
        if (outPipe[0] < 0 && errPipe[0] < 0 && ptyMaster < 0)
            break;
    }
    if (inFd >= 0)
        close(inFd);
    signal(SIGPIPE, sigpipe);

    int status = 0;
    // Waiting before the output is drained could hang on a child blocked by a full pipe.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            fail("waitpid");
    if (WIFEXITED(status))
        res.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        res.termSignal = WTERMSIG(status);
    return res;
}
