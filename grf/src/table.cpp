#include "table.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "cipher.h"
#include "header.h"

namespace grf::detail {
namespace {

constexpr char kStep[] = "reading the file table";
// Name terminator, three lengths, flags, offset.
constexpr std::size_t kRecordFixedSize = 1 + 4 + 4 + 4 + 1 + 4;
constexpr std::size_t kTableHeaderSize = 8;
// A zlib stream cannot inflate to more than about 1032 times its size: a table that
// announces more is damaged, and must not make us allocate what it claims.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// In 0x102/0x103 tables the lengths are stored with these added.
constexpr std::uint32_t kOldCompressedBias = 715;
constexpr std::uint32_t kOldAlignedBias = 37579;

Status RecordCount(const Header& header, const std::string& path, std::uint32_t& count) {
    const std::uint64_t base = std::uint64_t(header.seed) + kCounterBias;
    if (header.counter < base)
        return Fail(path, "reading the header",
                    "counter " + std::to_string(header.counter) + " is less than seed + 7 (" +
                        std::to_string(base) + ")");
    count = std::uint32_t(header.counter - base);
    return Status::Success();
}

std::string RecordLabel(std::uint32_t index) { return "record " + std::to_string(index); }

// Old archives choose the cipher from the extension instead of the flags.
std::uint8_t OldCipherFlag(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return kFlagMixedCipher;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (ext == ".gnd" || ext == ".gat" || ext == ".act" || ext == ".str") return kFlagHeaderCipher;
    return kFlagMixedCipher;
}

Status ReadTable200(const os::File& file, std::uint64_t fileSize, std::uint32_t count, Table& table) {
    const std::string& path = file.Path();
    if (table.start > fileSize || fileSize - table.start < kTableHeaderSize)
        return Fail(path, kStep,
                    "the table at byte " + std::to_string(table.start) + " lies outside the file (" +
                        std::to_string(fileSize) + " bytes)");
    std::uint8_t sizes[kTableHeaderSize];
    if (Status s = file.ReadAt(table.start, sizes, sizeof sizes, kStep); !s) return s;
    const std::uint32_t compressedSize = LoadU32(sizes);
    const std::uint32_t size = LoadU32(sizes + 4);
    if (compressedSize > fileSize - table.start - kTableHeaderSize)
        return Fail(path, kStep,
                    "the table's " + std::to_string(compressedSize) + " compressed bytes run past the end of the file");
    if (std::uint64_t(count) * kRecordFixedSize > size)
        return Fail(path, kStep,
                    "a table of " + std::to_string(size) + " bytes cannot hold " + std::to_string(count) + " records");
    if (size > std::uint64_t(compressedSize) * kMaxInflateRatio + 64)
        return Fail(path, kStep,
                    "a table of " + std::to_string(size) + " bytes cannot come from " +
                        std::to_string(compressedSize) + " compressed bytes");

    std::vector<std::uint8_t> compressed(compressedSize);
    if (Status s = file.ReadAt(table.start + kTableHeaderSize, compressed.data(), compressed.size(), kStep); !s)
        return s;
    std::vector<std::uint8_t> records(size);
    uLongf produced = size;
    uLong consumed = compressedSize;
    // uncompress2 fails when the stream would yield more than `size` bytes or ends early.
    const int rc = ::uncompress2(records.data(), &produced, compressed.data(), &consumed);
    if (rc != Z_OK)
        return Fail(path, kStep,
                    rc == Z_BUF_ERROR && produced == size
                        ? "the table inflates to more than its announced " + std::to_string(size) + " bytes"
                        : "the table is not a valid zlib stream");
    if (produced != size)
        return Fail(path, kStep,
                    "the table inflates to " + std::to_string(produced) + " bytes, not the announced " +
                        std::to_string(size));
    table.end = table.start + kTableHeaderSize + compressedSize;
    return ParseRecords200(records, count, path, table.entries);
}

Status ReadTableOld(const os::File& file, std::uint64_t fileSize, std::uint32_t count, Table& table) {
    if (table.start > fileSize)
        return Fail(file.Path(), kStep,
                    "the table at byte " + std::to_string(table.start) + " lies outside the file (" +
                        std::to_string(fileSize) + " bytes)");
    // The old table runs to the end of the file; those archives are small, and their
    // records cannot be located without reading them in order anyway.
    std::vector<std::uint8_t> records(fileSize - table.start);
    if (Status s = file.ReadAt(table.start, records.data(), records.size(), kStep); !s) return s;
    table.end = fileSize;
    return ParseRecordsOld(records, count, file.Path(), table.entries);
}

}  // namespace

Status ReadTable(const os::File& file, std::uint64_t fileSize, const Header& header, Table& table) {
    std::uint32_t count = 0;
    if (Status s = RecordCount(header, file.Path(), count); !s) return s;
    table = Table{};
    table.start = kHeaderSize + header.tableOffset;
    if (header.version == kVersion200) return ReadTable200(file, fileSize, count, table);
    return ReadTableOld(file, fileSize, count, table);
}

Status ParseRecords200(std::span<const std::uint8_t> records, std::uint32_t count, const std::string& path,
                       std::vector<Entry>& entries) {
    entries.clear();
    entries.reserve(count);
    std::size_t pos = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (pos >= records.size()) return Fail(path, kStep, RecordLabel(i) + ": lies past the end of the table");
        const std::uint8_t* start = records.data() + pos;
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, records.size() - pos));
        if (nul == nullptr) return Fail(path, kStep, RecordLabel(i) + ": its name runs past the end of the table");
        const std::size_t fields = std::size_t(nul - records.data()) + 1;
        if (records.size() - fields < kRecordFixedSize - 1)
            return Fail(path, kStep, RecordLabel(i) + ": its fields run past the end of the table");
        Entry e;
        e.name.assign(reinterpret_cast<const char*>(start), std::size_t(nul - start));
        const std::uint8_t* f = records.data() + fields;
        e.compressedLength = LoadU32(f);
        e.alignedLength = LoadU32(f + 4);
        e.realLength = LoadU32(f + 8);
        e.flags = f[12];
        e.offset = LoadU32(f + 13);
        entries.push_back(std::move(e));
        pos = fields + kRecordFixedSize - 1;
    }
    return Status::Success();
}

