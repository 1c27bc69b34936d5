// Archives carried by patches: merged into the client's archives (or moved into place as new ones),
// and each archive merged into repacked once at the end of an installation pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// `source` is the extracted archive (ProgramDir + "MorixTMPGRF_" + its name); `target` the client's
// archive. A missing target is replaced by the source; otherwise both must be version 0x200 and the
// source is merged in, the target joining RepackList. The source is deleted in every case but the move.
void MergeArchive(const std::string& source, const std::string& target);

// Repacks every archive of RepackList once, in order. RepackList is not cleared.
void RepackArchives();

// Drops repeated paths from RepackList (byte for byte, letter case included); the first keeps its place.
void DeduplicateRepackList();

// Progress routines handed to the archive library: one call per file.
void MergeProgress();
void RepackProgress();

// The archive library's four operations, as this module calls them. Tests replace them to see which
// are called, in which order; empty members fall back to the real ones.
struct ArchiveOperations {
    std::function<std::int32_t(const std::string& path)> Version;
    std::function<std::int32_t(const std::string& path)> FileCount;
    std::function<std::int32_t(const std::string& source, const std::string& target, const std::function<void()>&)> Merge;
    std::function<std::int32_t(const std::string& path, const std::string& temp, const std::function<void()>&)> Repack;
};
void SetArchiveOperations(ArchiveOperations operations);
