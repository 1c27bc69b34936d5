#include "ui/headless.h"

#include <clocale>
#include <cstdio>

#include "config/config.h"
#include "log/logger.h"
#include "patch/patch_state.h"
#include "patch/update_cycle.h"
#include "ui/console_window.h"

int RunHeadlessUpdate(const std::string& clientDir, const std::string& executablePath) {
    std::setlocale(LC_ALL, "");  // figures use the user's decimal separator, as in the window
    // A new configuration restarts the update; a bound keeps two patches that swap configurations
    // forever from looping.
    constexpr int kMaxRuns = 5;
    int failures = 0;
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
        EngineEnd();
        LogReset();
        if (!restart) break;
        std::printf("The configuration was replaced: updating again with the new one.\n");
    }
    return failures == 0 ? 0 : 1;
}
