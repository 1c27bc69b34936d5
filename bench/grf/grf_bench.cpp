// grf_bench: the GRF library's operations timed one per process, with the numbers bench/grf/run
// sets against cp in the same run. Every figure is printed as key=value pairs on one line.
//
//   grf_bench make ARCHIVE FILES DATA_MIB [SEED]
//       writes a 0x200 archive of FILES files whose stored data adds up to about DATA_MIB MiB
//   grf_bench make-patch PATCH FILES DATA_KIB BASE_FILES [SEED]
//       writes a 0x200 archive of FILES files (about DATA_KIB KiB): every other one replaces a file of
//       an archive made by `make` with BASE_FILES files (its name spelt in upper case with '/'), the
//       others are new
//   grf_bench info ARCHIVE          files, size, and the table's stored and inflated sizes
//   grf_bench open ARCHIVE REPEAT   grf::Archive::Open (header and table), fastest of REPEAT, with
//       the file's pages in the cache and dropped from it, against reading the table's bytes and
//       inflating them with zlib directly
//   grf_bench merge TARGET SOURCE   grf::Merge, its time, the target's growth, the bytes written
//   grf_bench repack ARCHIVE TEMP   grf::Repack, its time, the bytes written, the process's peak memory
//                                   and CPU time (the whole process: it does nothing else)
//
// Archives from `make` hold files of random bytes (incompressible, stored in zlib streams without
// compression, each file with its own bytes), so their size is what was asked whatever zlib does,
// and they are built at the speed of the disk. They read back and verify like any archive.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "grf/grf.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MicrosecondsSince(Clock::time_point start) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "grf_bench: %s\n", what.c_str());
    std::exit(1);
}

void Check(const grf::Status& s) {
    if (!s) Die(s.message);
}

// /proc/self/io: bytes this process asked to read and write (rchar, wchar) and the bytes it made the
// storage layer fetch or write (read_bytes, write_bytes).
struct Io {
    long long rchar = 0, wchar = 0, readBytes = 0, writeBytes = 0;
};

Io ReadIo() {
    Io io;
    std::ifstream in("/proc/self/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") io.rchar = value;
        if (key == "wchar:") io.wchar = value;
        if (key == "read_bytes:") io.readBytes = value;
        if (key == "write_bytes:") io.writeBytes = value;
    }
    return io;
}

long long FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) Die(path + ": " + std::strerror(errno));
    return static_cast<long long>(st.st_size);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t GetU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

// Writes a file front to back through one large buffer.
class Output {
public:
    explicit Output(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) Die(path + ": " + std::strerror(errno));
        buffer_.reserve(kBuffer);
    }
    ~Output() {
        if (fd_ >= 0) ::close(fd_);
    }
    void Append(const std::uint8_t* data, std::size_t size) {
        if (buffer_.size() + size > kBuffer) Flush();
        buffer_.insert(buffer_.end(), data, data + size);
        written_ += size;
    }
    std::uint64_t Position() const { return written_; }
    void Flush() {
        for (std::size_t done = 0; done < buffer_.size();) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Die(path_ + ": writing: " + std::strerror(errno));
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
    }
    void WriteAt(std::uint64_t at, const std::uint8_t* data, std::size_t size) {
        Flush();
        if (::pwrite(fd_, data, size, static_cast<off_t>(at)) != static_cast<ssize_t>(size))
            Die(path_ + ": writing the header: " + std::strerror(errno));
    }

private:
    static constexpr std::size_t kBuffer = 8u << 20;
    std::string path_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
};

struct PlannedFile {
    std::string name;
    std::uint32_t size;  // bytes of content
};

