#include "ui/launcher.h"

#include <QApplication>

#include "patch/patch_state.h"
#include "ui/main_form.h"

int RunLauncher(int& argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    int code = 0;
    {
        TMainForm form;
        // A configuration that cannot be read ends the launcher before the loop starts.
        if (!form.Terminated()) {
            form.show();
            code = QApplication::exec();
        }
    }
    EngineEnd();
    return code;
}
