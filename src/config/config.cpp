#include "config/config.h"

#include "config/config_fields.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

PatcherConfigData PatcherConfig;

namespace {

// Reads a file front to back, never past the size it had when opened: a declared length that the
// file cannot satisfy fails at once instead of waiting for bytes that never come.
class FieldReader {
public:
    FieldReader(int fd, std::uint64_t size) : fd_(fd), remaining_(size) {}

    bool Bytes(void* dst, std::size_t n) {
        if (n > remaining_) return false;
        auto* p = static_cast<char*>(dst);
        while (n > 0) {
            const ssize_t got = ::read(fd_, p, n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
            remaining_ -= static_cast<std::size_t>(got);
        }
        return true;
    }

    bool Int(std::int32_t& v) {
        unsigned char b[4];
        if (!Bytes(b, 4)) return false;
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                      static_cast<std::uint32_t>(b[2]) << 16 |
                                      static_cast<std::uint32_t>(b[3]) << 24);
        return true;
    }

    bool Color(ConfigColor& c) {
        std::int32_t v = 0;
        if (!Int(v)) return false;
        c = static_cast<ConfigColor>(v);
        return true;
    }

    // Only the lowest byte counts: a stored 256 is false.
    bool Flag(bool& f) {
        std::int32_t v = 0;
        if (!Int(v)) return false;
        f = (v & 0xFF) != 0;
        return true;
    }

    // The text ends at its length or at its first zero byte; bytes after a zero are skipped.
    bool Text(std::string& s) {
        std::int32_t len = 0;
        if (!Int(len) || len < 0 || len > static_cast<std::int32_t>(kMaxConfigText)) return false;
        char buf[kMaxConfigText + 1];
        if (!Bytes(buf, static_cast<std::size_t>(len))) return false;
        s.assign(buf, strnlen(buf, static_cast<std::size_t>(len)));
        return true;
    }

    bool Rect(ConfigRect& r) { return Int(r.x) && Int(r.y) && Int(r.w) && Int(r.h); }
    bool Size(ConfigSize& s) { return Int(s.w) && Int(s.h); }

    // Copied through one 4096-byte buffer into the block; the size is checked against what the file
    // still holds before anything is allocated.
    bool Block(ConfigBlock& b) {
        std::int32_t n = 0;
        if (!Int(n) || n < 0 || static_cast<std::uint64_t>(n) > remaining_) return false;
        b.clear();
        b.reserve(static_cast<std::size_t>(n));
        unsigned char piece[4096];
        for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
            const std::size_t take = left < sizeof piece ? left : sizeof piece;
            if (!Bytes(piece, take)) return false;
            b.insert(b.end(), piece, piece + take);
            left -= take;
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t remaining_;
};

// Adapts the reader to the field walk, remembering the field it stopped at.
struct ReadVisitor {
    FieldReader& r;
    const char* failedAt = "";

    bool Note(bool ok, const char* name) {
        if (!ok) failedAt = name;
        return ok;
    }
    bool Text(const char* n, std::string& v) { return Note(r.Text(v), n); }
    bool Int(const char* n, std::int32_t& v) { return Note(r.Int(v), n); }
    bool Flag(const char* n, bool& v) { return Note(r.Flag(v), n); }
    bool Color(const char* n, ConfigColor& v) { return Note(r.Color(v), n); }
    bool Rect(const char* n, ConfigRect& v) { return Note(r.Rect(v), n); }
    bool Size(const char* n, ConfigSize& v) { return Note(r.Size(v), n); }
    bool Block(const char* n, ConfigBlock& v) { return Note(r.Block(v), n); }
    bool StatusText(int, std::string& v) { return Note(r.Text(v), "StatusTexts"); }
};

}  // namespace

bool HasConfigMagic(std::string_view head) {
    if (head.size() < ConfigMagic.size()) return false;
    head = head.substr(0, ConfigMagic.size());
    return head.substr(0, head.find('\0')) == ConfigMagic;
}

bool ReadConfigFile(const std::string& path, PatcherConfigData& out, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    // O_NONBLOCK with the regular-file check below: a FIFO or device by that name must not hang us.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    FieldReader reader(fd, static_cast<std::uint64_t>(st.st_size));
    char magic[ConfigMagic.size()];
    if (!reader.Bytes(magic, sizeof magic) || !HasConfigMagic(std::string_view(magic, sizeof magic))) {
        ::close(fd);
        return fail("not a configuration file (wrong magic)");
    }
    PatcherConfigData c;
    ReadVisitor visitor{reader};
    const bool ok = VisitConfigFields(c, visitor);
    ::close(fd);
    if (!ok) {
        return fail(std::string("damaged at field ") + visitor.failedAt +
                    " (a length outside the format, or the file ends early)");
    }
    out = std::move(c);
    return true;
}

bool LoadConfig(const std::string& folder) {
    const std::string path = folder + std::string(kConfigFileName);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return ReadConfigFile(path, PatcherConfig);
}
