// morix: the admin tool of Morix Patcher, for server admins who build configurations, patches and
// archives. Exit codes: 0 success, 1 a failed operation, 2 and up a usage error (from CLI11).
#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/config_commands.h"
#include "tools/grf_commands.h"
#include "tools/patch_commands.h"
#ifdef MORIX_GUI
#include "tools/preview_command.h"
#endif

int main(int argc, char** argv) {
    CLI::App app{"morix: builds and inspects Morix Patcher configurations, patches and archives", "morix"};
    app.require_subcommand(1);
    int exitCode = 0;
    [[maybe_unused]] CLI::App* config = AddConfigCommands(app, std::cout, std::cerr, exitCode);
#ifdef MORIX_GUI
    AddPreviewCommand(*config, std::cout, std::cerr, exitCode);
#endif
    AddPatchCommands(app, std::cout, std::cerr, exitCode);
    AddGrfCommands(app, std::cout, std::cerr, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return exitCode;
}
