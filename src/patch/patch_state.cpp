/*
 * Holds the one engine state behind Patch(); EngineStart resets it and derives every path from the
 * program folder, and EngineEnd resets it again.
 */
#include "patch/patch_state.h"

#include "patch/update_cycle.h"

namespace {
PatchState g_patch;
}

PatchState& Patch() { return g_patch; }

void EngineStart(const std::string& programDir, const std::string& executablePath) {
    g_patch = PatchState{};
    g_patch.ProgramDir = programDir;
    g_patch.ExecutablePath = executablePath;
    g_patch.RegistryPath = programDir + kRegistryFileName;
    g_patch.ServerListPath = programDir + kServerListFileName;
    g_patch.RepackTempPath = programDir + kRepackTempFileName;
    // Download dereferences this pointer, so EngineStart must run before any download; EngineEnd
    // leaves it empty.
    g_patch.StatusCallback = std::make_shared<cstatus_callback>();
}

void EngineEnd() { g_patch = PatchState{}; }
