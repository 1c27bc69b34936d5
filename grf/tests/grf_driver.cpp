// Runs single archive operations in their own process, so that scripts can kill them
// mid-way (scripts/grf-kill-test) or time them against the system (bench/grf/).
//
//   grf_driver prepare DIR BASE_KIB PATCH_KIB   writes DIR/base.grf and DIR/patch.grf
//   grf_driver merge TARGET SOURCE
//   grf_driver repack ARCHIVE TEMP
//   grf_driver timed merge|repack A B           the same, printing the microseconds taken
//   grf_driver signature ARCHIVE                listing and CRC-32 of every file
//
// Exit status: 0 done, 1 the operation failed, 2 wrong usage, 3 the archive is unreadable.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grf/grf.h"

namespace {

int Usage() {
    std::fputs("usage: grf_driver prepare DIR BASE_KIB PATCH_KIB | merge TARGET SOURCE | repack ARCHIVE TEMP |\n"
               "       timed merge|repack A B | signature ARCHIVE\n",
               stderr);
    return 2;
}

int Report(const grf::Status& s) {
    if (s) return 0;
    std::fprintf(stderr, "grf_driver: %s\n", s.message.c_str());
    return 1;
}

// Three quarters random bytes, a quarter text: archives come out close to the size asked.
std::string Content(std::size_t size, std::uint32_t seed) {
    std::string out;
    out.reserve(size);
    std::uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        if (x % 4 == 0) {
            out += "item " + std::to_string(x % 5000) + " ";
        } else {
            for (int i = 0; i < 8 && out.size() < size; ++i) out.push_back(char(x >> (8 * i)));
        }
    }
    return out;
}

grf::Status Build(const std::filesystem::path& dir, const std::string& archive,
                  const std::vector<std::pair<std::string, std::string>>& files /* name, content */) {
    std::vector<grf::SourceFile> sources;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = (dir / ("source-" + std::to_string(i))).string();
        std::ofstream(path, std::ios::binary) << files[i].second;
        sources.push_back({files[i].first, path});
    }
    grf::Status s = grf::CreateArchive(archive, sources);
    for (const grf::SourceFile& f : sources) std::filesystem::remove(f.sourcePath);
    return s;
}

// The patch replaces every other base file (named in upper case with '/', as the
// lookup allows) and adds as many new ones.
int Prepare(const std::filesystem::path& dir, std::size_t baseKiB, std::size_t patchKiB) {
    constexpr std::size_t kFileKiB = 256;
    const std::size_t baseFiles = std::max<std::size_t>(8, baseKiB / kFileKiB);
    const std::size_t patchFiles = std::max<std::size_t>(4, patchKiB / kFileKiB);
    std::vector<std::pair<std::string, std::string>> base, patch;
    char name[64];
    for (std::size_t i = 0; i < baseFiles; ++i) {
        std::snprintf(name, sizeof name, "data\\file%03zu.bin", i);
        base.emplace_back(name, Content(baseKiB * 1024 / baseFiles, std::uint32_t(i)));
    }
    for (std::size_t i = 0; i < patchFiles; ++i) {
        if (i % 2 == 0 && i < baseFiles) {
            std::snprintf(name, sizeof name, "DATA/FILE%03zu.BIN", i);
        } else {
            std::snprintf(name, sizeof name, "data\\new%03zu.bin", i);
        }
        patch.emplace_back(name, Content(patchKiB * 1024 / patchFiles, std::uint32_t(1000 + i)));
    }
    if (int rc = Report(Build(dir, (dir / "base.grf").string(), base))) return rc;
    return Report(Build(dir, (dir / "patch.grf").string(), patch));
}

int Signature(const std::string& path) {
    grf::Archive archive;
    if (grf::Status s = grf::Archive::Open(path, archive); !s) {
        std::fprintf(stderr, "grf_driver: %s\n", s.message.c_str());
        return 3;
    }
    grf::VerifyReport report;
    if (grf::Status s = grf::Verify(path, report); !s) {
        std::fprintf(stderr, "grf_driver: %s\n", s.message.c_str());
        return 3;
    }
    std::printf("version 0x%x files %zu\n", archive.GetHeader().version, archive.FileCount());
    std::size_t i = 0;
    for (const grf::Entry& e : archive.Entries()) {
        if (!e.IsFile()) continue;
        std::printf("%s\t0x%02x\t%u\t%u\t%u\t%u\t%08x\n", e.name.c_str(), e.flags, e.compressedLength,
                    e.alignedLength, e.realLength, e.offset, report.files[i++].crc32);
    }
    return 0;
}

int Run(const std::string& op, const std::string& a, const std::string& b) {
    if (op == "merge") return Report(grf::Merge(a, b, {}));
    if (op == "repack") return Report(grf::Repack(a, b, {}));
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "prepare")
        return Prepare(args[1], std::stoul(args[2]), std::stoul(args[3]));
    if (args.size() == 3 && (args[0] == "merge" || args[0] == "repack")) return Run(args[0], args[1], args[2]);
    if (args.size() == 4 && args[0] == "timed") {
        const auto start = std::chrono::steady_clock::now();
        const int rc = Run(args[1], args[2], args[3]);
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        std::printf("%lld\n", static_cast<long long>(us));
        return rc;
    }
    if (args.size() == 2 && args[0] == "signature") return Signature(args[1]);
    return Usage();
}
