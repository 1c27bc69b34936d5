#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "grf/archive.h"
#include "os_file.h"

namespace grf::detail {

// Where the table lies and what it holds, for any readable version.
struct Table {
    std::vector<Entry> entries;
    std::uint64_t start = 0;  // absolute
    std::uint64_t end = 0;    // absolute
};

// Reads and checks the table of a 0x200 or 0x102/0x103 archive. Every size is checked
// against the file size before anything is allocated, and nothing past the file is read.
Status ReadTable(const os::File& file, std::uint64_t fileSize, const Header& header, Table& table);

// Record parsers over bytes already in memory: the inflated 0x200 table, or the raw
// 0x102/0x103 table. Both need exactly `count` well-formed records.
Status ParseRecords200(std::span<const std::uint8_t> records, std::uint32_t count, const std::string& path,
                       std::vector<Entry>& entries);
Status ParseRecordsOld(std::span<const std::uint8_t> records, std::uint32_t count, const std::string& path,
                       std::vector<Entry>& entries);

// The 0x200 table as written: 4-byte compressed size, 4-byte size, then the zlib stream.
Status EncodeTable200(const std::vector<Entry>& entries, const std::string& path, std::vector<std::uint8_t>& out);

}  // namespace grf::detail
