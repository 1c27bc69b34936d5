// The update engine's process-wide state: the lists, flags, counters and paths that the patch list,
// the update cycle, the installation and the merging share. Only the event thread touches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

    std::string ProgramDir;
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
// separator). Touches no file.
void EngineStart(const std::string& programDir);

// After the event loop has ended normally: lists emptied, paths cleared.
void EngineEnd();