Status ParseRecordsOld(std::span<const std::uint8_t> records, std::uint32_t count, const std::string& path,
                       std::vector<Entry>& entries) {
    // A record: 4-byte length L, then L bytes of name field (2 unused bytes, the
    // enciphered name, 4 unused bytes), then the 17 bytes of fields.
    constexpr std::size_t kNameFieldSpare = 6;
    constexpr std::size_t kFieldsSize = kRecordFixedSize - 1;
    entries.clear();
    // The count comes from the header and nothing bounds it (the 0x200 table is checked against its
    // announced size first): reserve no more records than the bytes at hand can hold.
    constexpr std::size_t kSmallestRecord = 4 + kNameFieldSpare + kFieldsSize;
    entries.reserve(std::min<std::size_t>(count, records.size() / kSmallestRecord));
    std::size_t pos = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (records.size() - pos < 4) return Fail(path, kStep, RecordLabel(i) + ": runs past the end of the file");
        const std::uint32_t nameField = LoadU32(records.data() + pos);
        pos += 4;
        if (nameField < kNameFieldSpare || records.size() - pos < std::uint64_t(nameField) + kFieldsSize)
            return Fail(path, kStep, RecordLabel(i) + ": runs past the end of the file");
        Entry e;
        e.name = DecodeOldName(records.data() + pos + 2, nameField - kNameFieldSpare);
        const std::uint8_t* f = records.data() + pos + nameField;
        const std::uint32_t storedCompressed = LoadU32(f);
        const std::uint32_t storedAligned = LoadU32(f + 4);
        e.realLength = LoadU32(f + 8);
        e.flags = f[12];
        e.offset = LoadU32(f + 13);
        const std::uint64_t compressedBias = std::uint64_t(e.realLength) + kOldCompressedBias;
        if (e.IsFile()) {
            if (storedCompressed < compressedBias || storedAligned < kOldAlignedBias)
                return Fail(path, kStep, RecordLabel(i) + " ('" + e.name + "'): its stored lengths are inconsistent");
            e.compressedLength = std::uint32_t(storedCompressed - compressedBias);
            e.alignedLength = storedAligned - kOldAlignedBias;
            e.flags = std::uint8_t((e.flags & ~(kFlagMixedCipher | kFlagHeaderCipher)) | OldCipherFlag(e.name));
        }
        entries.push_back(std::move(e));
        pos += nameField + kFieldsSize;
    }
    return Status::Success();
}

Status EncodeTable200(const std::vector<Entry>& entries, const std::string& path, std::vector<std::uint8_t>& out) {
    constexpr char kWriteStep[] = "building the file table";
    std::vector<std::uint8_t> records;
    for (const Entry& e : entries) {
        records.insert(records.end(), e.name.begin(), e.name.end());
        records.push_back(0);
        AppendU32(records, e.compressedLength);
        AppendU32(records, e.alignedLength);
        AppendU32(records, e.realLength);
        records.push_back(e.flags);
        AppendU32(records, e.offset);
    }
    if (records.size() > UINT32_MAX) return Fail(path, kWriteStep, "the table would exceed 4 GiB");
    uLongf compressedSize = ::compressBound(uLong(records.size()));
    out.assign(kTableHeaderSize + compressedSize, 0);
    // Every merge writes the whole table again: on a large table zlib's fastest level takes a third
    // of the default's time for some 9% more bytes, which read back just as fast. Small tables keep
    // the default level, whose streams other tools write (the empty table is 78 9C 03 00 00 00 00 01).
    constexpr std::size_t kFastAbove = 64 * 1024;
    const int level = records.size() > kFastAbove ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION;
    const int rc =
        ::compress2(out.data() + kTableHeaderSize, &compressedSize, records.data(), uLong(records.size()), level);
    if (rc != Z_OK) return Fail(path, kWriteStep, "zlib could not compress the table");
    out.resize(kTableHeaderSize + compressedSize);
    StoreU32(out.data(), std::uint32_t(compressedSize));
    StoreU32(out.data() + 4, std::uint32_t(records.size()));
    return Status::Success();
}

}  // namespace grf::detail
