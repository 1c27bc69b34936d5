/*
 * Keeps the engine's window as a pointer that is never null: a do-nothing window stands in until
 * SetEngineWindow gives a real one, and again whenever it is given nullptr.
 */
#include "patch/patch_window.h"

namespace {

// Stands in before a window exists, so the engine never tests for one.
class NoWindow final : public PatchWindow {
public:
    void SetStatus(const std::string&) override {}
    // Any fixed maximum serves here: ShowBar only compares it, and this window's setter ignores
    // the value.
    std::int32_t ProgressMax() const override { return 100; }
    void SetProgressMax(std::int32_t) override {}
    void SetProgressPosition(std::int32_t) override {}
    void ShowStart() override {}
    void ProcessMessages() override {}
    void Close() override {}
    void NavigateNews(const std::string&) override {}
    void PlayMusic() override {}
    void Restart() override {}
};

NoWindow g_noWindow;
PatchWindow* g_window = &g_noWindow;

}  // namespace

PatchWindow& EngineWindow() { return *g_window; }

void SetEngineWindow(PatchWindow* window) { g_window = window ? window : &g_noWindow; }
