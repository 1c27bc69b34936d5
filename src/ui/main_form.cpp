#include "ui/main_form.h"

#include <QMessageBox>

#include "config/config.h"
#include "log/logger.h"
#include "startup/startup.h"

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) { FormCreate(); }

void TMainForm::FormCreate() {
    if (!LoadConfig(ProgramDir())) {
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kErrorBoxTitle),
                        QString::fromLatin1(kConfigErrorText).replace(QLatin1String("\r\n"), QLatin1String("\n")),
                        QMessageBox::Ok, this);
        box.exec();
        terminated_ = true;
        return;
    }
    if (PatcherConfig.LogEnabled) {
        LogOpen();
        LogHeading();
    }
    LogLine("Initialisation de l'interface ...");

    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setStyleSheet(QStringLiteral("background: white;"));
    const ConfigSize size = PatcherConfig.WindowSize;
    if (size.w > 0 && size.h > 0) resize(size.w, size.h);

    FirstActivation = true;
    LogLine("Initialisation termin\xE9.");
    LogBlank();
}
