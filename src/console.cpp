#include "console.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include "sys.h"

void consoleWrite(int fd, std::string_view text) { (void)sys::writeAll(fd, text.data(), text.size()); }

void restoreBrokenPipeSignal()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    (void)sigaction(SIGPIPE, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    (void)sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

namespace {

// The line into `res`; throws std::bad_alloc when the text outgrows memory.
void readLine(int fd, LineRead& res)
{
    constexpr size_t BUFFER_SIZE = 4096;
    std::array<char, BUFFER_SIZE> buf;
    size_t filled = 0;
    while (true) {
        ssize_t n = sys::read(fd, buf.data() + filled, BUFFER_SIZE - filled);
        if (n < 0) {
            res.err = opError("read", "/dev/stdin", errno);
            res.text.append(buf.data(), filled);
            return;
        }
        if (n == 0) {
            res.err = plainError("EOF");
            res.text.append(buf.data(), filled);
            return;
        }
        // Only the new bytes can hold the first line feed.
        const char* start = buf.data() + filled;
        filled += static_cast<size_t>(n);
        if (const void* lf = std::memchr(start, '\n', static_cast<size_t>(n))) {
            res.text.append(buf.data(), static_cast<size_t>(static_cast<const char*>(lf) + 1 - buf.data()));
            return;
        }
        if (filled == BUFFER_SIZE) {
            res.text.append(buf.data(), filled);
            filled = 0;
        }
    }
}

} // namespace

LineRead readText(int fd)
{
    LineRead res;
    try {
        readLine(fd, res);
    } catch (const std::bad_alloc&) {
        // Input without a line feed grows the answer until memory runs out;
        // that ends the reading like a failed read. The text goes first, so
        // that the error's own few bytes can be had.
        std::string().swap(res.text);
        res.err = opError("read", "/dev/stdin", ENOMEM);
    }
    return res;
}
