#include "patch/patch_state.h"

namespace {
PatchState g_patch;
}

PatchState& Patch() { return g_patch; }

void EngineStart(const std::string& programDir) {
    g_patch = PatchState{};
    g_patch.ProgramDir = programDir;
    g_patch.RegistryPath = programDir + kRegistryFileName;
    g_patch.ServerListPath = programDir + kServerListFileName;
    g_patch.RepackTempPath = programDir + kRepackTempFileName;
}

void EngineEnd() { g_patch = PatchState{}; }
