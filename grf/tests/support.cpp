/*
 * Builds archive bytes for the tests by hand and gives them scratch folders, file I/O and a cap on
 * file growth. Bytes assembles little-endian fields, and HeaderBytes, RecordBytes and TableBytes
 * shape the archive's three parts with it. Compressed and Encrypted turn content into StoredFile
 * blocks, and MakeArchive lays out the header, the blocks, the table and any trailing bytes with
 * the offsets the blocks end up at. FileSizeLimit caps file growth through RLIMIT_FSIZE, and
 * ReadEverything reads an archive back through the library for comparison.
 */
#include "support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cipher.h"
#include "grf/archive.h"

namespace grf::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "grf-test-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place, so afterwards pattern holds the created folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Restores the owner's rights on the folder first, so removal can still work if a test took
    // them away. Errors are ignored so the destructor never throws.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::Path(std::string_view name) const { return (root_ / name).string(); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Returns fewer bytes when the file ends early. Asking for 100 bytes at offset 10 of a 50-byte
// file gives 40, and a seek past the end gives an empty string.
std::string ReadRange(const std::string& path, std::uint64_t offset, std::size_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::string out(length, '\0');
    in.read(out.data(), std::streamsize(length));
    out.resize(std::size_t(in.gcount()));
    return out;
}

FileSizeLimit::FileSizeLimit(std::uint64_t limit) {
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    previousSoft_ = r.rlim_cur;
    r.rlim_cur = rlim_t(limit);
    // SIGXFSZ is ignored before the limit takes effect, so a write past the limit returns EFBIG
    // instead of ending the process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    // Puts back the saved soft limit, then the saved signal handler.
    r.rlim_cur = rlim_t(previousSoft_);
    ::setrlimit(RLIMIT_FSIZE, &r);
    std::signal(SIGXFSZ, previousHandler_);
}

void WriteAll(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes& Bytes::U8(std::uint8_t v) {
    data_.push_back(char(v));
    return *this;
}

Bytes& Bytes::U32(std::uint32_t v) {
    // Writes the lowest byte first: 0x200 becomes 00 02 00 00.
    for (int i = 0; i < 4; ++i) data_.push_back(char((v >> (8 * i)) & 0xFF));
    return *this;
}

Bytes& Bytes::Raw(std::string_view bytes) {
    data_.append(bytes);
    return *this;
}

Bytes& Bytes::Zeros(std::size_t n) {
    data_.append(n, '\0');
    return *this;
}

std::uint32_t LoadU32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    // Reverses U32 by folding bytes at+3 down to at. b.at throws when fewer than four bytes
    // remain.
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(b.at(at + std::size_t(i)));
    return v;
}

std::string Deflate(std::string_view content, int level) {
    // compressBound is the largest stream compress2 can produce, so the buffer is never too small.
    // size is updated to the real length and the buffer is trimmed to it below.
    uLongf size = ::compressBound(uLong(content.size()));
    std::string out(size, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
                    uLong(content.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::uint32_t Crc(std::string_view content) {
    // crc32(0, nullptr, 0) gives the starting value. The uInt cast limits the length to what fits
    // in that type.
    return std::uint32_t(::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()),
                                 uInt(content.size())));
}

std::string SampleContent(std::size_t size, std::uint32_t seed) {
    std::string out;
    out.reserve(size);
    // Each seed starts a different xorshift sequence, and the same seed always gives the same
    // content.
    std::uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Steps where x is a multiple of 3 append a text token that deflate can shrink. Other
        // steps add one byte from the top of x.
        if (x % 3 == 0)
            out += "monster_" + std::to_string(x % 1000) + ";";
        else
            out.push_back(char(x >> 24));
    }
    // A token can overshoot the requested size, so the result is cut back to it.
    out.resize(size);
    return out;
}

std::string HeaderBytes(std::string_view key, std::uint32_t tableOffset, std::uint32_t seed, std::uint32_t counter,
                        std::uint32_t version) {
    // 16 + 14 + 4×4 = 46 bytes, the header length that record offsets are counted from.
    return Bytes().Raw(kSignature).Raw(key).U32(tableOffset).U32(seed).U32(counter).U32(version).Str();
}

std::string RecordBytes(const Record& r) {
    // The name ends with a NUL, followed by 4+4+4+1+4 = 17 bytes of fields.
    return Bytes()
        .Raw(r.name)
        .U8(0)
        .U32(r.compressedLength)
        .U32(r.alignedLength)
        .U32(r.realLength)
        .U8(r.flags)
        .U32(r.offset)
        .Str();
}

std::string TableBytes(std::string_view records) {
    const std::string stream = Deflate(records);
    // Writes the compressed size, then the uncompressed size of the records, then the stream.
    return Bytes().U32(std::uint32_t(stream.size())).U32(std::uint32_t(records.size())).Raw(stream).Str();
}

