// The four archive operations the update engine uses, over our GRF library. Results follow the
// engine's convention: ArchiveMerge and ArchiveRepack give 1 on success and 0 otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Called once for each file handled, on the calling thread.
using ArchiveProgress = std::function<void()>;

// The version word of any archive (0x200 = 512 is the one that can be merged); -1 when the file
// is not an archive at all.
std::int32_t ArchiveVersion(const std::string& path);

// The number of files in a readable archive; 0 when it cannot be read.
std::int32_t ArchiveFileCount(const std::string& path);

// Puts every file of `source` into `target`. A kill at any instant leaves `target` with exactly its
// old or its new content; on failure it is unchanged.
std::int32_t ArchiveMerge(const std::string& source, const std::string& target, const ArchiveProgress& progress);

// Rewrites `path` without unused space, through `tempPath` (beside it) and a rename.
std::int32_t ArchiveRepack(const std::string& path, const std::string& tempPath, const ArchiveProgress& progress);

// What the last failed operation said (file, step and cause), for a terminal or a log of our own.
const std::string& ArchiveLastError();

}  // namespace platform
