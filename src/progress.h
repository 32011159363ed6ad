// The progress bar on standard error: a line of percentage, cells, count,
// rate and times, redrawn at most every 65 ms and finished with a line feed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "errtext.h"
#include "progress_detail.h"

// What the bar draws with, injectable so that tests can fix the time, the
// width and capture every byte.
struct BarIo {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<int()> columns; // the window-size answer's column count, 0 when none
    std::function<int(std::string_view)> write; // whole text; 0, or an errno (sys::WRITE_STALLED)
    std::function<void()> sync; // after each clearing sequence and line; result ignored
    bool eastAsian = false; // the fill character takes two cells
};

// The real one: steady_clock, TIOCGWINSZ on descriptor 0 (standard input),
// whole writes and fsync on descriptor 2, East Asian mode of the environment
// at start.
BarIo stderrBarIo();

// Owned and used by one thread; nothing draws between calls.
class ProgressBar {
public:
    // `total` >= 0. Runs the drawing step once: with a total of 0 the
    // finished line and its line feed are written at once; otherwise nothing
    // is drawn unless 65 ms have passed. Reports nothing.
    ProgressBar(int64_t total, BarIo io);

    // Adds one and draws when 65 ms have passed since the last drawing or
    // the total is reached (then the final line and "\n"). Fails with "max
    // must be greater than 0" (total 0, nothing changes), "current number
    // exceeds max" (nothing drawn), or "write /dev/stderr: <reason>" when a
    // clearing sequence or an ordinary line could not be written.
    Error advance();

private:
    Error drawStep();

    BarIo io_;
    detail::BarState state_;
};
