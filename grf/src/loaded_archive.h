#pragma once

#include <string>
#include <string_view>

#include "grf/archive.h"
#include "os_file.h"
#include "table.h"

namespace grf::detail {

// What an open archive is made of; shared by Archive and the operations that rewrite
// archives, which need the open file itself.
struct LoadedArchive {
    os::File file;
    std::uint64_t fileSize = 0;
    Header header;
    Table table;
};

// Opens and reads the header and table of a 0x200, 0x102 or 0x103 archive. Other
// versions, and keys other than 01..0E or all zero, are refused.
Status LoadArchive(const std::string& path, os::Access access, LoadedArchive& out);

// Fails unless the archive is version 0x200, the one version this library writes.
Status RequireVersion200(const LoadedArchive& archive, std::string_view step);

// Fails unless a file record's stored bytes (offset, alignedLength) lie inside the file.
Status CheckStoredRange(const LoadedArchive& archive, const Entry& entry, std::string_view step);

Status StreamEntry(const LoadedArchive& archive, const Entry& entry, const ContentSink& sink);

// 0x200 archives address everything with 32-bit offsets counted after the header.
inline constexpr std::uint64_t kMaxArchiveSize = kHeaderSize + 0xFFFFFFFFull;

}  // namespace grf::detail
