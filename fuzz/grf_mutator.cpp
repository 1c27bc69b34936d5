// A structure-aware mutator for the archive targets. A 0x200 archive keeps its file table and its
// files deflated, so byte mutations nearly always break the zlib stream and stop the reader at the
// first inflate. Here, for half of the mutations of a 0x200 archive whose table inflates, either the
// inflated table is mutated (records, names, lengths, flags, offsets) and deflated back with its sizes
// and, most times, a matching record count in the header; or the content of one unencrypted file is
// inflated, mutated, deflated and stored where the table was, its record updated and the table moved
// after it. Other inputs and the other half are mutated as bytes, so damaged streams are still tried.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

constexpr std::size_t kHeader = 46;
constexpr std::size_t kTableOffsetAt = 30, kSeedAt = 34, kCounterAt = 38, kVersionAt = 42;
constexpr std::uint32_t kCounterBias = 7;
constexpr std::size_t kMaxInflated = 1 << 20;

std::uint32_t U32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

void SetU32(std::string& s, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutU32(std::string& s, std::uint32_t v) {
    s.append(4, '\0');
    SetU32(s, s.size() - 4, v);
}

bool Inflate(std::string_view in, std::size_t expected, std::string& out) {
    if (expected > kMaxInflated) return false;
    out.assign(expected, '\0');
    uLongf produced = static_cast<uLongf>(expected);
    uLong consumed = static_cast<uLong>(in.size());
    const int rc = ::uncompress2(reinterpret_cast<Bytef*>(out.data()), &produced,
                                 reinterpret_cast<const Bytef*>(in.data()), &consumed);
    out.resize(produced);
    return rc == Z_OK;
}

std::string Deflate(std::string_view in) {
    uLongf size = ::compressBound(static_cast<uLong>(in.size()));
    std::string out(size, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                    static_cast<uLong>(in.size()), 6) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

struct Record {
    std::string name;
    std::uint32_t compressed = 0, aligned = 0, real = 0;
    std::uint8_t flags = 0;
    std::uint32_t offset = 0;
};

bool ParseRecords(std::string_view t, std::vector<Record>& out) {
    while (!t.empty()) {
        const std::size_t end = t.find('\0');
        if (end == std::string_view::npos || t.size() - end - 1 < 17) return false;
        Record r;
        r.name.assign(t.substr(0, end));
        t.remove_prefix(end + 1);
        r.compressed = U32(t, 0);
        r.aligned = U32(t, 4);
        r.real = U32(t, 8);
        r.flags = static_cast<std::uint8_t>(t[12]);
        r.offset = U32(t, 13);
        t.remove_prefix(17);
        out.push_back(std::move(r));
    }
    return true;
}

std::string EncodeRecords(const std::vector<Record>& records) {
    std::string t;
    for (const Record& r : records) {
        t += r.name;
        t += '\0';
        PutU32(t, r.compressed);
        PutU32(t, r.aligned);
        PutU32(t, r.real);
        t += static_cast<char>(r.flags);
        PutU32(t, r.offset);
    }
    return t;
}

// The archive cut at its table, and the table inflated.
struct Archive {
    std::string body;  // header and everything before the table
    std::string table;
};

bool Parse(std::string_view in, Archive& a) {
    if (in.size() < kHeader || in.substr(0, 15) != "Master of Magic" || U32(in, kVersionAt) != 0x200) return false;
    const std::uint64_t at = kHeader + std::uint64_t(U32(in, kTableOffsetAt));
    if (at + 8 > in.size()) return false;
    const std::uint32_t compressed = U32(in, at), size = U32(in, at + 4);
    if (compressed > in.size() - at - 8 || !Inflate(in.substr(at + 8, compressed), size, a.table)) return false;
    a.body.assign(in.substr(0, at));
    return true;
}

// The archive with `table` deflated after its body; with `fixCount`, the header's counter made to
// announce the records the table holds.
std::string Build(std::string body, const std::string& table, bool fixCount, std::size_t records) {
    const std::string deflated = Deflate(table);
    SetU32(body, kTableOffsetAt, static_cast<std::uint32_t>(body.size() - kHeader));
    if (fixCount)
        SetU32(body, kCounterAt, U32(body, kSeedAt) + kCounterBias + static_cast<std::uint32_t>(records));
    PutU32(body, static_cast<std::uint32_t>(deflated.size()));
    PutU32(body, static_cast<std::uint32_t>(table.size()));
    return body + deflated;
}

void MutateBytes(std::string& s, std::size_t limit) {
    const std::size_t size = std::min(s.size(), limit);
    s.resize(limit);
    s.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(s.data()), size, limit));
}

std::string MutateTable(const Archive& a, std::minstd_rand& rng) {
    std::string table = a.table;
    MutateBytes(table, std::min<std::size_t>(kMaxInflated, table.size() * 2 + 64));
    std::vector<Record> records;
    const bool fix = rng() % 4 != 0 && ParseRecords(table, records);
    return Build(a.body, table, fix, records.size());
}

std::string MutateContent(const Archive& a, std::minstd_rand& rng) {
    std::vector<Record> records;
    if (!ParseRecords(a.table, records) || records.empty()) return {};
    Record& r = records[rng() % records.size()];
    // Unencrypted files only: enciphered data would need the cipher, which the table mutations
    // reach through the flags anyway.
    if (r.flags != 1 || r.compressed > r.aligned || kHeader + std::uint64_t(r.offset) + r.compressed > a.body.size()) return {};
    std::string content;
    if (!Inflate(std::string_view(a.body).substr(kHeader + r.offset, r.compressed), r.real, content)) return {};
    MutateBytes(content, std::min<std::size_t>(1 << 16, content.size() * 2 + 64));
    const std::string stored = Deflate(content);
    r.offset = static_cast<std::uint32_t>(a.body.size() - kHeader);
    r.compressed = r.aligned = static_cast<std::uint32_t>(stored.size());
    r.real = static_cast<std::uint32_t>(content.size());
    return Build(a.body + stored, EncodeRecords(records), true, records.size());
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::minstd_rand rng(seed);
    Archive a;
    if (rng() % 2 == 0 || !Parse(std::string_view(reinterpret_cast<const char*>(data), size), a))
        return LLVMFuzzerMutate(data, size, maxSize);
    const std::string out = rng() % 2 == 0 ? MutateTable(a, rng) : MutateContent(a, rng);
    if (out.empty() || out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
