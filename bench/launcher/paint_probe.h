// The one way both start drivers (the launcher's window and a bare Qt window) see their first paint,
// so that the two are measured alike: the first paint event of any widget of the window marks the
// paint's start; a zero-time timer queued from it runs once the whole pass (children included, the
// backing store flushed) is over, and marks the window as painted.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

// Wall-clock microseconds since the epoch, the clock of bash's EPOCHREALTIME.
inline long long EpochMicroseconds() {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
}

class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(QWidget* window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (paintUs == 0 && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            paintUs = EpochMicroseconds();
            QTimer::singleShot(0, this, [this] {
                paintedUs = EpochMicroseconds();
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

    long long paintUs = 0;
    long long paintedUs = 0;

private:
    QWidget* window_;
};

// The marks of one start, on one line: main entered, application object made, window built, window
// shown, first paint started, first paint over.
inline void PrintMarks(long long mainUs, long long appUs, long long builtUs, long long shownUs,
                       const FirstPaintProbe& probe) {
    std::printf("main_us=%lld app_us=%lld built_us=%lld shown_us=%lld paint_us=%lld painted_us=%lld\n", mainUs, appUs,
                builtUs, shownUs, probe.paintUs, probe.paintedUs);
    std::fflush(stdout);
}
