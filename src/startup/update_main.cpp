// morix-update: the launcher's update without a window. It updates the client folder it lies in, or
// the one given with --dir.
#include <CLI/CLI.hpp>
#include <filesystem>

#include "platform/files.h"
#include "ui/headless.h"

int main(int argc, char** argv) {
    CLI::App app{"morix-update: brings a game client up to date from its server, without a window"};
    std::string dir;
    app.add_option("--dir", dir, "the client folder (default: the folder of this program)");
    CLI11_PARSE(app, argc, argv);
    const std::string self = platform::ExecutablePath();
    const std::string clientDir =
        dir.empty() ? platform::FolderOf(self) : std::filesystem::absolute(dir).lexically_normal().string();
    return RunHeadlessUpdate(clientDir.back() == '/' ? clientDir : clientDir + "/", self);
}
