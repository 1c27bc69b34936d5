// install_bench: the engine's InstallPatches on one patch file, timed in-process, with the engine
// reporting to a chosen window:
//
//   install_bench CLIENT_DIR PATCH_FILE none|console|window
//   install_bench --modes       the modes this build offers
//
//   none     no window set: the engine's reports go nowhere
//   console  the terminal window of morix-update (its output to /dev/null, so it prints as to a file)
//   window   the launcher's own window (TMainForm, built from CLIENT_DIR/Config.vrk, shown and painted
//            once before the install starts), set as the engine's window: every 4096-byte chunk
//            asks it to process its pending events (it runs its event loop when it shows a change or
//            every 10 ms). Needs a platform (QT_QPA_PLATFORM=offscreen without display)
//
// CLIENT_DIR must hold a Config.vrk. In every mode the program folder, the configuration and the log
// are set up as the launcher and morix-update do, so the runs differ only by the window. The patch
// file is deleted by the install, as in the launcher. Prints one line:
//   us=... user_us=... sys_us=... failures=... paints=...
// where us covers InstallPatches alone (which ends with a syncfs of the client's file system) and
// paints counts the paint events the window received during it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "log/logger.h"
#include "patch/install.h"
#include "patch/patch_state.h"
#include "patch/patch_window.h"
#include "startup/startup.h"
#include "ui/console_window.h"

#ifdef BENCH_WITH_WINDOW
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include "ui/main_form.h"

namespace {

// Counts the paint events of one window and its children.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) : window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_)
            ++paints;
        return false;
    }
    long paints = 0;

private:
    QWidget* window_;
};

}  // namespace
#endif

namespace {

long long Us(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

struct Figures {
    long long us = 0, userUs = 0, sysUs = 0;
};

Figures TimedInstall(const std::string& patch) {
    Patch().InstallList = {patch};
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    InstallPatches();
    Figures f;
    f.us = static_cast<long long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    ::getrusage(RUSAGE_SELF, &after);
    f.userUs = Us(after.ru_utime) - Us(before.ru_utime);
    f.sysUs = Us(after.ru_stime) - Us(before.ru_stime);
    return f;
}

void Print(const Figures& f, long paints) {
    std::printf("us=%lld user_us=%lld sys_us=%lld failures=%d paints=%ld\n", f.us, f.userUs, f.sysUs,
                Patch().Failures, paints);
}

// The set-up morix-update makes before its window exists.
bool LoadAsHeadless(const std::string& dir) {
    if (!LoadConfig(dir)) return false;
    if (PatcherConfig.LogEnabled) {
        LogOpen();
        LogHeading();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--modes") {
#ifdef BENCH_WITH_WINDOW
        std::puts("none console window");
#else
        std::puts("none console");
#endif
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: install_bench CLIENT_DIR PATCH_FILE none|console|window\n");
        return 2;
    }
    std::string dir = argv[1];
    if (dir.back() != '/') dir += '/';
    const std::string patch = argv[2];
    const std::string mode = argv[3];
    StartUpIn(dir, {});

    if (mode == "none" || mode == "console") {
        if (!LoadAsHeadless(dir)) {
            std::fprintf(stderr, "install_bench: cannot read %sConfig.vrk\n", dir.c_str());
            return 2;
        }
        std::FILE* sink = std::fopen("/dev/null", "w");
        ConsoleWindow console(sink);
        if (mode == "console") SetEngineWindow(&console);
        const Figures f = TimedInstall(patch);
        console.Flush();
        SetEngineWindow(nullptr);
        Print(f, 0);
        return 0;
    }
#ifdef BENCH_WITH_WINDOW
    if (mode == "window") {
        QApplication app(argc, argv);
        TMainForm form(TMainForm::Options{false});
        if (form.Terminated()) {
            std::fprintf(stderr, "install_bench: cannot read %sConfig.vrk\n", dir.c_str());
            return 2;
        }
        PaintCounter counter(&form);
        app.installEventFilter(&counter);
        form.show();
        // The window is on screen and painted before the install starts.
        QElapsedTimer waited;
        waited.start();
        while (counter.paints == 0 && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (counter.paints == 0) {
            std::fprintf(stderr, "install_bench: the window was never painted\n");
            return 1;
        }
        QCoreApplication::processEvents();
        counter.paints = 0;
        SetEngineWindow(&form);
        const Figures f = TimedInstall(patch);
        SetEngineWindow(nullptr);
        Print(f, counter.paints);
        std::fflush(stdout);
        // The web engine's teardown is not part of any figure.
        std::_Exit(0);
    }
#endif
    std::fprintf(stderr, "install_bench: unknown or unavailable mode %s\n", mode.c_str());
    return 2;
}
