// The progress bar's state and the pure functions that turn it, a time and a
// terminal width into the bytes of a drawing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace detail {

using BarClock = std::chrono::steady_clock;

// Rate samples kept; older ones are dropped.
inline constexpr std::size_t MAX_RATE_SAMPLES = 10;

struct BarState {
    int64_t total = 0; // 0 or more
    int64_t count = 0; // advances so far
    int percentage = 0; // of the last advance
    BarClock::time_point created{};
    BarClock::time_point lastDrawn{}; // end of the last ordinary drawing
    std::size_t widest = 0; // widest display width drawn, final line excepted
    bool finished = false;
    BarClock::time_point periodStart{};
    int64_t periodAdvances = 0;
    std::vector<double> samples; // advances per second, oldest first, at most MAX_RATE_SAMPLES
};

// The whole part of 100 x (count / total), the division first, in double
// precision: 29 of 100 gives 28. `total` must be positive.
int percentageOf(int64_t count, int64_t total);

// The terminal width for a window-size answer: `columns` when it is 1 to
// 200, else 80.
int terminalWidth(int columns);

// Advances per second shown in the line: the mean of the samples while there
// are some and the bar is not finished, else count / seconds since creation.
// No time since creation gives 0, never NaN or infinity.
double barRate(const BarState& state, BarClock::time_point now);

// "(count/total, R it/s)" for a rate above 1, else "(count/total, R it/min)"
// with 60 x rate; R rounded to a whole number, halves to even.
std::string countAndRateText(int64_t count, int64_t total, double rate);

// Seconds truncated toward zero, within [0, INT64_MAX]: NaN and negative
// values give 0, values too large (infinity included) give INT64_MAX.
int64_t wholeSeconds(double seconds);

// "0s", "59s", "1m0s", "59m59s", "1h2m5s", "25h0m0s". `seconds` >= 0.
std::string durationText(int64_t seconds);

// The whole part of (percentage / 100.0) x cells; 0 for negative cells.
int64_t filledCells(int percentage, int64_t cells);

// "\r", the percentage in four columns, "% |", the filled and empty cells,
// "| ", the count-and-rate text, " [", elapsed, ":", remaining, "]". Without
// its carriage return it is `width` characters whenever the texts leave room
// for the cells; on a narrower width the two strokes stand side by side.
std::string barLine(const BarState& state, BarClock::time_point now, int width);

// "\r", `widest` spaces, "\r".
std::string clearingSequence(std::size_t widest);

} // namespace detail
