// When the window's event loop runs during long work. The engine serves pending events at every
// 4096-byte chunk it copies, a quarter of a million times per GiB, and running the toolkit's event
// loop that often cost more than the copy itself. Nobody sees events served up to kInterval late,
// but everyone sees a stale status line: a run is due at once whenever the window changed since
// the last one, and otherwise once kInterval has passed.
#pragma once

#include <chrono>

class EventPacer {
public:
    using Clock = std::chrono::steady_clock;
    // Shorter than a display's frame.
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(10);

    void WindowChanged() { changed_ = true; }

    // True when the events are to be served now; the caller then serves them.
    bool Due(Clock::time_point now) {
        if (served_ && !changed_ && now - last_ < kInterval) return false;
        served_ = true;
        changed_ = false;
        last_ = now;
        return true;
    }

private:
    bool served_ = false;
    bool changed_ = false;
    Clock::time_point last_{};
};
