#include "progress.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

#include "sys.h"
#include "width.h"

namespace detail {

namespace {

constexpr std::string_view FILL = "\xE2\x96\x88"; // U+2588 FULL BLOCK

[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int len = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (len > 0) {
        out.resize(static_cast<size_t>(len) + 1);
        static_cast<void>(std::vsnprintf(out.data(), out.size(), fmt, again));
        out.resize(static_cast<size_t>(len));
    }
    va_end(again);
    return out;
}

double secondsBetween(BarClock::time_point from, BarClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

int percentageOf(int64_t count, int64_t total)
{
    const double fraction = static_cast<double>(count) / static_cast<double>(total);
    // Only advances far past the total could leave the range of int; such a
    // percentage is never drawn, but its conversion must stay defined.
    return static_cast<int>(std::min(100.0 * fraction, static_cast<double>(std::numeric_limits<int>::max())));
}

int terminalWidth(int columns) { return columns >= 1 && columns <= 200 ? columns : 80; }

double barRate(const BarState& state, BarClock::time_point now)
{
    if (!state.samples.empty() && !state.finished)
        return std::accumulate(state.samples.begin(), state.samples.end(), 0.0) /
            static_cast<double>(state.samples.size());
    // With no time measured there is no rate yet: 0 / 0 would print "nan".
    const double seconds = secondsBetween(state.created, now);
    if (!(seconds > 0.0))
        return 0.0;
    return static_cast<double>(state.count) / seconds;
}

std::string countAndRateText(int64_t count, int64_t total, double rate)
{
    std::string text = format("(%.0f/%lld, ", static_cast<double>(count), static_cast<long long>(total));
    if (rate > 1.0)
        text += format("%0.0f %s/s", rate, "it");
    else
        text += format("%0.0f %s/min", 60.0 * rate, "it");
    text += ")";
    return text;
}

int64_t wholeSeconds(double seconds)
{
    // 2^63 is exact in a double; anything from there on does not fit.
    constexpr double LIMIT = 9223372036854775808.0;
    if (std::isnan(seconds) || seconds <= 0.0)
        return 0;
    if (seconds >= LIMIT)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(seconds);
}

std::string durationText(int64_t seconds)
{
    const int64_t h = seconds / 3600;
    const int64_t m = seconds / 60 % 60;
    const int64_t s = seconds % 60;
    if (h > 0)
        return std::to_string(h) + "h" + std::to_string(m) + "m" + std::to_string(s) + "s";
    if (m > 0)
        return std::to_string(m) + "m" + std::to_string(s) + "s";
    return std::to_string(s) + "s";
}

int64_t filledCells(int percentage, int64_t cells)
{
    if (cells <= 0)
        return 0;
    return static_cast<int64_t>(static_cast<double>(percentage) / 100.0 * static_cast<double>(cells));
}

std::string barLine(const BarState& state, BarClock::time_point now, int width)
{
    const double rate = barRate(state, now);
    const std::string countRate = countAndRateText(state.count, state.total, rate);
    const std::string elapsed = durationText(wholeSeconds(secondsBetween(state.created, now)));
    // At the total nothing remains; computing it would give 0 x infinity
    // when the rate is 0.
    const std::string remaining = durationText(
        state.count == state.total ? 0 : wholeSeconds(1.0 / rate * static_cast<double>(state.total - state.count)));

    // 13: the percentage field, "%", three blanks, two strokes, "[", ":" and "]".
    const int64_t cells = int64_t{width} - 13 - static_cast<int64_t>(countRate.size()) -
        static_cast<int64_t>(elapsed.size()) - static_cast<int64_t>(remaining.size());
    const int64_t filled = filledCells(state.percentage, cells);
    const int64_t empty = cells - filled;

    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "\r" + string.
    std::string line = "\r";
    line += format("%4d", state.percentage);
    line += "% |";
    for (int64_t i = 0; i < filled; ++i)
        line += FILL;
    if (empty > 0)
        line.append(static_cast<size_t>(empty), ' ');
    line += "| ";
    line += countRate;
    line += " [";
    line += elapsed;
    line += ":";
    line += remaining;
    line += "]";
    return line;
}

std::string clearingSequence(std::size_t widest)
{
    std::string seq = "\r";
    seq.append(widest, ' ');
    seq += '\r';
    return seq;
}

} // namespace detail

namespace {

constexpr std::chrono::milliseconds THROTTLE{65};
constexpr std::chrono::milliseconds SAMPLE_PERIOD{500};

Error writeError(int errnum)
{
    if (errnum == sys::WRITE_STALLED)
        return opError("write", "/dev/stderr", std::string("short write"));
    return opError("write", "/dev/stderr", errnum);
}

} // namespace

BarIo stderrBarIo()
{
    BarIo io;
    io.now = [] { return std::chrono::steady_clock::now(); };
    io.columns = [] {
        // Standard input, not standard error: the bar follows the terminal
        // the user types into. Any failure leaves the record at zero.
        winsize ws{};
        (void)::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws);
        return static_cast<int>(ws.ws_col);
    };
    io.write = [](std::string_view text) { return sys::writeAll(STDERR_FILENO, text.data(), text.size()); };
    // Forces each drawing out when standard error is a file; on a terminal
    // or a pipe it fails harmlessly.
    io.sync = [] { (void)::fsync(STDERR_FILENO); };
    io.eastAsian = eastAsianModeAtStart();
    return io;
}

ProgressBar::ProgressBar(int64_t total, BarIo io)
    : io_(std::move(io))
{
    const auto now = io_.now();
    state_.total = total;
    state_.created = now;
    state_.lastDrawn = now;
    state_.periodStart = now;
    (void)drawStep();
}

Error ProgressBar::advance()
{
    if (state_.total == 0)
        return plainError("max must be greater than 0");

    ++state_.count;
    ++state_.periodAdvances;
    const auto now = io_.now();
    if (now - state_.periodStart > SAMPLE_PERIOD) {
        const double seconds = std::chrono::duration<double>(now - state_.periodStart).count();
        state_.samples.push_back(static_cast<double>(state_.periodAdvances) / seconds);
        if (state_.samples.size() > detail::MAX_RATE_SAMPLES)
            state_.samples.erase(state_.samples.begin());
        state_.periodStart = now;
        state_.periodAdvances = 0;
    }
    state_.percentage = detail::percentageOf(state_.count, state_.total);

    if (state_.count > state_.total)
        return plainError("current number exceeds max");
    return drawStep();
}

Error ProgressBar::drawStep()
{
    const auto now = io_.now();
    const bool atTotal = state_.count >= state_.total;
    if (now - state_.lastDrawn < THROTTLE && !atTotal)
        return {};

    const int cleared = io_.write(detail::clearingSequence(state_.widest));
    io_.sync();
    if (cleared != 0)
        return writeError(cleared);

    if (atTotal && !state_.finished) {
        // Marked first, so that the line shows the rate of the whole run.
        state_.finished = true;
        (void)io_.write(detail::barLine(state_, now, detail::terminalWidth(io_.columns())));
        io_.sync();
        (void)io_.write("\n");
        return {};
    }

    const std::string line = detail::barLine(state_, now, detail::terminalWidth(io_.columns()));
    const int written = io_.write(line);
    io_.sync();
    if (written != 0)
        return writeError(written);
    state_.widest = std::max(state_.widest, displayWidth(line, io_.eastAsian));
    state_.lastDrawn = io_.now();
    return {};
}
