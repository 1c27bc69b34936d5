// libbench_first_paint.so: preloaded (LD_PRELOAD) into an unchanged Qt program, such as the real
// MorixPatcher, it sees the first paint of the program's first window the way paint_probe.h does,
// writes `painted_us=MICROSECONDS` (wall clock since the epoch) to the file named by
// BENCH_FIRST_PAINT_OUT, and ends the program at once (_exit), so nothing after the first paint runs.
//
// It hooks in through Qt's own start-up routines (Q_COREAPP_STARTUP_FUNCTION, run by the application
// object's constructor): no code of the program is changed or replaced.
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "paint_probe.h"

namespace {

class Hook : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            seen_ = true;
            QTimer::singleShot(0, this, [] {
                const long long painted = EpochMicroseconds();
                if (const char* path = std::getenv("BENCH_FIRST_PAINT_OUT")) {
                    if (std::FILE* out = std::fopen(path, "w")) {
                        std::fprintf(out, "painted_us=%lld\n", painted);
                        std::fclose(out);
                    }
                }
                ::_exit(0);
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

void Install() {
    if (!std::getenv("BENCH_FIRST_PAINT_OUT")) return;
    auto* hook = new Hook;
    hook->moveToThread(QCoreApplication::instance()->thread());
    QCoreApplication::instance()->installEventFilter(hook);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
