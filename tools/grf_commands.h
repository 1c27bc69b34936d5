// morix grf ls|build|extract|merge|repack|verify.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>

// Adds "grf" and its subcommands; the chosen runner's result goes to exitCode.
void AddGrfCommands(CLI::App& app, std::ostream& out, std::ostream& err, int& exitCode);
