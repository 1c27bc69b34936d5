// morix config build|show.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>

// Adds the "config" subcommand and its own subcommands to `app`. Their results go to `out` and their
// errors to `err`; `exitCode` receives the outcome of the one that ran.
void AddConfigCommands(CLI::App& app, std::ostream& out, std::ostream& err, int& exitCode);
