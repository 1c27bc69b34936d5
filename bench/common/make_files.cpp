// bench_make_files: COUNT files of random bytes under DIR, spread over FOLDERS sub-folders, of sizes
// between half and one and a half times AVERAGE bytes, for the small-file benchmarks.
//
//   bench_make_files DIR COUNT AVERAGE [FOLDERS]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: bench_make_files DIR COUNT AVERAGE [FOLDERS]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const unsigned long count = std::stoul(argv[2]);
    // Kept at least 1 so that an AVERAGE of 0 still gives files of one byte, not all empty ones.
    const unsigned long average = std::max(1ul, std::stoul(argv[3]));
    // Kept at least 1 so that i % folders never divides by zero. It defaults to 100.
    const unsigned long folders = std::max(1ul, argc == 5 ? std::stoul(argv[4]) : 100ul);
    // The xorshift generator starts from a fixed seed, so the same arguments always make the same
    // bytes.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    std::vector<char> bytes;
    unsigned long long total = 0;
    for (unsigned long i = 0; i < count; ++i) {
        const std::filesystem::path folder = dir / ("dir" + std::to_string(i % folders));
        // Only indices 0 to folders-1 create folders. Later files land in folders already made.
        if (i < folders) std::filesystem::create_directories(folder);
        // The size falls between average/2 and average/2+average. For example, an AVERAGE of 1000
        // gives 500 to 1500 bytes.
        const std::size_t size = average / 2 + next() % (average + 1);
        // Eight spare bytes are needed because whole 8-byte words are filled. A size of 13 writes
        // bytes 0 to 15.
        bytes.resize(size + 8);
        for (std::size_t j = 0; j < size; j += 8) {
            const std::uint64_t v = next();
            for (int k = 0; k < 8; ++k) bytes[j + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
        }
        char name[32];
        std::snprintf(name, sizeof name, "file%06lu.dat", i);
        std::ofstream out(folder / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(size));
        // This also catches an open that failed.
        if (!out) {
            std::fprintf(stderr, "bench_make_files: cannot write %s\n", (folder / name).c_str());
            return 1;
        }
        total += size;
    }
    std::printf("files=%lu bytes=%llu\n", count, total);
    return 0;
}
