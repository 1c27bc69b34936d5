// morix config build|show.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>

// Adds the "config" subcommand and its own subcommands to `app`, and returns it. Their results go to
// `out` and their errors to `err`; `exitCode` receives the outcome of the one that ran.
CLI::App* AddConfigCommands(CLI::App& app, std::ostream& out, std::ostream& err, int& exitCode);
