/*
 * Turns Windows-1252 bytes into UTF-8, then into a Qt string.
 */
#include "ui/qt_text.h"

#include "platform/cp1252.h"

QString FromCp1252(std::string_view bytes) { return QString::fromStdString(platform::Cp1252ToUtf8(bytes)); }
