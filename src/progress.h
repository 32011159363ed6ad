// The progress bar on standard error: a line of percentage, cells, count,
// rate and times, redrawn at most every 65 ms and finished with a line feed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "errtext.h"

// What the bar draws with, injectable so that tests can fix the time, the
// width and capture every byte.
struct BarIo {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<int()> columns;                    // the window-size answer, 0 when none
    std::function<bool(std::string_view)> write;     // whole text; false on failure
    std::function<void()> sync;                      // after each clearing sequence and line
    bool eastAsian = false;
};

// The real one: steady_clock, TIOCGWINSZ on descriptor 0, writes and fsync on
// descriptor 2, East Asian mode from the environment at start.
BarIo stderrBarIo();

class ProgressBar {
public:
    // Runs the drawing step once: with a total of 0 the finished line and its
    // line feed are written at once.
    ProgressBar(int64_t total, BarIo io);

    // Adds one. Fails with "max must be greater than 0" (total 0, nothing
    // changes) or "current number exceeds max" (nothing drawn).
    Error advance();

private:
    // (implementation state; see progress.cpp)
};
