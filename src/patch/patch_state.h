// The update engine's process-wide state: the lists, flags, counters and paths that the patch list,
// the update cycle, the installation and the merging share. Only the event thread touches it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cstatus_callback;

// Ordered, keeps insertion order, allows repeats. Texts are Windows-1252 bytes.
using TextList = std::vector<std::string>;

struct PatchState {
    TextList ServerEntries;     // "key=value" lines of the patchs section just read
    TextList InstalledEntries;  // "key=value" lines of the registry's patchs section
    TextList DownloadList;      // addresses of the patches to download, in server-list order
    TextList InstallList;       // full local paths of the patch files to install
    TextList RepackList;        // full paths of the client archives merged into during this pass

    bool ListPhase = true;   // true until the server list names patches to fetch
    bool DenyPlay = false;   // the server list's deny_play
    bool ConfigReplaced = false;  // a new Config.vrk was installed: restart when the update ends

    std::int32_t DownloadIndex = 0;      // patch downloads started so far
    std::int32_t LastDownloadIndex = 0;  // DownloadList's count minus 1

    bool NewsPending = false;     // the news page was requested and has not completed yet
    bool DownloadFailed = false;  // a download of this run failed: no further patch is fetched
    int Failures = 0;             // steps of this run that failed (downloads, patch files, merges, repacks)
    // Set while a patch file is installed when one of its entries could not be put in place (not
    // written, not merged): the patch is then not kept as installed, and the next run fetches it again.
    bool PatchIncomplete = false;

    // The speed sample of the running download.
    std::uint64_t LastSampleBytes = 0;
    std::uint32_t LastSampleTick = 0;
    float DownloadSpeed = 0;  // kilobytes per second
    std::shared_ptr<cstatus_callback> StatusCallback;

    // The archive being merged or repacked, for the progress routines, which take no arguments.
    std::string ProgressName;    // shown name: the merged archive without its temporary prefix
    std::string ProgressTarget;  // file name of the merge target
    std::int32_t ProgressTotal = 0;
    std::int32_t ProgressDone = 0;

    std::string ProgramDir;
    std::string ExecutablePath;  // the running launcher: a patch entry of that name is a new launcher
    std::string RegistryPath;    // ProgramDir + "MorixPatchsList.ini"
    std::string ServerListPath;  // ProgramDir + "MorixTMPPatchsList.ini"
    std::string RepackTempPath;  // ProgramDir + "MorixTMPGRF.grf"
};

// The process-wide engine state.
PatchState& Patch();

inline constexpr const char* kRegistryFileName = "MorixPatchsList.ini";
inline constexpr const char* kServerListFileName = "MorixTMPPatchsList.ini";
inline constexpr const char* kRepackTempFileName = "MorixTMPGRF.grf";

// Start-up step of every mode: a fresh state with the paths set from `programDir` (which ends in a
// separator) and the running executable's path. Touches no file.
void EngineStart(const std::string& programDir, const std::string& executablePath = {});

// After the event loop has ended normally: lists emptied, paths cleared.
void EngineEnd();
