// morix config preview: the launcher window of a configuration, rendered to a PNG without a display.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>

void AddPreviewCommand(CLI::App& config, std::ostream& out, std::ostream& err, int& exitCode);