// A 0x200 archive: the 46-byte header, each file as a zlib stream padded to 8 bytes, the table.
void WriteArchive(const std::string& path, const std::vector<PlannedFile>& files, std::uint64_t seed) {
    // Random bytes to cut every file's content from, at its own offset.
    std::vector<std::uint8_t> pool(32u << 20);
    std::uint64_t x = Mix(seed + 1);
    for (std::size_t i = 0; i + 8 <= pool.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(pool.data() + i, &x, 8);
    }
    Output out(path);
    const std::uint8_t zeros[46] = {};
    out.Append(zeros, sizeof zeros);
    std::vector<std::uint8_t> records;
    std::vector<std::uint8_t> stored;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PlannedFile& f = files[i];
        if (f.size > pool.size() / 2) Die("a file of the archive is larger than the bench's content pool");
        const std::size_t from = static_cast<std::size_t>(Mix(seed * 1000003 + i) % (pool.size() - f.size));
        uLongf storedSize = ::compressBound(f.size);
        stored.resize(storedSize);
        if (::compress2(stored.data(), &storedSize, pool.data() + from, f.size, 0) != Z_OK) Die("zlib failed");
        const std::uint64_t aligned = (storedSize + 7) / 8 * 8;
        stored.resize(aligned, 0);
        const std::uint64_t offset = out.Position() - 46;
        if (offset + aligned > 0xFFFFFFFFull) Die("the archive would need offsets over 32 bits");
        out.Append(stored.data(), stored.size());
        records.insert(records.end(), f.name.begin(), f.name.end());
        records.push_back(0);
        PutU32(records, static_cast<std::uint32_t>(storedSize));
        PutU32(records, static_cast<std::uint32_t>(aligned));
        PutU32(records, f.size);
        records.push_back(1);  // a file
        PutU32(records, static_cast<std::uint32_t>(offset));
    }
    uLongf tableSize = ::compressBound(static_cast<uLong>(records.size()));
    std::vector<std::uint8_t> table(8 + tableSize);
    if (::compress2(table.data() + 8, &tableSize, records.data(), static_cast<uLong>(records.size()),
                    Z_DEFAULT_COMPRESSION) != Z_OK)
        Die("zlib failed on the table");
    table.resize(8 + tableSize);
    std::vector<std::uint8_t> sizes;
    PutU32(sizes, static_cast<std::uint32_t>(tableSize));
    PutU32(sizes, static_cast<std::uint32_t>(records.size()));
    std::copy(sizes.begin(), sizes.end(), table.begin());
    const std::uint64_t tableAt = out.Position();
    out.Append(table.data(), table.size());

    std::vector<std::uint8_t> header;
    const char signature[] = "Master of Magic";
    header.insert(header.end(), signature, signature + sizeof signature);  // with its zero
    for (std::uint8_t k = 1; k <= 14; ++k) header.push_back(k);
    PutU32(header, static_cast<std::uint32_t>(tableAt - 46));
    PutU32(header, 0);  // seed
    PutU32(header, static_cast<std::uint32_t>(files.size() + 7));
    PutU32(header, 0x200);
    out.WriteAt(0, header.data(), header.size());
}

std::string BaseName(std::size_t k) {
    char name[96];
    std::snprintf(name, sizeof name, "data\\texture\\dir%03zu\\file%06zu.bmp", k % 500, k);
    return name;
}

// Sizes between half and one and a half times the average, so that they add up to about `total`.
std::uint32_t SizeOf(std::size_t i, std::uint64_t average, std::uint64_t seed) {
    const std::uint64_t spread = Mix(seed * 7919 + i) % 1000;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, average / 2 + average * spread / 1000));
}

int Make(const std::string& path, std::size_t files, std::uint64_t dataBytes, std::uint64_t seed) {
    const auto start = Clock::now();
    // Each stored file is its content plus 11 bytes of zlib framing and up to 7 of padding.
    const std::uint64_t average = std::max<std::uint64_t>(1, dataBytes / files - 14);
    std::vector<PlannedFile> planned;
    planned.reserve(files);
    for (std::size_t k = 0; k < files; ++k) planned.push_back({BaseName(k), SizeOf(k, average, seed)});
    WriteArchive(path, planned, seed);
    std::printf("files=%zu bytes=%lld us=%lld\n", files, FileSize(path), MicrosecondsSince(start));
    return 0;
}

int MakePatch(const std::string& path, std::size_t files, std::uint64_t dataBytes, std::size_t baseFiles,
              std::uint64_t seed) {
    const std::uint64_t average = std::max<std::uint64_t>(1, dataBytes / files - 14);
    const std::size_t replaced = (files + 1) / 2;
    std::vector<PlannedFile> planned;
    for (std::size_t j = 0; j < files; ++j) {
        std::string name;
        if (j % 2 == 0) {
            name = BaseName((j / 2) * baseFiles / replaced);
            for (char& c : name) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                if (c == '\\') c = '/';
            }
        } else {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "data\\patch\\new%06zu.bmp", j);
            name = buffer;
        }
        planned.push_back({name, SizeOf(j, average, seed)});
    }
    WriteArchive(path, planned, seed);
    std::printf("files=%zu bytes=%lld\n", files, FileSize(path));
    return 0;
}

struct TableInfo {
    std::uint64_t start = 0, end = 0;
    std::uint32_t storedSize = 0, inflatedSize = 0;
};

TableInfo ReadTableInfo(const grf::Archive& a) {
    TableInfo t;
    t.start = a.TableStart();
    t.end = a.TableEnd();
    const int fd = ::open(a.Path().c_str(), O_RDONLY | O_CLOEXEC);
    std::uint8_t sizes[8];
    if (fd < 0 || ::pread(fd, sizes, 8, static_cast<off_t>(t.start)) != 8) Die(a.Path() + ": reading the table");
    ::close(fd);
    t.storedSize = GetU32(sizes);
    t.inflatedSize = GetU32(sizes + 4);
    return t;
}

int Info(const std::string& path) {
    grf::Archive a;
    Check(grf::Archive::Open(path, a));
    const TableInfo t = ReadTableInfo(a);
    const grf::SpaceUsage space = a.MeasureSpace();
    std::printf("files=%zu bytes=%llu table_stored=%u table_inflated=%u wasted=%llu\n", a.FileCount(),
                static_cast<unsigned long long>(a.FileSize()), 8 + t.storedSize, t.inflatedSize,
                static_cast<unsigned long long>(space.wastedBytes));
    return 0;
}

