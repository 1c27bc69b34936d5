// The one place where the engine's Windows-1252 texts become Qt's wide texts.
#pragma once

#include <QString>
#include <string_view>

QString FromCp1252(std::string_view bytes);
