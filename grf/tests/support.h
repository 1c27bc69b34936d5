#pragma once

// Fixture helpers. Archive bytes are assembled here field by field from what the format
// says, never through the library's writer, so the reader is checked against bytes it
// did not produce.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace grf::test {

// A fresh folder, removed with its content when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(std::string_view name) const;

private:
    std::filesystem::path root_;
};

std::string ReadAll(const std::string& path);
std::string ReadRange(const std::string& path, std::uint64_t offset, std::size_t length);
void WriteAll(const std::string& path, std::string_view bytes);

// While alive, no file of this process may grow past `limit` bytes: writes beyond it
// fail with EFBIG (SIGXFSZ is ignored meanwhile). A disk that fills up, made to order.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t previousSoft_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

// Little-endian byte assembly.
class Bytes {
public:
    Bytes& U8(std::uint8_t v);
    Bytes& U32(std::uint32_t v);
    Bytes& Raw(std::string_view bytes);
    Bytes& Zeros(std::size_t n);
    std::size_t Size() const { return data_.size(); }
    const std::string& Str() const { return data_; }

private:
    std::string data_;
};

std::uint32_t LoadU32(std::string_view bytes, std::size_t at);

// zlib's compress2, and inflating with zlib's uncompress2 where the test needs to see
// a stream it did not make.
std::string Deflate(std::string_view content, int level = 6);
std::uint32_t Crc(std::string_view content);
// Deterministic content that deflate can shrink only partly.
std::string SampleContent(std::size_t size, std::uint32_t seed);

inline const std::string kSignature("Master of Magic\0", 16);
inline const std::string kStandardKey("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e", 14);
inline const std::string kZeroKey(14, '\0');

std::string HeaderBytes(std::string_view key, std::uint32_t tableOffset, std::uint32_t seed, std::uint32_t counter,
                        std::uint32_t version);

struct Record {
    std::string name;
    std::uint32_t compressedLength = 0;
    std::uint32_t alignedLength = 0;
    std::uint32_t realLength = 0;
    std::uint8_t flags = 0;
    std::uint32_t offset = 0;
};
std::string RecordBytes(const Record& r);
// The 8-byte table header (C, U) followed by the zlib stream of the records.
std::string TableBytes(std::string_view records);

// One file of an archive made by MakeArchive: stored bytes as given.
struct StoredFile {
    std::string name;
    std::string stored;  // written as is; alignedLength is its size
    std::uint32_t compressedLength = 0;
    std::uint32_t realLength = 0;
    std::uint8_t flags = 0x01;
};

// A stored file whose data is content deflated and zero-padded to `align` bytes.
StoredFile Compressed(std::string name, std::string_view content, std::size_t align = 8, std::uint8_t flags = 0x01);
// The same, then enciphered as the format's flags 0x02 or 0x04 describe.
StoredFile Encrypted(std::string name, std::string_view content, std::uint8_t flags);

struct ArchiveLayout {
    std::size_t gapBefore = 0;         // unused bytes before each data block
    std::string trailing;              // bytes after the table
    std::vector<Record> extraRecords;  // appended to the table as they are (directory records)
};

// A 0x200 archive: header (key 01..0E, seed 0), the data blocks in order, then the table.
std::string MakeArchive(const std::vector<StoredFile>& files, const ArchiveLayout& layout = {});

// name -> content of every file of an archive, read through the library; fails the
// calling test on any read error.
struct FileContent {
    std::string name;
    std::string content;
};
std::vector<FileContent> ReadEverything(const std::string& path);

}  // namespace grf::test
