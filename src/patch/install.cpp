#include "patch/install.h"

#include <sys/stat.h>

#include "config/config.h"
#include "log/logger.h"
#include "patch/merge.h"
#include "patch/patch_file.h"
#include "patch/patch_list.h"
#include "patch/patch_state.h"
#include "patch/patch_window.h"
#include "platform/ascii.h"
#include "platform/client_path.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text_format.h"

namespace {

constexpr const char* kInvalidPatch = "    Erreur :  Invalide ou corrompu.";

// The name the registry knows a local patch file by: its file name without the "MorixTMP" prefix.
std::string RegistryNameOf(const std::string& patchFile) {
    constexpr std::string_view kPrefix = "MorixTMP";
    std::string name = platform::FileNameOf(patchFile);
    if (name.compare(0, kPrefix.size(), kPrefix) == 0) name.erase(0, kPrefix.size());
    return name;
}

// Extracts one entry. `number` and `count` place the patch file in the pass. Returns false when the
// patch file is damaged from here on (it ends early, or a length is outside the format).
bool ExtractEntry(PatchReader& reader, int number, int count, std::string& newExecutable,
                  platform::ClientFolder& client) {
    PatchState& s = Patch();
    std::string name, target;
    if (!reader.ReadString(name)) return false;
    EngineWindow().SetStatus(PatcherConfig.StatusTexts[7] +
                             platform::FormatPattern(" (%d/%d - %s) ...", {std::int64_t{number}, std::int64_t{count}, name}));
    if (!reader.ReadString(target)) return false;
    std::int32_t size = 0;
    if (!reader.ReadInt(size) || size < 0 || static_cast<std::uint64_t>(size) > reader.Remaining()) return false;
    LogFormat("      Lecture du fichier %s -> %d octets.", {name, std::int64_t{size}});

    const std::optional<std::string> fullTarget = client.Resolve(target);
    if (!fullTarget) {
        LogLine("        Chemin de destination :  Erreur > ignor\xE9.");
        ++s.Failures;
        return reader.Skip(static_cast<std::uint64_t>(size));
    }
    // Only the last part of the name is used, so the temporary files stay in the program folder.
    const std::string entryFile = platform::FileNameOf(name);
    const bool archive = IsArchiveFile(s.ProgramDir + name);
    const std::string mergeSource = s.ProgramDir + "MorixTMPGRF_" + entryFile;
    EntryOutput out{archive ? mergeSource : *fullTarget};
    if (!archive) EnsureFolder(out.path);
    if (struct stat st {}; ::stat(out.path.c_str(), &st) == 0) out.mode = st.st_mode & 0777;

    const bool configReplacedBefore = s.ConfigReplaced;
    // The target as the file it resolves to in the client folder, not as spelled: ".\Config.vrk" or
    // "Config.vrk\" is Config.vrk too, and must not replace it without the magic check.
    const std::string_view resolved = std::string_view(*fullTarget).substr(std::min(s.ProgramDir.size(), fullTarget->size()));
    if (platform::EqualsIgnoringAsciiCase(resolved, platform::FileNameOf(s.ExecutablePath))) {
        out = {s.ProgramDir + "MorixTMP_" + entryFile, 0755};
        newExecutable = out.path;
    } else if (platform::EqualsIgnoringAsciiCase(resolved, "config.vrk")) {
        LogLine("        V\xE9rification du nouveau fichier de configuration ...");
        char head[ConfigMagic.size()];
        const std::size_t got = size >= static_cast<std::int32_t>(sizeof head) ? reader.ReadSome(head, sizeof head) : 0;
        if (got < sizeof head || !HasConfigMagic(std::string_view(head, sizeof head))) {
            LogLine("        V\xE9rification du fichier :  Erreur > ignor\xE9.");
            return reader.Skip(static_cast<std::uint64_t>(size) - got);
        }
        s.ConfigReplaced = true;
        reader.Unread(std::string_view(head, sizeof head));  // the magic is part of the file
        LogLine("        V\xE9rification du nouveau fichier de configuration termin\xE9" "e.");
    }

    EngineWindow().SetProgressMax(size);
    // Named as the patch names it; on disk an existing file may differ in letter case.
    const bool plain = out.path == *fullTarget;
    LogFormat("        Ecriture du fichier vers %s.", {platform::FileNameOf(plain ? target : out.path)});
    PatchWindow& window = EngineWindow();
    bool written = false;
    const bool complete = WriteEntryData(
        reader, size, out,
        [&window](std::int64_t copied) {
            window.SetProgressPosition(static_cast<std::int32_t>(copied));
            window.ProcessMessages();
        },
        &written);
    if (!complete) return false;
    if (!written) {
        // Most often a full disk. Nothing was replaced: no new launcher to start, no new configuration.
        LogLine("        Ecriture du fichier :  Erreur.");
        ++s.Failures;
        s.PatchIncomplete = true;
        if (newExecutable == out.path) newExecutable.clear();
        s.ConfigReplaced = configReplacedBefore;
        return true;
    }
    if (archive) {
        MergeArchive(mergeSource, *fullTarget);
        // The move into place fails when the target is a folder (the client folder itself for an
        // empty target): the extracted archive must not stay behind in the client folder.
        if (platform::DeleteFile(mergeSource)) {
            LogLine("        Copie du fichier :  Erreur > ignor\xE9.");
            ++s.Failures;
        }
    }
    return true;
}

// Writes what this patch file holds; false when it turned out damaged part of the way.
bool ExtractPatch(PatchReader& reader, int number, int count, std::string& newExecutable,
                  platform::ClientFolder& client) {
    std::int32_t entries = 0;
    if (!reader.ReadInt(entries)) return false;
    LogFormat("    Extraction :  %d fichiers", {std::int64_t{entries}});
    for (std::int32_t i = 0; i < entries; ++i) {
        if (!ExtractEntry(reader, number, count, newExecutable, client)) return false;
    }
    return true;
}

}  // namespace