// Drops the file's pages from the page cache (it is flushed first: only clean pages can go).
void Evict(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Die(path + ": " + std::strerror(errno));
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// What any reader of the table must do: read its bytes and inflate them.
void ReadAndInflate(const std::string& path, const TableInfo& t) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> stored(t.storedSize);
    std::vector<std::uint8_t> records(t.inflatedSize);
    if (fd < 0 || ::pread(fd, stored.data(), stored.size(), static_cast<off_t>(t.start + 8)) !=
                      static_cast<ssize_t>(stored.size()))
        Die(path + ": reading the table");
    ::close(fd);
    uLongf produced = t.inflatedSize;
    if (::uncompress(records.data(), &produced, stored.data(), t.storedSize) != Z_OK) Die("zlib failed");
}

int Open(const std::string& path, int repeat) {
    TableInfo info;
    std::size_t files = 0;
    {
        grf::Archive a;
        Check(grf::Archive::Open(path, a));
        info = ReadTableInfo(a);
        files = a.FileCount();
    }
    auto best = [&](bool evict, auto&& step) {
        long long fastest = -1;
        for (int r = 0; r < repeat; ++r) {
            if (evict) Evict(path);
            const auto start = Clock::now();
            step();
            const long long us = MicrosecondsSince(start);
            if (fastest < 0 || us < fastest) fastest = us;
        }
        return fastest;
    };
    auto open = [&] {
        grf::Archive a;
        Check(grf::Archive::Open(path, a));
        if (a.FileCount() != files) Die("the file count changed");
    };
    auto raw = [&] { ReadAndInflate(path, info); };
    const long long warm = best(false, open);
    const long long rawWarm = best(false, raw);
    const long long cold = best(true, open);
    const long long rawCold = best(true, raw);
    std::printf("files=%zu table_stored=%u table_inflated=%u open_us=%lld raw_us=%lld open_cold_us=%lld "
                "raw_cold_us=%lld\n",
                files, 8 + info.storedSize, info.inflatedSize, warm, rawWarm, cold, rawCold);
    return 0;
}

int Merge(const std::string& target, const std::string& source) {
    const long long before = FileSize(target);
    const Io io0 = ReadIo();
    const auto start = Clock::now();
    Check(grf::Merge(target, source, {}));
    const long long us = MicrosecondsSince(start);
    const Io io1 = ReadIo();
    std::printf("us=%lld growth=%lld write_bytes=%lld wchar=%lld rchar=%lld source_bytes=%lld\n", us,
                FileSize(target) - before, io1.writeBytes - io0.writeBytes, io1.wchar - io0.wchar,
                io1.rchar - io0.rchar, FileSize(source));
    return 0;
}

int Repack(const std::string& path, const std::string& temp) {
    const long long before = FileSize(path);
    const Io io0 = ReadIo();
    const auto start = Clock::now();
    Check(grf::Repack(path, temp, {}));
    const long long us = MicrosecondsSince(start);
    const Io io1 = ReadIo();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto cpuUs = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; };
    std::printf("us=%lld in_bytes=%lld out_bytes=%lld write_bytes=%lld maxrss_kib=%ld user_us=%lld sys_us=%lld\n", us,
                before, FileSize(path), io1.writeBytes - io0.writeBytes, usage.ru_maxrss, cpuUs(usage.ru_utime),
                cpuUs(usage.ru_stime));
    return 0;
}

int Usage() {
    std::fputs("usage: grf_bench make ARCHIVE FILES DATA_MIB [SEED] | make-patch PATCH FILES DATA_KIB BASE_FILES [SEED]\n"
               "       | info ARCHIVE | open ARCHIVE REPEAT | merge TARGET SOURCE | repack ARCHIVE TEMP\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return Usage();
    try {
        if (a[0] == "make" && (a.size() == 4 || a.size() == 5))
            return Make(a[1], std::stoul(a[2]), std::stoull(a[3]) << 20, a.size() == 5 ? std::stoull(a[4]) : 1);
        if (a[0] == "make-patch" && (a.size() == 5 || a.size() == 6))
            return MakePatch(a[1], std::stoul(a[2]), std::stoull(a[3]) << 10, std::stoul(a[4]),
                             a.size() == 6 ? std::stoull(a[5]) : 2);
        if (a[0] == "info" && a.size() == 2) return Info(a[1]);
        if (a[0] == "open" && a.size() == 3) return Open(a[1], std::stoi(a[2]));
        if (a[0] == "merge" && a.size() == 3) return Merge(a[1], a[2]);
        if (a[0] == "repack" && a.size() == 3) return Repack(a[1], a[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "grf_bench: %s\n", e.what());
        return 2;
    }
    return Usage();
}
