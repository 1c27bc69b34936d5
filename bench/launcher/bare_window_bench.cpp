// bare_window_bench: a bare Qt window (one QWidget of the launcher's design size, Qt Widgets only),
// shown and painted once, as the baseline of first_paint_bench. Prints the marks of paint_probe.h and
// ends without tearing down. With --no-probe it only shows the window and runs its event loop, for
// measuring from outside (libbench_first_paint.so) as the real launcher is measured.
#include <QApplication>
#include <QWidget>
#include <cstdlib>

#include "paint_probe.h"

int main(int argc, char** argv) {
    const long long mainUs = EpochMicroseconds();
    QApplication app(argc, argv);
    const long long appUs = EpochMicroseconds();
    QWidget window;
    window.resize(545, 557);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--no-probe")) {
        window.show();
        return QApplication::exec();
    }
    FirstPaintProbe probe(&window);
    const long long builtUs = EpochMicroseconds();
    window.show();
    const long long shownUs = EpochMicroseconds();
    QApplication::exec();
    PrintMarks(mainUs, appUs, builtUs, shownUs, probe);
    std::_Exit(probe.paintedUs > 0 ? 0 : 1);
}
