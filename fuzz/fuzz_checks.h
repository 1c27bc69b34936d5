// What each fuzz target does with one input, and the properties it checks afterwards. The libFuzzer
// targets (built with clang and the sanitizers) and the replay of saved inputs in the normal test run
// (built with g++) both call these functions, so a saved input takes exactly the path it took when
// it was found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzzcheck {

struct Outcome {
    // What the code under test made of the input, in a word or two ("read", "refused", ...), so a
    // replayed input can be held to the outcome it had once mended.
    std::string result;
    // Every property that did not hold; empty when the run was sound.
    std::vector<std::string> problems;
};

// Config.vrk: ReadConfigFile on a file holding the input. When it reads, SerializeConfig and a second
// read give the same record, and LoadConfig agrees. A refusal leaves the record untouched.
Outcome CheckConfigRead(std::string_view input);

// The input as one patch file, installed by InstallPatches into a fresh client folder that holds a
// Config.vrk, an archive data.grf and a data/ folder. Nothing outside the client folder changes, the
// patch file is gone afterwards, no temporary file is left, Config.vrk only changes into a file with
// the magic (and then a restart is asked for), data.grf still opens, and a well-formed patch of plain
// files leaves every target with the last data written to it.
Outcome CheckPatchInstall(std::string_view input);

// The input as an archive: open, list, read every entry through StreamContent and ReadContent, find
// each by name, measure, verify; every route agrees with the others.
Outcome CheckGrfRead(std::string_view input);

// The input as the source of a merge into a copy of a small valid archive. A failed merge leaves the
// copy byte for byte as it was; a successful one leaves an archive that opens, where every file of
// the target still reads as before unless the source replaced it, and every source file is there
// with its stored bytes.
Outcome CheckGrfMerge(std::string_view input);

// The input up to its first zero byte as the downloaded patch list, the rest (when there is a zero
// byte) as the registry of installed patches: ReadServerList, SelectPatches and WriteRegistry.
Outcome CheckPatchList(std::string_view input);

// The input split at zero bytes into command-line words: JoinParams and ChooseMode.
Outcome CheckJoinParams(std::string_view input);

// The targets by name, for the fuzzer entry points and the replay test.
using Check = Outcome (*)(std::string_view);
struct Target {
    const char* name;
    Check check;
};
inline constexpr Target kTargets[] = {
    {"config_read", CheckConfigRead},   {"patch_install", CheckPatchInstall}, {"grf_read", CheckGrfRead},
    {"grf_merge", CheckGrfMerge},       {"patch_list", CheckPatchList},       {"join_params", CheckJoinParams},
};

}  // namespace fuzzcheck
