/*
 * Runs the update cycle's handlers and the download notifications over the shared engine state.
 * FormActivate installs what an interrupted run left and requests the news; the first
 * navigation-complete calls StartListDownload, whose list download reports through
 * cstatus_callback. OnStopBinding reads the list and, when patches are due, clears ListPhase;
 * StartListDownload then fetches each patch in turn, and FinishDownloads writes the registry,
 * installs and ends. ListPhase tells the callbacks whether they serve the list or a patch.
 */
#include "patch/update_cycle.h"

#include <limits>

#include "config/config.h"
#include "log/logger.h"
#include "patch/install.h"
#include "patch/patch_list.h"
#include "patch/patch_state.h"
#include "patch/patch_window.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text_format.h"

// Log texts are Windows-1252: "\351" is é (octal escapes end after three digits, unlike \x).
namespace {

DownloadFunction g_download;
std::function<std::uint32_t()> g_tick;

// Uses the test clock when one is set, otherwise the platform's wrapping millisecond count.
std::uint32_t Tick() { return g_tick ? g_tick() : platform::TickCount(); }

bool Download(const std::string& url, const std::string& path) {
    cstatus_callback& events = *Patch().StatusCallback;
    // Every download, list or patch, reports to the run's one StatusCallback; callers act on the
    // stop notification's result rather than on this return value.
    return g_download ? g_download(url, path, events) : platform::DownloadToFile(url, path, events);
}

// The indices used in this file run from 1 to 9, so the configuration must hold at least ten
// texts.
const std::string& StatusText(int index) { return PatcherConfig.StatusTexts[static_cast<std::size_t>(index)]; }

void ShowStatus(const std::string& text) {
    EngineWindow().SetStatus(text);
    // Processing messages right after setting the text lets the status line repaint before the
    // next long step holds the thread.
    EngineWindow().ProcessMessages();
}

void OfferStart() {
    // DenyPlay is set only by ReadServerList, so after a failed list download it keeps the false
    // that EngineStart gave it.
    if (!Patch().DenyPlay && PatcherConfig.ShowStart) EngineWindow().ShowStart();
}

void RestartIfNeeded() {
    PatchState& s = Patch();
    if (!s.ConfigReplaced) return;
    // Cleared before Restart so a second EndUpdate in the same run does not restart again.
    s.ConfigReplaced = false;
    EngineWindow().Restart();
}

// Either end of the update: the log closes and a replaced configuration restarts the launcher.
void EndUpdate(const std::string& status) {
    EngineWindow().SetStatus(status);
    OfferStart();
    EngineWindow().ProcessMessages();
    LogLine("Fin du log.");
    LogClose();
    // Restart comes after the log is closed, and UpdateFinished comes last, after everything else
    // the update does.
    RestartIfNeeded();
    EngineWindow().UpdateFinished();
}

// The bar holds signed 32-bit values: sizes of 2 GiB or more are shown in kilobytes.
void ShowBar(std::uint64_t received, std::uint64_t expected) {
    // Example: an expected 3221225472 bytes (3 GiB) exceeds 2147483647, so the unit is 1024 and
    // the maximum 3145728; 1610612736 bytes received give position 1572864. Below the limit, bytes
    // are used as they are.
    const std::uint64_t unit = expected > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ? 1024 : 1;
    const auto max = static_cast<std::int32_t>(expected / unit);
    // The clamp keeps a received count larger than the limit from wrapping into a negative
    // position.
    const auto position = static_cast<std::int32_t>(std::min<std::uint64_t>(received / unit, std::numeric_limits<std::int32_t>::max()));
    PatchWindow& window = EngineWindow();
    // The range is set again only when it differs, so a running download does not reset it on
    // every report.
    if (window.ProgressMax() != max) window.SetProgressMax(max);
    window.SetProgressPosition(position);
}

void StartNextDownload() {
    PatchState& s = Patch();
    ++s.DownloadIndex;
    // DownloadIndex counts started downloads, so after the increment the current address is at
    // DownloadIndex - 1; OnProgressReport reads the same slot to name the patch.
    const std::string& address = s.DownloadList[static_cast<std::size_t>(s.DownloadIndex - 1)];
    // The local name is the one RecoverPendingInstalls looks for on a later start: ProgramDir +
    // "MorixTMP" + the registry's name for the patch.
    const std::string local = s.ProgramDir + "MorixTMP" + PatchFileName(address);
    platform::DeleteFile(local);
    // Added before the download starts, so InstallList grows by exactly one per started download,
    // which the trimming in FinishDownloads counts on.
    s.InstallList.push_back(local);
    LogFormat("  %s", {address});
    Download(address, local);
}

// After the last download: the registry, the installation, the end.
void FinishDownloads() {
    PatchState& s = Patch();
    std::string failedName;
    if (s.DownloadFailed) {
        // The failed patch and those after it are neither recorded nor installed: the next run
        // fetches them again. Each started download added one InstallList entry.
        const auto kept = static_cast<std::size_t>(s.DownloadIndex - 1);
        failedName = PatchFileName(s.DownloadList[kept]);
        s.DownloadList.resize(kept);
        s.InstallList.resize(std::min(s.InstallList.size(), kept));
        s.LastDownloadIndex = static_cast<std::int32_t>(kept) - 1;
    }
    LogLine("R\351cup\351ration des patchs disponibles termin\351e.");
    LogBlank();
    // The registry is written before installing, so if the run stops during installation, the next
    // start finds the recorded names whose MorixTMP files still exist and installs them.
    WriteRegistry();
    ShowStatus(StatusText(7));
    LogFormat("Installation des patchs (%d) ...", {static_cast<std::int64_t>(s.InstallList.size())});
    InstallPatches();
    LogLine("Installation termin\351e.");
    LogBlank();
    EngineWindow().SetProgressPosition(0);
    // failedName is set only when DownloadFailed is, so the failure text always names the failed
    // patch.
    EndUpdate(s.DownloadFailed ? DownloadFailureText(failedName) : StatusText(8));
}

}  // namespace