bool IsArchiveFile(const std::string& path) {
    const std::size_t lastPart = path.find_last_of("\\/:");
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (lastPart != std::string::npos && dot < lastPart)) return false;
    const std::string_view ext = std::string_view(path).substr(dot);
    return platform::EqualsIgnoringAsciiCase(ext, ".grf") || platform::EqualsIgnoringAsciiCase(ext, ".gpf");
}

void EnsureFolder(const std::string& path) {
    const std::size_t end = path.find_last_of("\\/:");
    if (end != std::string::npos && end > 0) platform::CreateFolders(path.substr(0, end));
}

void InstallPatches() {
    PatchState& s = Patch();
    s.ConfigReplaced = false;
    // A patch file that merged into archives goes only once they are repacked: a run killed before
    // then leaves it for the next start to install again, which repacks them; nothing else would.
    TextList mergedPatchFiles;
    platform::ClientFolder client(s.ProgramDir);
    const int count = static_cast<int>(s.InstallList.size());
    for (int i = 0; i < count; ++i) {
        const std::string patchFile = s.InstallList[static_cast<std::size_t>(i)];
        LogFormat("  %s", {platform::FileNameOf(patchFile)});
        PatchReader reader;
        if (!reader.Open(patchFile)) continue;
        std::string newExecutable;
        const std::size_t mergedBefore = s.RepackList.size();
        s.PatchIncomplete = false;
        if (!reader.ReadMagic() || !ExtractPatch(reader, i + 1, count, newExecutable, client)) {
            LogLine(kInvalidPatch);
            ++s.Failures;
        }
        reader.Close();
        // Forgotten before its file goes, so that a kill in between leaves it to be installed again.
        if (s.PatchIncomplete) ForgetPatch(RegistryNameOf(patchFile));
        // What was written must be on disk before the patch file goes: until then a power cut leaves
        // the patch file for the next start to install again.
        platform::SyncFileSystemOf(s.ProgramDir);
        if (s.RepackList.size() > mergedBefore) {
            mergedPatchFiles.push_back(patchFile);
        } else {
            platform::DeleteFile(patchFile);
        }
        if (!newExecutable.empty()) {
            platform::StartProgram(newExecutable, {"UPDATE_1", s.ExecutablePath});
            EngineWindow().Close();
        }
    }
    RepackArchives();
    for (const std::string& patchFile : mergedPatchFiles) platform::DeleteFile(patchFile);
}
