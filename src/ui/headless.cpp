#include "ui/headless.h"

#include <clocale>
#include <cstdio>

#include "config/config.h"
#include "log/logger.h"
#include "patch/patch_state.h"
#include "patch/update_cycle.h"
#include "platform/client_path.h"
#include "platform/cp1252.h"
#include "platform/process.h"
#include "ui/console_window.h"

namespace {

// What the start button does: the game, with its parameters, without a shell.
bool StartGame(const std::string& clientDir) {
    const PatcherConfigData& c = PatcherConfig;
    const auto game = platform::ResolveInside(clientDir, c.GameExe);
    if (game && platform::StartGameProgram(*game, c.GameParams)) return true;
    std::fprintf(stderr, "%s\n", platform::Cp1252ToUtf8(c.StatusTexts[0] + c.GameExe).c_str());
    return false;
}

}  // namespace

int RunHeadlessUpdate(const std::string& clientDir, const std::string& executablePath,
                      const platform::DownloadLimits& limits, bool play) {
    std::setlocale(LC_ALL, "");  // figures use the user's decimal separator, as in the window
    SetDownloadFunction([limits](const std::string& url, const std::string& path, platform::DownloadEvents& events) {
        return platform::DownloadToFile(url, path, events, limits);
    });
    struct RestoreDownload {
        ~RestoreDownload() { SetDownloadFunction({}); }
    } restoreDownload;
    // A new configuration restarts the update; a bound keeps two patches that swap configurations
    // forever from looping.
    constexpr int kMaxRuns = 5;
    int failures = 0;
    bool startOffered = false;
    for (int run = 0; run < kMaxRuns; ++run) {
        EngineStart(clientDir, executablePath);
        LogReset();
        LogSetPath(clientDir);
        PatcherConfig = {};
        if (!LoadConfig(clientDir)) {
            std::fprintf(stderr, "Impossible de lire Config.vrk !\nConfig.vrk reading failure !\n(%sConfig.vrk)\n",
                         clientDir.c_str());
            return 2;
        }
        if (PatcherConfig.LogEnabled) {
            LogOpen();
            LogHeading();
        }
        LogLine("Initialisation de l'interface ...");
        LogLine("Initialisation termin\351.");
        LogBlank();

        ConsoleWindow window(stdout);
        SetEngineWindow(&window);
        FormActivate();
        if (window.newsRequested) Wbs_NewsNavigateComplete2();
        window.Flush();
        SetEngineWindow(nullptr);
        failures += Patch().Failures;
        const bool restart = window.restartRequested;
        startOffered = window.startOffered;
        EngineEnd();
        LogReset();
        if (!restart) break;
        std::printf("The configuration was replaced: updating again with the new one.\n");
    }
    // The last status may read as a success (an installation ends with its usual text even when a file
    // could not be written): the failures are said plainly.
    if (failures > 0) {
        std::fprintf(stderr, "The update is incomplete: %d step%s failed; see %sSelvarinPatcher.txt\n", failures,
                     failures == 1 ? "" : "s", clientDir.c_str());
    }
    if (play) {
        if (!startOffered) {
            std::fprintf(stderr, "The game is not started: the server does not allow it now, or the "
                                 "configuration hides the start button.\n");
            return 1;
        }
        if (!StartGame(clientDir)) return 1;
    }
    return failures == 0 ? 0 : 1;
}
