// The terminal's stand-in for the launcher window, for the headless updater: the status line and a
// progress bar on standard output. No Qt.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "patch/gauge.h"
#include "patch/patch_window.h"

class ConsoleWindow : public PatchWindow {
public:
    // `out` receives the display. On a terminal the status line and bar are redrawn in place; to a
    // file or pipe, status lines are written one per line, at most about one a second while they
    // change quickly (download progress), and the last one always.
    explicit ConsoleWindow(std::FILE* out);
    ~ConsoleWindow() override;

    void SetStatus(const std::string& text) override;
    std::int32_t ProgressMax() const override { return gauge_.Max(); }
    void SetProgressMax(std::int32_t max) override;
    void SetProgressPosition(std::int32_t position) override;
    void ShowStart() override { startOffered = true; }
    void ProcessMessages() override {}
    void Close() override { closed = true; }
    // Fetches the news page as a browser would (and drops it: a terminal shows no page). A failure
    // does not stop the update.
    void NavigateNews(const std::string& url) override;
    void PlayMusic() override {}
    void Restart() override { restartRequested = closed = true; }

    // Writes out what is still pending; called at the end of a run.
    void Flush();

    bool startOffered = false;
    bool newsRequested = false;
    bool newsLoaded = false;
    bool restartRequested = false;
    bool closed = false;

private:
    void Draw();
    void Print(std::string line);

    std::FILE* out_;
    bool terminal_;
    Gauge gauge_;
    std::string status_;   // UTF-8
    std::string printed_;  // the last status written, when not on a terminal
    std::string pending_;  // a newer status not written yet
    std::chrono::steady_clock::time_point lastPrint_{};
};
