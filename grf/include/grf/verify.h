#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "grf/status.h"

namespace grf {

struct EntryVerdict {
    std::string name;
    bool ok = false;
    std::string message;     // why it failed; empty when ok
    std::uint32_t crc32 = 0; // CRC-32 of the inflated content when ok
};

struct VerifyReport {
    std::vector<EntryVerdict> files;  // one per file record, table order
    std::size_t failed = 0;
};

// Reads back every file of a readable archive (inflate, decrypt, length check). Fails
// when the archive cannot be opened or when any file failed; the report is filled in
// both cases where the table could be read.
Status Verify(const std::string& path, VerifyReport& report);

}  // namespace grf
