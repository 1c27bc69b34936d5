// A structure-aware mutator for the patch_install target. libFuzzer's byte mutations rarely keep a
// patch's length-prefixed names, targets and data in step with their lengths, so most mutants stop
// at the first entry. Here, three times in four, a well-formed input is taken apart into its entries,
// one field of one entry (or the list of entries) is mutated, and the patch is put back together with
// every length right; the fourth time, and for inputs that do not take apart, the bytes are mutated
// as they stand, so damaged patches keep being explored too.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "patch/patch_file.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

struct RawEntry {
    std::string name, target, data;  // as stored, zero bytes included
};

struct RawPatch {
    std::vector<RawEntry> entries;
    std::string trailing;  // bytes after the last announced entry
};

bool TakeInt(std::string_view& in, std::uint32_t& v) {
    if (in.size() < 4) return false;
    v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    in.remove_prefix(4);
    return true;
}

bool TakeField(std::string_view& in, std::string& out, std::uint32_t limit) {
    std::uint32_t n = 0;
    if (!TakeInt(in, n) || n > limit || n > in.size()) return false;
    out.assign(in.substr(0, n));
    in.remove_prefix(n);
    return true;
}

bool Parse(std::string_view in, RawPatch& p) {
    if (in.substr(0, kPatchMagic.size()) != kPatchMagic) return false;
    in.remove_prefix(kPatchMagic.size());
    std::uint32_t count = 0;
    if (!TakeInt(in, count) || count > 1024) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        RawEntry e;
        if (!TakeField(in, e.name, kMaxPatchString) || !TakeField(in, e.target, kMaxPatchString) ||
            !TakeField(in, e.data, 0x7FFFFFFF))
            return false;
        p.entries.push_back(std::move(e));
    }
    p.trailing.assign(in);
    return true;
}

void PutInt(std::string& out, std::size_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Serialize(const RawPatch& p) {
    std::string out(kPatchMagic);
    PutInt(out, p.entries.size());
    for (const RawEntry& e : p.entries) {
        for (const std::string* f : {&e.name, &e.target, &e.data}) {
            PutInt(out, f->size());
            out += *f;
        }
    }
    return out + p.trailing;
}

// libFuzzer's own mutations (its dictionary included) on one field, within `limit` bytes.
void MutateField(std::string& field, std::size_t limit) {
    if (limit == 0) return;
    const std::size_t size = std::min(field.size(), limit);
    field.resize(limit);
    const std::size_t got = LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(field.data()), size, limit);
    field.resize(got);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::minstd_rand rng(seed);
    RawPatch p;
    if (rng() % 4 == 0 || !Parse(std::string_view(reinterpret_cast<const char*>(data), size), p) || p.entries.empty())
        return LLVMFuzzerMutate(data, size, maxSize);

    RawEntry& e = p.entries[rng() % p.entries.size()];
    switch (rng() % 6) {
        case 0: MutateField(e.name, kMaxPatchString); break;
        case 1:
        case 2: MutateField(e.target, kMaxPatchString); break;
        case 3: MutateField(e.data, std::min<std::size_t>(maxSize / 2, 1 << 16)); break;
        case 4: p.entries.push_back(e); break;  // the same entry again, at the end
        case 5: p.entries.erase(p.entries.begin() + static_cast<std::ptrdiff_t>(rng() % p.entries.size())); break;
    }
    const std::string out = Serialize(p);
    if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