std::string DownloadFailureText(const std::string& name) {
    return "Impossible de t\351l\351charger " + name + " ! " + name + " download failure !";
}

float SpeedKilobytesPerSecond(std::uint64_t bytes, std::uint32_t elapsedMs) {
    if (elapsedMs == 0) return 0;
    // Example: 51200 bytes over 500 ms give 51200 / 500 * 1000 / 1024 = 100 KB/s. A zero interval
    // returns 0 rather than dividing by zero.
    return static_cast<float>(static_cast<double>(bytes) / elapsedMs * 1000.0 / 1024.0);
}

void SetDownloadFunction(DownloadFunction download) { g_download = std::move(download); }
void SetTickSource(std::function<std::uint32_t()> tick) { g_tick = std::move(tick); }

void FormActivate() {
    PatchState& s = Patch();
    EngineWindow().PlayMusic();
    LogLine("V\351rification des patchs non-install\351s ...");
    // Leftover installs run before the news request and before any download, and leave InstallList
    // and RepackList empty for this pass.
    RecoverPendingInstalls();
    LogLine("V\351rification des patchs non-install\351s termin\351e.");
    LogBlank();
    ShowStatus(StatusText(1));
    // Set before NavigateNews so the first navigation-complete, which the window delivers later
    // from its event loop, is accepted.
    s.NewsPending = true;
    LogLine("R\351cup\351ration de la page web ...");
    EngineWindow().NavigateNews(PatcherConfig.NewsUrl);
}

void RecoverPendingInstalls() {
    PatchState& s = Patch();
    if (!platform::FileExists(s.RegistryPath)) return;
    const platform::IniFile registry = platform::IniFile::Open(s.RegistryPath);
    if (!registry.SectionExists("patchs")) return;
    // ServerEntries serves as scratch here, before any server list is read, and is emptied again
    // before returning.
    registry.ReadSectionValues("patchs", s.ServerEntries);
    if (s.ServerEntries.empty()) return;
    for (const std::string& line : s.ServerEntries) {
        const std::size_t eq = line.find('=');
        // Only entries whose value is exactly "1" count: for "a.gpf=1" the file sought is
        // ProgramDir + "MorixTMPa.gpf"; a line without "=" is skipped.
        if (eq == std::string::npos || line.compare(eq + 1, std::string::npos, "1") != 0) continue;
        const std::string local = s.ProgramDir + "MorixTMP" + line.substr(0, eq);
        // A recorded patch whose local file is gone is left alone.
        if (platform::FileExists(local)) s.InstallList.push_back(local);
    }
    if (!s.InstallList.empty()) {
        LogBlank();
        LogFormat("Installation des patchs non-install\351s (%d) ...", {static_cast<std::int64_t>(s.InstallList.size())});
        InstallPatches();
        LogLine("Installation des patchs non-install\351s termin\351e.");
        LogBlank();
        // Emptied so this run's downloads start from empty lists; FinishDownloads relies on
        // InstallList holding only this run's paths.
        s.InstallList.clear();
        s.RepackList.clear();
    }
    s.ServerEntries.clear();
}

