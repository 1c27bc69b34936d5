// morix patch build|list|extract.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>

// Adds "patch" and its subcommands; the chosen runner's result goes to exitCode.
void AddPatchCommands(CLI::App& app, std::ostream& out, std::ostream& err, int& exitCode);
