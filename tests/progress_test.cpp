/*
 * Checks the progress bar down to the single byte it sends to the terminal. Most tests run a bar
 * against a fake terminal whose clock, width and write failures are set by hand, then compare the
 * collected stream with lines built by a small model of the layout. Others call the helpers for
 * percentages, cells, rates and durations directly, with edge values. The last group uses real
 * descriptors: it puts a pseudo-terminal or a pipe on standard input or standard error and looks
 * at what the real connection reports or writes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <pty.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "progress.h"
#include "width.h"

namespace {

using namespace std::chrono_literals;
using detail::BarClock;

// U+2588 in UTF-8: three bytes for one character, so the byte length of a line with filled cells
// is not its width on the screen.
const std::string BLOCK = "\xE2\x96\x88";

// A terminal with a hand-set clock and width that keeps every byte that got
// out, and fails the writes whose (0-based) numbers are in `failing`.
struct FakeTerm {
    BarClock::time_point start = BarClock::time_point(1000h);
    BarClock::time_point t = start;
    int columns = 80;
    bool eastAsian = false;
    std::set<int> failing;
    int failErrno = ENOSPC;
    std::string stream;
    std::vector<std::string> events; // "write", "failed write", "sync" in call order
    // Numbers every attempt, failed ones included, so the entries of `failing` refer to write
    // calls and not to successful writes.
    int writes = 0;

    // Sets the time as a distance from `start`, not from the last call, so rounding or skipped
    // steps cannot add up.
    void at(BarClock::duration sinceStart) { t = start + sinceStart; }

    // The callbacks hold a pointer to this object, so it must outlive the bar and stay where it
    // is. Clock, width and failures are read at each call and may change while the bar runs;
    // `eastAsian` is copied here and must be set before.
    BarIo io()
    {
        BarIo io;
        io.now = [this] { return t; };
        io.columns = [this] { return columns; };
        io.write = [this](std::string_view text) {
            // A failed write takes up a number but leaves nothing in `stream`. The result is an
            // errno value, with 0 for success.
            if (failing.count(writes++) != 0) {
                events.push_back("failed write");
                return failErrno;
            }
            events.push_back("write");
            stream += text;
            return 0;
        };
        io.sync = [this] { events.push_back("sync"); };
        io.eastAsian = eastAsian;
        return io;
    }
};

// What wipes a line: back to the left edge, overwrite with spaces, back again. With 0 spaces just
// "\r\r" remains, which is how the expected streams begin, as no line has been drawn before the
// first one.
std::string clearing(size_t spaces)
{
    std::string seq(spaces + 2, ' ');
    seq.front() = '\r';
    seq.back() = '\r';
    return seq;
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A line put together from its pieces as a reader of the screen sees them.
std::string line(int percentage, int filled, int empty, const std::string& countRate, const std::string& elapsed,
    const std::string& remaining)
{
    // The percentage is right-aligned in four places, "  33" or " 100". The text around the cells,
    // for a count of "(1/3, 5 it/s)" and two times of "0s", is 30 columns wide, which leaves 50
    // cells on an 80-column terminal.
    std::string pct = std::to_string(percentage);
    pct.insert(0, 4 - pct.size(), ' ');
    return "\r" + pct + "% |" + repeat(BLOCK, filled) + std::string(static_cast<size_t>(empty), ' ') + "| " +
        countRate + " [" + elapsed + ":" + remaining + "]";
}

// Creates a bar of `total` on `term` and advances it `total` times, one
// advance every `step`.
void runEvenly(FakeTerm& term, int64_t total, BarClock::duration step)
{
    // The bar takes its creation time from the clock as it stands now, so `term` must still be at
    // its start and fully configured.
    ProgressBar bar(total, term.io());
    for (int64_t i = 1; i <= total; ++i) {
        term.at(i * step);
        EXPECT_FALSE(bar.advance());
    }
}

TEST(ProgressBar, NoFileDrawsTheFinishedLineAtCreation)
{
    FakeTerm term;
    ProgressBar bar(0, term.io());
    const std::string drawn = line(0, 0, 48, "(0/0, 0 it/min)", "0s", "0s");
    // A total of 0 is already complete, so the constructor itself draws the line and ends it. The
    // two carriage returns are the empty clearing; the third belongs to the line.
    EXPECT_EQ(term.stream, "\r\r" + drawn + "\n");
    EXPECT_EQ(displayWidth(drawn, false), 80u);
    // Without filled cells the line is pure ASCII, so its bytes, less the carriage return, equal
    // its columns.
    EXPECT_EQ(drawn.size() - 1, 80u);
    // The clearing sequence and the line are each synchronised; the line end is not.
    EXPECT_EQ(term.events, (std::vector<std::string>{"write", "sync", "write", "sync", "write"}));
}

// Traces one row: at 0.201 s one of three is done, 1 / 0.201 = 4.98 shows as 5 it/s, and 33% of 50
// cells is 16.5, cut to 16 with 34 left empty. Longer texts take cells away: "(1/3, 2 it/min)"
// with "25s" and "50s" needs 34 columns and leaves 46. Each clearing is as wide as the widest line
// drawn so far.
TEST(ProgressBar, ThreeFilesDrawnLines)
{
    struct Case {
        const char* name;
        BarClock::duration step;
        int columns;
        bool eastAsian;
        std::string stream;
    };
    const Case cases[] = {
        {"every 0.201 s, W 80", 201ms, 80, false,
            "\r\r" + line(33, 16, 34, "(1/3, 5 it/s)", "0s", "0s") + clearing(80) +
                line(66, 33, 17, "(2/3, 5 it/s)", "0s", "0s") + clearing(80) +
                line(100, 50, 0, "(3/3, 5 it/s)", "0s", "0s") + "\n"},
        {"every 25.01 s, W 80", 25010ms, 80, false,
            "\r\r" + line(33, 15, 31, "(1/3, 2 it/min)", "25s", "50s") + clearing(80) +
                line(66, 30, 16, "(2/3, 2 it/min)", "50s", "25s") + clearing(80) +
                line(100, 45, 0, "(3/3, 2 it/min)", "1m15s", "0s") + "\n"},
        // The fill character takes two cells: 80 + 16, then 80 + 33.
        {"every 0.201 s, W 80, East Asian", 201ms, 80, true,
            "\r\r" + line(33, 16, 34, "(1/3, 5 it/s)", "0s", "0s") + clearing(96) +
                line(66, 33, 17, "(2/3, 5 it/s)", "0s", "0s") + clearing(113) +
                line(100, 50, 0, "(3/3, 5 it/s)", "0s", "0s") + "\n"},
        {"every 0.201 s, W 40", 201ms, 40, false,
            "\r\r" + line(33, 3, 7, "(1/3, 5 it/s)", "0s", "0s") + clearing(40) +
                line(66, 6, 4, "(2/3, 5 it/s)", "0s", "0s") + clearing(40) +
                line(100, 10, 0, "(3/3, 5 it/s)", "0s", "0s") + "\n"},
        // Too narrow: no cells at all, and the widest line is 30 wide.
        {"every 0.201 s, W 25", 201ms, 25, false,
            "\r\r" + line(33, 0, 0, "(1/3, 5 it/s)", "0s", "0s") + clearing(30) +
                line(66, 0, 0, "(2/3, 5 it/s)", "0s", "0s") + clearing(30) +
                line(100, 0, 0, "(3/3, 5 it/s)", "0s", "0s") + "\n"},
        // Answers outside 1..200 columns mean 80.
        {"every 0.201 s, 0 columns", 201ms, 0, false,
            "\r\r" + line(33, 16, 34, "(1/3, 5 it/s)", "0s", "0s") + clearing(80) +
                line(66, 33, 17, "(2/3, 5 it/s)", "0s", "0s") + clearing(80) +
                line(100, 50, 0, "(3/3, 5 it/s)", "0s", "0s") + "\n"},
        {"every 0.201 s, 201 columns", 201ms, 201, false,
            "\r\r" + line(33, 16, 34, "(1/3, 5 it/s)", "0s", "0s") + clearing(80) +
                line(66, 33, 17, "(2/3, 5 it/s)", "0s", "0s") + clearing(80) +
                line(100, 50, 0, "(3/3, 5 it/s)", "0s", "0s") + "\n"},
        {"every 0.201 s, 200 columns", 201ms, 200, false,
            "\r\r" + line(33, 56, 114, "(1/3, 5 it/s)", "0s", "0s") + clearing(200) +
                line(66, 112, 58, "(2/3, 5 it/s)", "0s", "0s") + clearing(200) +
                line(100, 170, 0, "(3/3, 5 it/s)", "0s", "0s") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTerm term;
        // Both settings have to be in place before runEvenly, which builds the bar's connection
        // and draws with them.
        term.columns = c.columns;
        term.eastAsian = c.eastAsian;
        runEvenly(term, 3, c.step);
        EXPECT_EQ(term.stream, c.stream);
    }
}

TEST(ProgressBar, TerminalWidthIsAskedAtEveryDrawing)
{
    FakeTerm term;
    ProgressBar bar(3, term.io());
    term.at(201ms);
    ASSERT_FALSE(bar.advance());
    term.columns = 40;
    term.at(402ms);
    ASSERT_FALSE(bar.advance());
    // The second line has only 10 cells for its 40 columns, yet the clearing before it still spans
    // 80, because it has to wipe the wider line already on the screen.
    EXPECT_EQ(term.stream,
        "\r\r" + line(33, 16, 34, "(1/3, 5 it/s)", "0s", "0s") + clearing(80) +
            line(66, 6, 4, "(2/3, 5 it/s)", "0s", "0s"));
}

TEST(ProgressBar, ThrottleCountsFromTheLastDrawing)
{
    {
        SCOPED_TRACE("exactly 65 ms after creation draws, 64.9 ms does not");
        FakeTerm term;
        ProgressBar bar(5, term.io());
        term.at(64900us);
        ASSERT_FALSE(bar.advance());
        EXPECT_EQ(term.stream, "");
        term.at(65ms);
        // The limit is inclusive: 65 ms after creation is enough. The rate counts both advances, 2
        // / 0.065 = 30.8, shown as 31.
        ASSERT_FALSE(bar.advance());
        // The count skipped at 64.9 ms never shows; the drawn line has 2.
        EXPECT_EQ(term.stream, "\r\r" + line(40, 19, 30, "(2/5, 31 it/s)", "0s", "0s"));

        // 64.9 ms after the drawing at 65 ms, though 129.9 ms after creation, so this one is held
        // back.
        term.at(65ms + 64900us);
        ASSERT_FALSE(bar.advance());
        EXPECT_EQ(term.stream.find("(3/5"), std::string::npos);
        term.at(130ms);
        ASSERT_FALSE(bar.advance());
        EXPECT_NE(term.stream.find(clearing(80) + line(80, 39, 10, "(4/5, 31 it/s)", "0s", "0s")), std::string::npos);
        EXPECT_EQ(term.stream.find("(3/5"), std::string::npos);
    }
    {
        SCOPED_TRACE("a list done within 65 ms shows only the final line");
        FakeTerm term;
        ProgressBar bar(3, term.io());
        for (int i = 1; i <= 3; ++i) {
            term.at(i * 10ms);
            ASSERT_FALSE(bar.advance());
        }
        // Reaching the total draws regardless of the throttle: the third advance comes at only 30
        // ms, and 3 / 0.03 gives 100 it/s.
        EXPECT_EQ(term.stream, "\r\r" + line(100, 48, 0, "(3/3, 100 it/s)", "0s", "0s") + "\n");
    }
    {
        SCOPED_TRACE("one file: nothing at creation, the final line at once");
        FakeTerm term;
        term.at(100ms); // even when the clock runs between creation and its drawing step
        // Created at 100 ms on the fake clock, so the advance at 101 ms comes after 1 ms and gives
        // 1000 it/s. Time is measured from creation, not from the terminal's start.
        ProgressBar bar(1, term.io());
        EXPECT_EQ(term.stream, "");
        term.at(101ms);
        ASSERT_FALSE(bar.advance());
        EXPECT_EQ(term.stream, "\r\r" + line(100, 47, 0, "(1/1, 1000 it/s)", "0s", "0s") + "\n");
    }
}

TEST(ProgressBar, KeepsTheTenNewestRateSamples)
{
    FakeTerm term;
    ProgressBar bar(32, term.io());
    // 21 advances in the first 0.51 s make one fast sample of 21 / 0.51 s.
    for (int i = 1; i <= 20; ++i) {
        term.at(i * 10ms);
        ASSERT_FALSE(bar.advance());
    }
    term.at(510ms);
    ASSERT_FALSE(bar.advance());
    // rfind picks the newest drawing, since the stream still holds every earlier line. The value
    // is 21 / 0.51 = 41.18, rounded.
    EXPECT_NE(term.stream.rfind("(21/32, 41 it/s)"), std::string::npos);
    // Then one advance a second, each its own sample of 1 per second.
    for (int i = 1; i <= 9; ++i) {
        term.at(510ms + i * 1s);
        ASSERT_FALSE(bar.advance());
    }
    // Ten samples: (41.18 + 9) / 10.
    EXPECT_NE(term.stream.rfind("(30/32, 5 it/s)"), std::string::npos);
    term.at(510ms + 10s);
    ASSERT_FALSE(bar.advance());
    // The eleventh drops the fast one: the mean is 1 per second exactly.
    const size_t at31 = term.stream.rfind("(31/32, ");
    ASSERT_NE(at31, std::string::npos);
    // A mean of exactly 1 is shown per minute; only rates above 1 are shown per second. Comparing
    // up to the end of the stream also proves that this is the latest line.
    EXPECT_EQ(term.stream.substr(at31), "(31/32, 60 it/min) [10s:1s]");
    // The final line ignores the samples: 32 in 11.51 s overall.
    term.at(510ms + 11s);
    ASSERT_FALSE(bar.advance());
    const size_t at32 = term.stream.rfind("(32/32, ");
    ASSERT_NE(at32, std::string::npos);
    // 32 / 11.51 = 2.78 rounds to 3, whereas the samples alone would still say 60 it/min. The
    // elapsed time is cut to 11 s, not rounded.
    EXPECT_EQ(term.stream.substr(at32), "(32/32, 3 it/s) [11s:0s]\n");
}

TEST(ProgressBar, AdvanceErrors)
{
    {
        SCOPED_TRACE("total 0");
        FakeTerm term;
        ProgressBar bar(0, term.io());
        // Creation has already drawn the finished line, so the later comparison must start from
        // this text and not from an empty stream.
        const std::string afterCreation = term.stream;
        term.at(1s);
        EXPECT_EQ(errorText(bar.advance()), "max must be greater than 0");
        EXPECT_EQ(errorText(bar.advance()), "max must be greater than 0");
        EXPECT_EQ(term.stream, afterCreation);
    }
    {
        SCOPED_TRACE("past the total");
        FakeTerm term;
        ProgressBar bar(2, term.io());
        term.at(1s);
        ASSERT_FALSE(bar.advance());
        term.at(2s);
        ASSERT_FALSE(bar.advance());
        const std::string finished = term.stream;
        ASSERT_EQ(finished.back(), '\n');
        term.at(3s);
        EXPECT_EQ(errorText(bar.advance()), "current number exceeds max");
        EXPECT_EQ(errorText(bar.advance()), "current number exceeds max");
        // An advance too many reports its error each time, but leaves the finished line alone.
        EXPECT_EQ(term.stream, finished);
    }
}

TEST(ProgressBar, WriteFailures)
{
    const std::string first = line(33, 16, 34, "(1/3, 5 it/s)", "0s", "0s");
    const std::string second = line(66, 33, 17, "(2/3, 5 it/s)", "0s", "0s");
    const std::string last = line(100, 50, 0, "(3/3, 5 it/s)", "0s", "0s");
    // Writes of the 0.201 s run: 0 clearing, 1 first line, 2 clearing,
    // 3 second line, 4 clearing, 5 final line, 6 line end.
    struct Case {
        const char* name;
        int failing;
        std::string stream;
        // Only a failed clearing makes the last advance return an error. When the final line or
        // its line end fails, the advance still reports success.
        bool lastAdvanceFails;
    };
    const Case cases[] = {
        {"the clearing before the final line: no final line, no line end", 4, "\r\r" + first + clearing(80) + second,
            true},
        {"the first line: the widest width stays 0", 1, "\r\r" + clearing(0) + second + clearing(80) + last + "\n",
            false},
        {"the final line: the line end still follows", 5, "\r\r" + first + clearing(80) + second + clearing(80) + "\n",
            false},
        {"the line end: nothing else changes", 6, "\r\r" + first + clearing(80) + second + clearing(80) + last, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTerm term;
        term.failing = {c.failing};
        ProgressBar bar(3, term.io());
        Error err;
        for (int i = 1; i <= 3; ++i) {
            term.at(i * 201ms);
            err = bar.advance();
            // Advance i makes the writes 2i - 2 (clearing) and 2i - 1 (line). The one whose line
            // is set to fail returns an error and is left out here: with write 1 failing, that is
            // i = 1.
            if (i < 3 && c.failing != 2 * i - 1) {
                EXPECT_FALSE(err);
            }
        }
        // A line that failed does not count towards the widest width, so after a failed first line
        // the next clearing has no spaces.
        EXPECT_EQ(term.stream, c.stream);
        EXPECT_EQ(static_cast<bool>(err), c.lastAdvanceFails);
        if (c.lastAdvanceFails) {
            EXPECT_EQ(errorText(err), "write /dev/stderr: no space left on device");
        }
    }
}

TEST(ProgressBar, FailedLineDoesNotRestartTheThrottle)
{
    FakeTerm term;
    term.failing = {1};
    ProgressBar bar(5, term.io());
    term.at(65ms);
    // Below the total a failed line is returned as an error, unlike the final line, whose failure
    // the advance does not report.
    EXPECT_EQ(errorText(bar.advance()), "write /dev/stderr: no space left on device");
    // 35 ms after the failed line but 100 ms after creation: drawn.
    term.at(100ms);
    ASSERT_FALSE(bar.advance());
    // The failed advance still counts: the line shows 2 of 5, and 2 / 0.1 s gives 20 it/s.
    EXPECT_EQ(term.stream, "\r\r" + clearing(0) + line(40, 19, 30, "(2/5, 20 it/s)", "0s", "0s"));
}

TEST(ProgressBar, FailedClearingAtTheTotalLeavesTheBarUnfinished)
{
    // Creation with no file: the clearing fails, so nothing more is written.
    FakeTerm term;
    term.failing = {0};
    ProgressBar bar(0, term.io());
    EXPECT_EQ(term.stream, "");
    // The sync follows even a failed write, and then neither the line nor the line end is
    // attempted. The constructor returns nothing, so the events are the only trace of the failure.
    EXPECT_EQ(term.events, (std::vector<std::string>{"failed write", "sync"}));
}

TEST(BarDetail, Percentages)
{
    struct Case {
        int64_t count, total;
        int percentage;
    };
    // The share is worked out in floating point and then cut, and the rows pin the resulting
    // off-by-one values. 29 / 100 * 100 comes to 28.999999999999996 in doubles and gives 28, where
    // integer arithmetic would give 29.
    const Case cases[] = {
        {0, 3, 0},
        {1, 3, 33},
        {2, 3, 66},
        {3, 3, 100},
        {29, 100, 28},
        {57, 100, 56},
        {58, 100, 57},
        {29, 50, 57},
        {15, 23, 65},
        {1, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.total));
        EXPECT_EQ(detail::percentageOf(c.count, c.total), c.percentage);
    }
}

TEST(BarDetail, FilledCells)
{
    struct Case {
        int percentage;
        int64_t cells, filled;
    };
    // Cut, never rounded up: 65% of 46 is 29.9 and fills 29. A negative number of cells, as on a
    // terminal narrower than the text, fills none.
    const Case cases[] = {
        {65, 46, 29},
        {33, 50, 16},
        {66, 50, 33},
        {100, 45, 45},
        {0, 48, 0},
        {99, 1, 0},
        {33, -5, 0},
        {100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.percentage) + "% of " + std::to_string(c.cells));
        EXPECT_EQ(detail::filledCells(c.percentage, c.cells), c.filled);
    }
}

TEST(BarDetail, CountAndRateTexts)
{
    struct Case {
        int64_t count, total;
        double rate;
        const char* text;
    };
    // Rates above 1 are shown per second, the others per minute, so 1.0 becomes 60 it/min while
    // 1.0000001 becomes 1 it/s. Halves per second also go to the even neighbour: 2.5 gives 2 and
    // 3.5 gives 4.
    const Case cases[] = {
        {1, 3, 1.0, "(1/3, 60 it/min)"},
        {1, 3, 1.4, "(1/3, 1 it/s)"},
        {1, 3, 1.5, "(1/3, 2 it/s)"},
        {1, 3, 2.5, "(1/3, 2 it/s)"},
        {1, 3, 0.5, "(1/3, 30 it/min)"},
        {0, 0, 0.0, "(0/0, 0 it/min)"},
        {7, 9, 3.5, "(7/9, 4 it/s)"},
        // Halves go to the even neighbour: 60 / 120 and 60 / 24 are exactly 0.5 and 2.5.
        {2, 3, 1.0 / 120, "(2/3, 0 it/min)"},
        {2, 3, 1.0 / 24, "(2/3, 2 it/min)"},
        {10, 9000000000, 1.0000001, "(10/9000000000, 1 it/s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::countAndRateText(c.count, c.total, c.rate), c.text);
    }
}

TEST(BarDetail, DurationTexts)
{
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // Leading units that are zero are left out, but smaller ones are kept, as in "1h0m0s". Hours
    // are the largest unit: 90000 s is 25h, not a day and an hour.
    const Case cases[] = {
        {0, "0s"},
        {1, "1s"},
        {59, "59s"},
        {60, "1m0s"},
        {61, "1m1s"},
        {3599, "59m59s"},
        {3600, "1h0m0s"},
        {3725, "1h2m5s"},
        {90000, "25h0m0s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::durationText(c.seconds), c.text);
    }
}

TEST(BarDetail, WholeSecondsStayInRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const int64_t max = std::numeric_limits<int64_t>::max();
    struct Case {
        double seconds;
        int64_t whole;
    };
    // Fractions are cut; NaN and negative times become 0. The last row is 2^63, one more than
    // int64_t can hold: converting such a double directly is undefined behaviour in C++, so it has
    // to be caught and turned into the maximum.
    const Case cases[] = {
        {59.99, 59},
        {0.0, 0},
        {0.999, 0},
        {75.03, 75},
        {-1.0, 0},
        {std::nan(""), 0},
        {inf, max},
        {1e300, max},
        {9223372036854775808.0, max},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(detail::wholeSeconds(c.seconds), c.whole);
    }
}

TEST(BarDetail, LineWithoutAnyRateYet)
{
    // Count 0 below the total (only drawn when the clock jumps past the
    // throttle before the first advance): no rate, so no finite remaining
    // time; the line stays well formed.
    detail::BarState state;
    state.total = 3;
    state.created = BarClock::time_point(1000h);
    const std::string drawn = detail::barLine(state, state.created + 70ms, 80);
    // The endless remaining time becomes the largest int64_t in seconds. Only its hours are
    // compared, as minutes and seconds follow them in the text.
    const std::string max = std::to_string(std::numeric_limits<int64_t>::max() / 3600) + "h";
    // These eight bytes are the carriage return, the four places of the percentage and "% |".
    EXPECT_EQ(drawn.substr(0, 8), "\r   0% |");
    EXPECT_NE(drawn.find("| (0/3, 0 it/min) [0s:" + max), std::string::npos);
    EXPECT_EQ(drawn.find("nan"), std::string::npos);
    EXPECT_EQ(drawn.back(), ']');

    // No time at all since creation: the rate is 0, not 0 / 0.
    state.total = 0;
    EXPECT_EQ(detail::barLine(state, state.created, 80), line(0, 0, 48, "(0/0, 0 it/min)", "0s", "0s"));
}

// Puts `fd` on descriptor `target` until the end of the scope.
class FdOnto {
public:
    // Duplicates the present target before dup2 replaces it, as that copy is the only way back.
    // `fd` itself stays with the caller, who still has to close it.
    FdOnto(int fd, int target)
        : target_(target)
        , saved_(::dup(target))
    {
        EXPECT_GE(saved_, 0);
        EXPECT_EQ(::dup2(fd, target), target);
    }
    // Puts the old descriptor back first and then closes the copy; the other way round there would
    // be nothing left to restore.
    ~FdOnto()
    {
        ::dup2(saved_, target_);
        ::close(saved_);
    }
    // Two copies would both restore the target and close the same saved descriptor.
    FdOnto(const FdOnto&) = delete;
    FdOnto& operator=(const FdOnto&) = delete;

private:
    int target_;
    int saved_;
};

// Opens a pseudo-terminal of the given width, makes it standard input for a moment and returns the
// raw answer, before terminalWidth limits it.
int columnsOnTerminalOfWidth(unsigned short cols)
{
    int master = -1;
    int slave = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = cols;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    EXPECT_EQ(::ioctl(slave, TIOCSWINSZ, &ws), 0);
    int answer = 0;
    {
        // The inner block ends before the terminal is closed, so standard input is back in place
        // by then.
        FdOnto onStdin(slave, STDIN_FILENO);
        answer = stderrBarIo().columns();
    }
    ::close(slave);
    ::close(master);
    return answer;
}

TEST(StderrBarIo, WidthOfTheTerminalOnStandardInput)
{
    struct Case {
        unsigned short cols;
        int width;
    };
    // Covers both ends of the accepted range, 1 and 200, and the values just outside it, 0 and
    // 201, which fall back to 80.
    const Case cases[] = {{200, 200}, {201, 80}, {1, 1}, {0, 80}, {120, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cols);
        EXPECT_EQ(detail::terminalWidth(columnsOnTerminalOfWidth(c.cols)), c.width);
    }
}

TEST(StderrBarIo, StandardInputFromAPipeMeans80Columns)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        FdOnto onStdin(fds[0], STDIN_FILENO);
        // A pipe has no window size; the answer is 0, which terminalWidth then turns into 80.
        EXPECT_EQ(stderrBarIo().columns(), 0);
        EXPECT_EQ(detail::terminalWidth(stderrBarIo().columns()), 80);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(StderrBarIo, DrawsOnStandardError)
{
    int in[2];
    int err[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(err), 0);
    {
        // With a pipe here the width is 80 wherever the tests run, so the expected line does not
        // depend on the developer's terminal.
        FdOnto onStdin(in[0], STDIN_FILENO);
        FdOnto onStderr(err[1], STDERR_FILENO);
        // A total of 0 writes everything during construction. The 84 bytes fit into the pipe's
        // buffer, so nobody has to read at the same time.
        ProgressBar bar(0, stderrBarIo());
    }
    ::close(err[1]);
    std::string got;
    char buf[512];
    ssize_t n = 0;
    // Reads until end of file, which only comes once no write end is open. The block above has put
    // standard error back and err[1] is closed; with either still on the pipe, this loop would
    // wait forever.
    while ((n = ::read(err[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    ::close(err[0]);
    ::close(in[0]);
    ::close(in[1]);
    EXPECT_EQ(got, "\r\r" + line(0, 0, 48, "(0/0, 0 it/min)", "0s", "0s") + "\n");
}

} // namespace
