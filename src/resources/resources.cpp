#include "resources/resources.h"

#include <QFile>

// Outside any namespace, as Q_INIT_RESOURCE requires. Referring to the compiled resources from here
// also pulls them out of the static library into the program.
static bool RegisterMediaResources() {
    Q_INIT_RESOURCE(morix_media);
    return true;
}

static const bool kMediaRegistered = RegisterMediaResources();

QByteArray ReadResource(const char* name) {
    QFile file(QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}
