#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grf/status.h"

namespace grf {

inline constexpr std::uint32_t kVersion102 = 0x102;
inline constexpr std::uint32_t kVersion103 = 0x103;
inline constexpr std::uint32_t kVersion200 = 0x200;
inline constexpr std::uint32_t kVersion300 = 0x300;

// Every offset in an archive counts from the end of this header.
inline constexpr std::uint64_t kHeaderSize = 46;

inline constexpr std::uint8_t kFlagFile = 0x01;
inline constexpr std::uint8_t kFlagMixedCipher = 0x02;
inline constexpr std::uint8_t kFlagHeaderCipher = 0x04;

enum class KeyForm { Standard, Zero, Other };

struct Header {
    KeyForm key = KeyForm::Standard;
    std::uint64_t tableOffset = 0;  // 64 bits only in version 0x300
    std::uint32_t seed = 0;
    std::uint32_t counter = 0;
    std::uint32_t version = 0;
};

// One table record, with the fields as the archive holds them. For 0x102/0x103 archives
// the name is deciphered, the lengths have their fixed offsets removed and flags carries
// the cipher bit that the name's extension implies, so the record reads like a 0x200 one.
struct Entry {
    std::string name;  // bytes as stored (CP949), without the terminating zero
    std::uint32_t compressedLength = 0;
    std::uint32_t alignedLength = 0;
    std::uint32_t realLength = 0;
    std::uint8_t flags = 0;
    std::uint32_t offset = 0;  // data position minus kHeaderSize

    bool IsFile() const { return (flags & kFlagFile) != 0; }
};

// The header's version word of any archive, readable or not. Fails only when the file
// cannot be read, is shorter than the header or lacks the signature.
Status ReadVersionWord(const std::string& path, std::uint32_t& version);

// Number of file records (directory records excluded) of a readable archive.
Status ReadFileCount(const std::string& path, std::uint32_t& count);

// Receives an entry's content piece by piece, in order. A failed Status stops the read
// and is returned as the read's result.
using ContentSink = std::function<Status(std::span<const std::uint8_t>)>;

struct SpaceUsage {
    std::uint64_t wastedBytes = 0;   // after the header, covered by no file's data nor the table
    std::uint64_t sharedRanges = 0;  // file records whose stored range repeats an earlier one's
    bool tableAtEnd = true;
};

namespace detail {
struct LoadedArchive;
}

// A readable archive (0x200, or 0x102/0x103 read-only) held open for reading.
// Not thread-safe; distinct Archive objects may be used from distinct threads.
class Archive {
public:
    Archive();
    ~Archive();
    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;

    // Reads the header and the whole file table; entries are checked only when read.
    static Status Open(const std::string& path, Archive& out);

    bool IsOpen() const;
    const std::string& Path() const;
    const Header& GetHeader() const;
    std::uint64_t FileSize() const;
    std::uint64_t TableStart() const;  // absolute position
    std::uint64_t TableEnd() const;    // absolute position

    // Every record in table order, directory records included.
    const std::vector<Entry>& Entries() const;
    std::size_t FileCount() const;
    // The first file record whose name matches (see names.h), or nullptr.
    const Entry* Find(std::string_view name) const;

    // Inflates and decrypts an entry, checking that it yields exactly realLength bytes.
    // Memory stays at two fixed buffers whatever the entry's size.
    Status StreamContent(const Entry& entry, const ContentSink& sink) const;
    Status ReadContent(const Entry& entry, std::string& content) const;

    SpaceUsage MeasureSpace() const;

private:
    std::unique_ptr<detail::LoadedArchive> state_;
};

}  // namespace grf
