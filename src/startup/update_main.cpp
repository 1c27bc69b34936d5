// morix-update: the launcher's update without a window. It updates the client folder it lies in, or
// the one given with --dir.
#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>

#include "platform/files.h"
#include "ui/headless.h"

int main(int argc, char** argv) {
    CLI::App app{"morix-update: brings a game client up to date from its server, without a window"};
    std::string dir;
    app.add_option("--dir", dir, "the client folder (default: the folder of this program)");
    platform::DownloadLimits limits;
    int stallSeconds = static_cast<int>(limits.stall.count());
    app.add_option("--stall-seconds", stallSeconds,
                   "a download fails when nothing arrives for this many seconds (default 60)")
        ->check(CLI::Range(1, 3600));
    bool play = false;
    app.add_flag("--play", play, "start the game at the end, as the launcher's start button would");
    CLI11_PARSE(app, argc, argv);
    limits.stall = std::chrono::seconds(stallSeconds);
    const std::string self = platform::ExecutablePath();
    const std::string clientDir =
        dir.empty() ? platform::FolderOf(self) : std::filesystem::absolute(dir).lexically_normal().string();
    return RunHeadlessUpdate(clientDir.back() == '/' ? clientDir : clientDir + "/", self, limits, play);
}
