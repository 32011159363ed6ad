#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "console.h"

namespace {

// A pipe whose write end is fed `input` from a thread, so that inputs longer
// than the pipe's capacity cannot block the test; the write end then closes.
struct FedPipe {
    int fds[2] = {-1, -1};
    std::thread feeder;

    explicit FedPipe(std::string input, bool keepOpen = false)
    {
        EXPECT_EQ(pipe(fds), 0);
        feeder = std::thread([this, input = std::move(input), keepOpen] {
            size_t done = 0;
            while (done < input.size()) {
                ssize_t n = write(fds[1], input.data() + done, input.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            if (!keepOpen)
                close(fds[1]), fds[1] = -1;
        });
    }
    ~FedPipe()
    {
        feeder.join();
        if (fds[1] >= 0)
            close(fds[1]);
        close(fds[0]);
    }
};

std::string restOf(int fd)
{
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

TEST(ReadText, Lines)
{
    struct Case {
        const char* name;
        std::string input;
        std::string text;
        std::string err;
    };
    const std::string longLine = std::string(10000, 'x') + "\n";
    const std::string exactBuffer = std::string(4095, 'y') + "\n";
    const std::string lfAfterBuffer = std::string(4096, 'z') + "\n";
    const Case cases[] = {
        {"short line", "data\n", "data\n", ""},
        {"cr lf", "data\r\n", "data\r\n", ""},
        {"bare lf", "\n", "\n", ""},
        {"only the first line", "a\nb\n", "a\n", ""},
        {"long line across buffer pieces", longLine, longLine, ""},
        {"line filling the buffer exactly", exactBuffer, exactBuffer, ""},
        {"line feed first in a new piece", lfAfterBuffer, lfAfterBuffer, ""},
        {"empty input", "", "", "EOF"},
        {"partial line", "data", "data", "EOF"},
        {"long partial line", std::string(9000, 'p'), std::string(9000, 'p'), "EOF"},
        {"zero bytes are data", std::string("a\0b\n", 4), std::string("a\0b\n", 4), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FedPipe p(c.input);
        LineRead r = readText(p.fds[0]);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(errorText(r.err), c.err);
    }
}

TEST(ReadText, ReturnsAsSoonAsTheLineFeedComes)
{
    // The writer keeps the pipe open: a reader that waited for more input
    // or for the end would hang here.
    FedPipe p("answer\n", /*keepOpen=*/true);
    LineRead r = readText(p.fds[0]);
    EXPECT_EQ(r.text, "answer\n");
    EXPECT_FALSE(r.err);
}

TEST(ReadText, TakesNoMoreThanOneBufferBeyondTheLine)
{
    // Bytes after the line feed are dropped with the buffer: from a file the
    // next read starts at most 4096 bytes in.
    char path[] = "/tmp/vellicor-readtext-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    std::string input = "first\n" + std::string(10000, 'r');
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    lseek(fd, 0, SEEK_SET);
    LineRead r = readText(fd);
    EXPECT_EQ(r.text, "first\n");
    EXPECT_EQ(restOf(fd), input.substr(4096));
    close(fd);
}

TEST(ReadText, ReadErrors)
{
    LineRead closed = readText(987);
    EXPECT_EQ(errorText(closed.err), "read /dev/stdin: bad file descriptor");

    int dir = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    LineRead folder = readText(dir);
    EXPECT_EQ(errorText(folder.err), "read /dev/stdin: is a directory");
    EXPECT_EQ(folder.text, "");
    close(dir);
}

TEST(ConsoleWrite, WholeTextThroughAPipe)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string text(200000, 'w'); // beyond the pipe's capacity: partial writes
    std::string got;
    std::thread reader([&] { got = restOf(fds[0]); });
    consoleWrite(fds[1], text);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(got, text);
}

TEST(ConsoleWrite, FailuresAreIgnored)
{
    consoleWrite(987, "lost"); // a closed descriptor: nothing happens
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    consoleWrite(full, "lost too");
    close(full);
}

} // namespace
