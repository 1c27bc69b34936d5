/*
 * Wraps the GRF library calls so each gives the engine's plain integer result, and keeps the most
 * recent failure's message in one shared string for ArchiveLastError; a success leaves the
 * previous message in place.
 */
#include "platform/archive.h"

#include <grf/grf.h>

namespace platform {
namespace {

std::string g_lastError;

bool Note(const grf::Status& status) {
    if (!status.ok) g_lastError = status.message;
    return status.ok;
}

}  // namespace

std::int32_t ArchiveVersion(const std::string& path) {
    std::uint32_t version = 0;
    if (!Note(grf::ReadVersionWord(path, version))) return -1;
    return static_cast<std::int32_t>(version);
}

std::int32_t ArchiveFileCount(const std::string& path) {
    std::uint32_t count = 0;
    if (!Note(grf::ReadFileCount(path, count))) return 0;
    // Clamped to 2147483647 so the cast to a signed count never turns negative.
    return count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(count);
}

std::int32_t ArchiveMerge(const std::string& source, const std::string& target, const ArchiveProgress& progress) {
    // grf::Merge takes the target first, the reverse of this function's parameter order.
    return Note(grf::Merge(target, source, progress)) ? 1 : 0;
}

std::int32_t ArchiveRepack(const std::string& path, const std::string& tempPath, const ArchiveProgress& progress) {
    return Note(grf::Repack(path, tempPath, progress)) ? 1 : 0;
}

const std::string& ArchiveLastError() { return g_lastError; }

}  // namespace platform
