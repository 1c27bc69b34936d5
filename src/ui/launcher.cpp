#include "ui/launcher.h"

#include <unistd.h>

#include <QApplication>

#include "patch/patch_state.h"
#include "ui/about_form.h"
#include "ui/main_form.h"

int RunLauncher(int& argc, char** argv) {
    // The web engine refuses to run its sandbox as root (CI, kiosks); it runs without it there.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    int code = 0;
    {
        TMainForm form;
        // A configuration that cannot be read ends the launcher before the loop starts.
        if (!form.Terminated()) {
            TAboutForm about(&form);
            about.SetSound(form.Sound.get());
            form.AboutForm = &about;
            form.show();
            code = QApplication::exec();
            form.AboutForm = nullptr;
        }
    }
    EngineEnd();
    return code;
}