StoredFile Compressed(std::string name, std::string_view content, std::size_t align, std::uint8_t flags) {
    StoredFile f;
    f.name = std::move(name);
    f.stored = Deflate(content);
    f.compressedLength = std::uint32_t(f.stored.size());
    f.realLength = std::uint32_t(content.size());
    f.flags = flags;
    // Pads with zeros to a multiple of align: a 13-byte stream with align 8 becomes 16 bytes,
    // while compressedLength keeps 13. An align of 0 or 1 leaves the data as it is.
    if (align > 1) f.stored.resize((f.stored.size() + align - 1) / align * align, '\0');
    return f;
}

namespace {

// The inverse of the format's shuffle: decoding b0..b7 gives b3 b4 b6 b0 b1 b2 b5 s(b7).
void ShuffleBlock(char* b) {
    // s swaps any byte listed in a pair with its partner, in either direction, and returns other
    // bytes unchanged, so applying it twice gives back the input.
    auto s = [](unsigned char v) -> char {
        static const unsigned char pairs[][2] = {{0x00, 0x2B}, {0x01, 0x68}, {0x48, 0x77}, {0x60, 0xFF},
                                                 {0x6C, 0x80}, {0xB9, 0xC0}, {0xEB, 0xFE}};
        for (const auto& p : pairs) {
            if (v == p[0]) return char(p[1]);
            if (v == p[1]) return char(p[0]);
        }
        return char(v);
    };
    // A copy is needed because the block is rewritten in place from its own bytes.
    const std::string plain(b, 8);
    b[3] = plain[0];
    b[4] = plain[1];
    b[6] = plain[2];
    b[0] = plain[3];
    b[1] = plain[4];
    b[2] = plain[5];
    b[5] = plain[6];
    b[7] = s(static_cast<unsigned char>(plain[7]));
}

}  // namespace

StoredFile Encrypted(std::string name, std::string_view content, std::uint8_t flags) {
    // Aligned to 8 so the stored data splits into whole 8-byte blocks.
    StoredFile f = Compressed(std::move(name), content, 8, flags);
    const std::size_t blocks = f.stored.size() / 8;
    // Derived from the unpadded compressed length, not the padded size.
    const std::uint32_t cycle = detail::MixedCycle(f.compressedLength);
    std::size_t plainIndex = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        auto* block = reinterpret_cast<std::uint8_t*>(f.stored.data() + 8 * k);
        // The first 20 blocks are enciphered whatever the flags are.
        if (k < 20) {
            detail::CipherBlock(block);
        } else if (flags & 0x02) {
            if (k % cycle == 0) {
                detail::CipherBlock(block);
            } else {
                // Blocks left unenciphered are counted, and every seventh one after the first
                // (plain indices 7, 14, ...) is shuffled.
                if (plainIndex != 0 && plainIndex % 7 == 0) ShuffleBlock(reinterpret_cast<char*>(block));
                ++plainIndex;
            }
        }
    }
    return f;
}

std::string MakeArchive(const std::vector<StoredFile>& files, const ArchiveLayout& layout) {
    std::string data;
    std::string records;
    std::uint32_t count = 0;
    for (const StoredFile& f : files) {
        // Filler goes before each block, so the offset recorded next already skips it.
        data.append(layout.gapBefore, '\x5A');
        // Offsets count from the start of data, that is, from the end of the header. With
        // gapBefore 100 and two 16-byte blocks, the offsets are 100 and 216 and the table offset
        // is 232.
        records += RecordBytes({f.name, f.compressedLength, std::uint32_t(f.stored.size()), f.realLength, f.flags,
                                std::uint32_t(data.size())});
        data += f.stored;
        ++count;
    }
    // Extra records are appended exactly as given and point wherever their offsets say; no data is
    // stored for them.
    for (const Record& r : layout.extraRecords) {
        records += RecordBytes(r);
        ++count;
    }
    // The table follows the data directly, so its offset is data.size(). The counter written is
    // the record count plus 7.
    return HeaderBytes(kStandardKey, std::uint32_t(data.size()), 0, count + 7, 0x200) + data + TableBytes(records) +
           layout.trailing;
}

std::vector<FileContent> ReadEverything(const std::string& path) {
    std::vector<FileContent> out;
    Archive archive;
    const Status opened = Archive::Open(path, archive);
    EXPECT_TRUE(opened.ok) << opened.message;
    // Returns an empty list when the archive cannot be opened; the EXPECT above has already failed
    // the test.
    if (!opened) return out;
    for (const Entry& e : archive.Entries()) {
        // Directory records have no content to read.
        if (!e.IsFile()) continue;
        FileContent f{e.name, {}};
        const Status read = archive.ReadContent(e, f.content);
        EXPECT_TRUE(read.ok) << read.message;
        // An entry whose read failed is still listed, so positions keep matching the archive's
        // file order.
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace grf::test
