/*
 * Moves or merges the archives that patches carry into the client's archives, then repacks each
 * archive merged into once. MergeArchive records every target it merged into in RepackList, and
 * RepackArchives later deduplicates that list and repacks each entry. Both operations report
 * through the shared PatchState progress fields (ProgressName, ProgressTarget, ProgressTotal,
 * ProgressDone), which ShowProgress turns into status text and a progress bar. The archive calls
 * go through replaceable hooks, and each hook that is not set falls back to the platform library.
 */
#include "patch/merge.h"

#include "config/config.h"
#include "log/logger.h"
#include "patch/patch_state.h"
#include "patch/patch_window.h"
#include "platform/archive.h"
#include "platform/client_path.h"
#include "platform/files.h"
#include "platform/text_format.h"

#include <cstdio>

namespace {

constexpr std::string_view kExtractPrefix = "MorixTMPGRF_";
constexpr std::int32_t kMergeableVersion = 512;

using platform::FileNameOf;
using platform::FormatArg;

// The status text as it stands, joined to the filled tail: a "%" in the configured text stays a "%".
void ShowProgress(std::size_t statusIndex, std::string_view tail, std::initializer_list<FormatArg> args) {
    // ProgressDone is pre-incremented, so the first library callback shows 1 of ProgressTotal
    // rather than 0.
    PatchState& s = Patch();
    PatchWindow& window = EngineWindow();
    window.SetStatus(PatcherConfig.StatusTexts[statusIndex] + platform::FormatPattern(tail, args));
    // The maximum is touched only when it differs, because ProgressTotal changes per archive while
    // the callbacks come once per file.
    if (window.ProgressMax() != s.ProgressTotal) window.SetProgressMax(s.ProgressTotal);
    window.SetProgressPosition(++s.ProgressDone);
    // The library call runs on this thread, so pumping messages here is what keeps the window
    // redrawn during a long merge or repack.
    window.ProcessMessages();
}

// Each member left empty makes the matching wrapper below use the platform function instead.
ArchiveOperations g_operations;

std::int32_t Version(const std::string& path) {
    return g_operations.Version ? g_operations.Version(path) : platform::ArchiveVersion(path);
}
std::int32_t FileCount(const std::string& path) {
    return g_operations.FileCount ? g_operations.FileCount(path) : platform::ArchiveFileCount(path);
}
std::int32_t Merge(const std::string& source, const std::string& target) {
    return g_operations.Merge ? g_operations.Merge(source, target, MergeProgress)
                              : platform::ArchiveMerge(source, target, MergeProgress);
}
std::int32_t Repack(const std::string& path, const std::string& temp) {
    return g_operations.Repack ? g_operations.Repack(path, temp, RepackProgress)
                               : platform::ArchiveRepack(path, temp, RepackProgress);
}

}  // namespace

void SetArchiveOperations(ArchiveOperations operations) { g_operations = std::move(operations); }

void MergeArchive(const std::string& source, const std::string& target) {
    PatchState& s = Patch();
    const std::string sourceName = FileNameOf(source), targetName = FileNameOf(target);
    // A target that does not exist yet becomes the source itself, renamed into place with its
    // folders created. Nothing is merged and nothing is queued for repack, and the source is not
    // deleted afterwards because it has been moved.
    if (!platform::FileExists(target)) {
        platform::CreateFolders(platform::FolderOf(target));
        LogFormat("        Copie du fichier %s vers %s.", {sourceName, targetName});
        std::rename(source.c_str(), target.c_str());
        return;
    }
    LogFormat("        V\xE9rification de la version des fichiers GRF %s et %s ...", {sourceName, targetName});
    // Both archives must report exactly kMergeableVersion; any other value on either side skips
    // the merge, counts one failure, and still deletes the source below.
    if (Version(source) != kMergeableVersion || Version(target) != kMergeableVersion) {
        LogLine("      V\xE9rification de la version :  Erreur > fichiers ignor\xE9s.");
        ++s.Failures;
    } else {
        LogLine("        V\xE9rification de la version des fichiers GRF termin\xE9" "e.");
        // Strips the extraction prefix for display and keeps at most 256 characters; std::min
        // keeps substr in range for a name shorter than the prefix.
        s.ProgressName = sourceName.substr(std::min(sourceName.size(), kExtractPrefix.size()), 256);
        s.ProgressTarget = targetName;
        s.ProgressTotal = FileCount(source);
        s.ProgressDone = 0;
        LogFormat("        Fusion des fichiers GRF %s et %s ...", {sourceName, targetName});
        // The library signals success only with 1. A successful target may be queued several times
        // across patches, which DeduplicateRepackList later collapses.
        if (Merge(source, target) == 1) {
            LogLine("        Fusion des fichiers GRF termin\xE9" "e.");
            s.RepackList.push_back(target);
        } else {
            LogLine("        Fusion des fichiers GRF :  Erreur.");
            ++s.Failures;
            s.PatchIncomplete = true;
        }
    }
    // Reached after both the merged and the refused case, so an extracted source never outlives
    // this call except when it was moved into place.
    platform::DeleteFile(source);
}

void DeduplicateRepackList() {
    TextList unique;
    for (const std::string& path : Patch().RepackList) {
        // Linear search keeps the first occurrence in its original position; the comparison is
        // exact, so two spellings of one path stay separate.
        if (std::find(unique.begin(), unique.end(), path) == unique.end()) unique.push_back(path);
    }
    Patch().RepackList = std::move(unique);
}

void RepackArchives() {
    PatchState& s = Patch();
    // Deduplicating first means an archive merged by three patches is repacked once, not three
    // times.
    DeduplicateRepackList();
    if (s.RepackList.empty()) return;
    LogLine("  Repack des fichiers GRF ...");
    for (const std::string& archive : s.RepackList) {
        s.ProgressName = FileNameOf(archive);
        s.ProgressTotal = FileCount(archive);
        s.ProgressDone = 0;
        // Each archive gets fresh progress counters, and all archives share s.RepackTempPath; a
        // failed repack is counted and logged, and the loop continues with the next archive.
        const bool ok = Repack(archive, s.RepackTempPath) == 1;
        if (!ok) ++s.Failures;
        LogFormat(ok ? "    %s -> %d fichiers :  R\xE9ussi." : "    %s -> %d fichiers :  Erreur.",
                  {s.ProgressName, std::int64_t{s.ProgressTotal}});
    }
    LogLine("  Repack des fichiers GRF termin\xE9" "e.");
}

void MergeProgress() {
    ShowProgress(10, " %s > %s ...", {Patch().ProgressName, Patch().ProgressTarget});
}

void RepackProgress() { ShowProgress(11, " %s ...", {Patch().ProgressName}); }
