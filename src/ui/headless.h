// The headless updater: the update engine of the launcher without a window, for terminals, servers
// and scripts.
#pragma once

#include <string>

#include "platform/download.h"

// Brings the client in `clientDir` (ending in '/') up to date as the launcher would, reporting on
// standard output, writing the same log. A replaced configuration runs the update again, as the
// launcher's restart would. Returns 0 when everything succeeded, 1 when a step failed (then said on
// standard error too), 2 when the configuration cannot be read. Every download runs with `limits`.
// With `play`, the game is started at the end as the start button would start it (1 when it is not
// offered or cannot start).
int RunHeadlessUpdate(const std::string& clientDir, const std::string& executablePath,
                      const platform::DownloadLimits& limits = {}, bool play = false);
