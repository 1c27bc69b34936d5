// What the update engine needs of the launcher window: the status line, the progress bar, the start
// button, pending events, closing, and the news page. The Qt window, the terminal window of the
// headless updater and the tests' recording fake implement it. Every call comes from the event thread.
#pragma once

#include <cstdint>
#include <string>

class PatchWindow {
public:
    virtual ~PatchWindow() = default;

    // The status line's text, in Windows-1252 bytes, shown as it stands.
    virtual void SetStatus(const std::string& text) = 0;
    virtual std::int32_t ProgressMax() const = 0;
    // Setting the current maximum again changes nothing; a maximum below 0 is ignored.
    virtual void SetProgressMax(std::int32_t max) = 0;
    // Clamped into 0 to the maximum.
    virtual void SetProgressPosition(std::int32_t position) = 0;
    // Makes the start button's click area visible.
    virtual void ShowStart() = 0;
    // Runs pending repaints, timers and input (the quit button included) and returns.
    virtual void ProcessMessages() = 0;
    // Asks the launcher to end once control is back in the event loop.
    virtual void Close() = 0;
    // Requests the news page. The window then calls OnNewsNavigateComplete for each navigation that
    // completes, from its event loop (never from inside this call).
    virtual void NavigateNews(const std::string& url) = 0;
    // Starts the background music, when the configuration has it.
    virtual void PlayMusic() = 0;
    // The configuration was replaced: start the launcher anew, so it reads the new one, and end this
    // run as Close does.
    virtual void Restart() = 0;
    // The update has ended (either end), after everything else it does.
    virtual void UpdateFinished() {}
};

// The window the engine reports to. Until one is set, reports go nowhere.
PatchWindow& EngineWindow();
// Sets the window (not owned; it must outlive its use by the engine). nullptr goes back to none.
void SetEngineWindow(PatchWindow* window);
