// A window that records what the engine told it, in order, as short lines:
//   "status <text>", "max <n>", "pos <n>", "events", "start", "close", "navigate <url>", "music",
//   "restart".
// Its bar follows the real bar's rules through the shared gauge model.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "patch/gauge.h"
#include "patch/patch_window.h"

class RecordingWindow : public PatchWindow {
public:
    void SetStatus(const std::string& text) override { calls.push_back("status " + text); }
    std::int32_t ProgressMax() const override { return gauge.Max(); }
    void SetProgressMax(std::int32_t max) override {
        calls.push_back("max " + std::to_string(max));
        gauge.SetMax(max);
    }
    void SetProgressPosition(std::int32_t position) override {
        calls.push_back("pos " + std::to_string(position));
        gauge.SetPosition(position);
    }
    void ShowStart() override { calls.push_back("start"); }
    void ProcessMessages() override {
        calls.push_back("events");
        if (onEvents) onEvents();
    }
    void Close() override { calls.push_back("close"); }
    void NavigateNews(const std::string& url) override { calls.push_back("navigate " + url); }
    void PlayMusic() override { calls.push_back("music"); }
    void Restart() override { calls.push_back("restart"); }

    // The recorded lines that begin with `prefix`.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }

    std::vector<std::string> calls;
    Gauge gauge;
    // Runs inside ProcessMessages, as a user's click would.
    std::function<void()> onEvents;
};
