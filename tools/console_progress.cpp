/*
 * Draws a labelled bar on standard error, and only when standard error is a terminal. The
 * constructor draws once at zero. Step and Set change the count, and the bar is redrawn only when
 * the percent shown changes. The destructor ends the bar's line, but only if a bar was drawn.
 */
#include "tools/console_progress.h"

#include <unistd.h>

#include <cstdio>

ConsoleProgress::ConsoleProgress(std::string label, std::int64_t total)
    : label_(std::move(label)), total_(total), enabled_(::isatty(STDERR_FILENO) == 1) {
    Draw(true);
}

ConsoleProgress::~ConsoleProgress() {
    // shown_ stays -1 until Draw prints, so no stray newline appears when nothing was shown.
    if (enabled_ && shown_ >= 0) std::fputs("\n", stderr);
}

void ConsoleProgress::Step(std::int64_t by) { Set(done_ + by); }

void ConsoleProgress::Set(std::int64_t done) {
    done_ = done;
    Draw(false);
}

void ConsoleProgress::Draw(bool force) {
    if (!enabled_) return;
    // The gauge works in 32 bits; scale large totals (byte counts of big archives) down to fit.
    std::int64_t scale = 1;
    while (total_ / scale > 0x7FFFFFFF) scale *= 2;
    Gauge gauge;
    gauge.SetMax(static_cast<std::int32_t>(total_ / scale));
    gauge.SetPosition(static_cast<std::int32_t>(done_ / scale));
    // A zero total shows as full rather than asking the gauge for a percent of nothing.
    const int percent = total_ > 0 ? gauge.Percent() : 100;
    if (!force && percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 30;
    // At 37 percent, 37 * 30 / 100 = 11 '#' marks, followed by 19 spaces.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), percent);
    std::fflush(stderr);
}
