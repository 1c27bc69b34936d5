// first_paint_bench: the launcher's start up to its window's first paint, with the launcher's own
// code: the start-up steps, the application object, TMainForm built from CLIENT_DIR/Config.vrk with
// its about box, shown. The update is not started (TMainForm::Options{false}), so no news page is
// requested. Prints the marks of paint_probe.h and ends without tearing down.
//
//   first_paint_bench CLIENT_DIR
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "paint_probe.h"
#include "startup/startup.h"
#include "ui/about_form.h"
#include "ui/main_form.h"

int main(int argc, char** argv) {
    const long long mainUs = EpochMicroseconds();
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_paint_bench CLIENT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    if (dir.back() != '/') dir += '/';
    StartUpIn(dir, {});
    // As the launcher does: the web engine refuses its sandbox as root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    const long long appUs = EpochMicroseconds();
    TMainForm form(TMainForm::Options{false});
    if (form.Terminated()) {
        std::fprintf(stderr, "first_paint_bench: cannot read %sConfig.vrk\n", dir.c_str());
        return 2;
    }
    TAboutForm about(&form);
    about.SetSound(form.Sound.get());
    form.AboutForm = &about;
    FirstPaintProbe probe(&form);
    const long long builtUs = EpochMicroseconds();
    form.show();
    const long long shownUs = EpochMicroseconds();
    QApplication::exec();
    PrintMarks(mainUs, appUs, builtUs, shownUs, probe);
    std::_Exit(probe.paintedUs > 0 ? 0 : 1);
}
