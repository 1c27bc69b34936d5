// The update cycle: one pass per run that brings the client up to date. It is a chain of handlers on
// the event thread: the window's first activation installs what an interrupted run left and requests
// the news page; the news page's first navigation-complete event fetches the patch list; then every
// missing patch is downloaded in turn, the registry written, the patches installed, the start button
// offered, and the launcher restarted when its configuration was replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/download.h"

// The download notifications of the whole run, given to every download.
class cstatus_callback : public platform::DownloadEvents {
public:
    void OnStart() override { OnStartBinding(); }
    void OnProgress(std::uint64_t received, std::uint64_t expected) override { OnProgressReport(received, expected); }
    void OnStop(const platform::DownloadResult& result) override { OnStopBinding(result); }

    void OnStartBinding();
    void OnProgressReport(std::uint64_t received, std::uint64_t expected);
    void OnStopBinding(const platform::DownloadResult& result);
};

// The first activation of the window (the window checks and clears its own FirstActivation flag).
void FormActivate();
// Every navigation-complete event of the news page; only the first after the request counts.
void Wbs_NewsNavigateComplete2();

void RecoverPendingInstalls();
void StartListDownload();

// The speed figure: kilobytes (1024 bytes) per second over `elapsedMs` for `bytes` received.
float SpeedKilobytesPerSecond(std::uint64_t bytes, std::uint32_t elapsedMs);

// Seams for tests: the download function and the clock. Empty restores the real ones.
using DownloadFunction =
    std::function<bool(const std::string& url, const std::string& path, platform::DownloadEvents& events)>;
void SetDownloadFunction(DownloadFunction download);
void SetTickSource(std::function<std::uint32_t()> tick);

// The status line's text when a download failed: fixed, in French then English, naming the patch.
std::string DownloadFailureText(const std::string& name);
inline constexpr const char* kListFailureText =
    "Impossible de t\xE9l\xE9" "charger la liste des patchs ! Patch list download failure !";
