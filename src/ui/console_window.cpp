/*
 * Turns the update engine's window calls into text on a stream. Status and progress changes reach
 * Draw. On a terminal, Draw redraws one line in place. On a file or pipe, Draw appends lines. For
 * that second case, Draw and Print share three pieces of state: the last line written, one newer
 * line held back, and the time of the last write. Together these throttle lines that repeat the
 * same leading text. Flush, which the destructor also runs, writes out whatever is still held
 * back.
 */
#include "ui/console_window.h"

#include <unistd.h>

#include <filesystem>

#include "platform/cp1252.h"
#include "platform/download.h"
#include "platform/files.h"

// Whether the stream is a terminal is decided once, here, and it picks between the two drawing
// modes for the object's whole life.
ConsoleWindow::ConsoleWindow(std::FILE* out) : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

ConsoleWindow::~ConsoleWindow() { Flush(); }

void ConsoleWindow::SetStatus(const std::string& text) {
    status_ = platform::Cp1252ToUtf8(text);
    Draw();
}

void ConsoleWindow::SetProgressMax(std::int32_t max) {
    gauge_.SetMax(max);
    Draw();
}

void ConsoleWindow::SetProgressPosition(std::int32_t position) {
    const int before = gauge_.Percent();
    gauge_.SetPosition(position);
    // Redraws only when the whole percent changes, so thousands of byte-level position updates
    // cost one redraw each.
    if (gauge_.Percent() != before) Draw();
}

void ConsoleWindow::Draw() {
    if (terminal_) {
        constexpr int kWidth = 20;
        // Example: at 37% the bar shows 37×20/100 = 7 '#' characters followed by 13 spaces.
        const int filled = gauge_.Percent() * kWidth / 100;
        // "\r" returns to the start of the line and ESC[K erases the previous, possibly longer,
        // status.
        std::fprintf(out_, "\r\033[K[%s%s] %3d%% %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), gauge_.Percent(),
                     status_.c_str());
        std::fflush(out_);
        return;
    }
    if (status_ == printed_ || status_ == pending_) return;
    // Progress of one step (a download's figures, one entry after another) changes the end of the
    // text many times a second; it is written about once a second, and its last state always.
    constexpr std::size_t kKind = 8;
    // Two statuses are of the same kind when their first 8 bytes match those of the last line
    // written; a line shorter than 8 bytes never matches.
    const bool sameKind = printed_.size() >= kKind && status_.compare(0, kKind, printed_, 0, kKind) == 0;
    if (sameKind && std::chrono::steady_clock::now() - lastPrint_ < std::chrono::seconds(1)) {
        pending_ = status_;
        return;
    }
    // A change of kind first writes out the held-back line, so the final state of the previous
    // step still appears.
    if (!sameKind) Print(pending_);
    Print(status_);
}

void ConsoleWindow::Print(std::string line) {  // by value: it is often pending_ itself
    pending_.clear();
    if (line.empty() || line == printed_) return;
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    printed_ = line;
    lastPrint_ = std::chrono::steady_clock::now();
}

void ConsoleWindow::Flush() {
    if (terminal_) {
        // Ends the in-place line so later output starts on a fresh line.
        if (!status_.empty()) std::fputs("\n", out_);
        std::fflush(out_);
        status_.clear();
        return;
    }
    Print(pending_);
}

void ConsoleWindow::NavigateNews(const std::string& url) {
    newsRequested = true;
    if (url.empty()) return;
    struct Quiet : platform::DownloadEvents {
        void OnStart() override {}
        void OnProgress(std::uint64_t, std::uint64_t) override {}
        void OnStop(const platform::DownloadResult&) override {}
    } events;
    const std::string page =
        (std::filesystem::temp_directory_path() / ("morix-news-" + std::to_string(::getpid()) + ".html")).string();
    newsLoaded = platform::DownloadToFile(platform::Cp1252ToUtf8(url), page, events);
    // The page is removed whether or not the download succeeded.
    platform::DeleteFile(page);
}
