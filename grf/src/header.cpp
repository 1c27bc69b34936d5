/*
 * Reads, decodes and builds the fixed-size archive header. ReadHeader checks that the file is long
 * enough and starts with the signature, then has DecodeHeader turn the raw bytes into a Header.
 * EncodeHeader200 builds the bytes this library writes. ReadVersionWord opens a file only to
 * report its version. Each field sits at a fixed byte position given by the constants below.
 */
#include "header.h"

#include <algorithm>

#include "bytes.h"

namespace grf::detail {
namespace {

constexpr std::array<std::uint8_t, 16> kSignature = {'M', 'a', 's', 't', 'e', 'r', ' ', 'o',
                                                     'f', ' ', 'M', 'a', 'g', 'i', 'c', 0};
constexpr std::array<std::uint8_t, 14> kStandardKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// Field positions within the header; the 14-byte key runs from 16 up to 30, where the table offset
// starts.
constexpr std::size_t kKeyAt = 16;
constexpr std::size_t kTableOffsetAt = 30;
constexpr std::size_t kSeedAt = 34;
constexpr std::size_t kCounterAt = 38;
constexpr std::size_t kVersionAt = 42;

}  // namespace

Header DecodeHeader(const HeaderBytes& b) {
    Header h;
    const auto key = b.begin() + kKeyAt;
    // The key bytes are not kept, only classified: an exact match to kStandardKey, every byte
    // zero, or anything else.
    if (std::equal(kStandardKey.begin(), kStandardKey.end(), key))
        h.key = KeyForm::Standard;
    else if (std::all_of(key, key + kStandardKey.size(), [](std::uint8_t v) { return v == 0; }))
        h.key = KeyForm::Zero;
    else
        h.key = KeyForm::Other;
    h.version = LoadU32(&b[kVersionAt]);
    h.counter = LoadU32(&b[kCounterAt]);
    // Version 0x300 reads eight bytes from 30 as the table offset, covering the slot other
    // versions use for the seed, so the seed is set to 0 instead of read.
    if (h.version == kVersion300) {
        h.tableOffset = LoadU64(&b[kTableOffsetAt]);
        h.seed = 0;
    } else {
        h.tableOffset = LoadU32(&b[kTableOffsetAt]);
        h.seed = LoadU32(&b[kSeedAt]);
    }
    return h;
}

Status ReadHeader(const os::File& file, std::uint64_t fileSize, HeaderBytes& bytes, Header& header) {
    if (fileSize < kHeaderSize)
        return Fail(file.Path(), "reading the header",
                    "the file holds " + std::to_string(fileSize) + " bytes, fewer than the 46-byte header");
    if (Status s = file.ReadAt(0, bytes.data(), bytes.size(), "reading the header"); !s) return s;
    if (!std::equal(kSignature.begin(), kSignature.end(), bytes.begin()))
        return Fail(file.Path(), "reading the header", "not a GRF archive (no \"Master of Magic\" signature)");
    header = DecodeHeader(bytes);
    return Status::Success();
}

HeaderBytes EncodeHeader200(std::uint32_t tableOffset, std::uint32_t recordCount) {
    // Value-initialised, so any byte not written below stays zero.
    HeaderBytes b{};
    std::copy(kSignature.begin(), kSignature.end(), b.begin());
    std::copy(kStandardKey.begin(), kStandardKey.end(), b.begin() + kKeyAt);
    StoreU32(&b[kTableOffsetAt], tableOffset);
    // Server emulators ignore the seed of 0x2xx archives, so anything but 0 is misread.
    StoreU32(&b[kSeedAt], 0);
    // With the seed fixed at 0, the counter is the record count plus the bias: 10 records store
    // 17.
    StoreU32(&b[kCounterAt], recordCount + kCounterBias);
    StoreU32(&b[kVersionAt], kVersion200);
    return b;
}

}  // namespace grf::detail

namespace grf {

// Opens the file only to read its header; the File closes when it leaves scope, and failures from
// Open, Size or ReadHeader are passed back unchanged.
Status ReadVersionWord(const std::string& path, std::uint32_t& version) {
    os::File file;
    if (Status s = os::File::Open(path, os::Access::Read, file); !s) return s;
    std::uint64_t size = 0;
    if (Status s = file.Size(size); !s) return s;
    detail::HeaderBytes bytes{};
    Header header;
    if (Status s = detail::ReadHeader(file, size, bytes, header); !s) return s;
    version = header.version;
    return Status::Success();
}

}  // namespace grf