void Wbs_NewsNavigateComplete2() {
    PatchState& s = Patch();
    if (!s.NewsPending) return;
    LogLine("R\351cup\351ration de la page web termin\351e.");
    LogBlank();
    // Cleared before StartListDownload, which runs the rest of the update inside this call, so a
    // navigation-complete handled by ProcessMessages meanwhile finds it false.
    s.NewsPending = false;
    ShowStatus(StatusText(2));
    StartListDownload();
}

void StartListDownload() {
    PatchState& s = Patch();
    // Deleted first, so a list left by an earlier run is never read as this one.
    platform::DeleteFile(s.ServerListPath);
    LogLine("R\351cup\351ration de la liste des patchs ...");
    // The loop below reads ListPhase as soon as this returns, so it counts on OnStopBinding having
    // read the list and cleared ListPhase by then.
    Download(PatcherConfig.PatchListUrl, s.ServerListPath);
    // The patch downloads run one after another from here rather than nested inside each stop
    // notification; the order of the steps is the same.
    while (!s.ListPhase && !s.DownloadFailed && s.DownloadIndex <= s.LastDownloadIndex) StartNextDownload();
    // ListPhase still true means the list failed or named nothing to fetch, and OnStopBinding has
    // already called EndUpdate.
    if (!s.ListPhase) FinishDownloads();
}

void cstatus_callback::OnStartBinding() {
    PatchState& s = Patch();
    // Only the list download shows this status; patch downloads write their own line from
    // OnProgressReport.
    if (s.ListPhase) ShowStatus(StatusText(3));
    // A fresh sample for every download, so a speed figure never mixes two of them.
    s.LastSampleBytes = 0;
    s.LastSampleTick = Tick();
    s.DownloadSpeed = 0;
}

void cstatus_callback::OnProgressReport(std::uint64_t received, std::uint64_t expected) {
    PatchState& s = Patch();
    if (!s.ListPhase) {
        const std::uint32_t now = Tick();
        // Unsigned subtraction survives the 32-bit wrap: from tick 4294967000 to tick 200 it gives
        // 496 ms.
        const std::uint32_t elapsed = now - s.LastSampleTick;
        if (received < s.LastSampleBytes) {
            // A count that went backwards gives no sound figure: keep the last one and sample anew.
            s.LastSampleBytes = received;
            s.LastSampleTick = now;
        } else if (elapsed >= 500) {
            s.DownloadSpeed = SpeedKilobytesPerSecond(received - s.LastSampleBytes, elapsed);
            s.LastSampleBytes = received;
            s.LastSampleTick = now;
        }
        // Valid because ListPhase is false only once patch downloads run, each started by
        // StartNextDownload.
        const std::string name = PatchFileName(s.DownloadList[static_cast<std::size_t>(s.DownloadIndex - 1)]);
        // The configured text stands as it is; only our own tail is a pattern.
        EngineWindow().SetStatus(
            StatusText(9) + platform::FormatPattern(" %s ... (%f/%fKo - %f Ko/s)",
                                                    {name, static_cast<double>(received) / 1024.0,
                                                     static_cast<double>(expected) / 1024.0,
                                                     static_cast<double>(s.DownloadSpeed)},
                                                    platform::LocaleDecimalSeparator()));
    }
    // The bar follows both the list and the patch downloads; only the status text is limited to
    // patches.
    ShowBar(received, expected);
    EngineWindow().ProcessMessages();
}

void cstatus_callback::OnStopBinding(const platform::DownloadResult& result) {
    PatchState& s = Patch();
    // A patch download's stop only records a failure; the next download is started by the loop in
    // StartListDownload, which halts at the first failure.
    if (!s.ListPhase) {
        if (!result.ok) {
            LogLine("    Erreur :  T\351l\351chargement \351chou\351.");
            s.DownloadFailed = true;
            ++s.Failures;
        }
        return;
    }
    if (!result.ok) {
        LogLine("R\351cup\351ration de la liste des patchs :  Erreur.");
        LogBlank();
        s.DownloadFailed = true;
        ++s.Failures;
        EndUpdate(kListFailureText);
    } else {
        LogLine("R\351cup\351ration de la liste des patchs termin\351e.");
        LogBlank();
        ShowStatus(StatusText(4));
        if (ReadServerList()) {
            ShowStatus(StatusText(5));
            // Clearing ListPhase switches the callbacks to patch mode and lets the loop in
            // StartListDownload begin once Download returns.
            s.ListPhase = false;
            LogFormat("R\351cup\351ration des patchs disponibles (%d) ...", {std::int64_t{s.LastDownloadIndex} + 1});
        } else {
            EndUpdate(StatusText(6));
        }
    }
    // Reached on every list outcome, failure included; patch stops return earlier and never delete
    // it.
    platform::DeleteFile(s.ServerListPath);
}
