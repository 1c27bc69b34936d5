/*
 * Reads and writes the patch file format. PatchReader serves reads from a 64 KiB read-ahead buffer
 * or straight from the descriptor, and it bounds every read by the file size taken at Open, so
 * lengths declared in a truncated or oversized patch fail before any data is used. WriteEntryData
 * streams one entry's data through a uniquely placed temporary file and renames it over the
 * target. It keeps reading even when the output fails, so the reader stays aligned on the next
 * entry. WritePatch produces the same layout that the reader consumes: magic, count, then name,
 * target, and data, each with a little-endian length.
 */
#include "patch/patch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

bool PatchReader::Open(const std::string& path) {
    Close();
    // O_NONBLOCK keeps a FIFO or device at the path from blocking the open; the regular-file check
    // below then rejects it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    // The size is fixed at open. Every later read is capped by remaining_, so bytes appended to
    // the file afterwards are never read.
    remaining_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void PatchReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    remaining_ = 0;
    buffered_.clear();
    next_ = 0;
}

void PatchReader::Unread(std::string_view bytes) {
    // When the given-back bytes fit in the consumed part before next_, they overwrite it in place.
    // For example, with buffered_ "abcdef", next_ 4 and "cd" unread, next_ becomes 2. Otherwise
    // they are prepended to the unconsumed tail.
    if (bytes.size() <= next_) {
        next_ -= bytes.size();
        buffered_.replace(next_, bytes.size(), bytes);
    } else {
        buffered_ = std::string(bytes) + buffered_.substr(next_);
        next_ = 0;
    }
}

std::size_t PatchReader::TakeBuffered(char* out, std::size_t size) {
    const std::size_t n = std::min(size, buffered_.size() - next_);
    std::memcpy(out, buffered_.data() + next_, n);
    next_ += n;
    // Emptying the buffer once it is fully consumed is what lets ReadSome assume an empty buffer
    // when it refills.
    if (next_ == buffered_.size()) {
        buffered_.clear();
        next_ = 0;
    }
    return n;
}

std::size_t PatchReader::ReadFile(char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size && remaining_ > 0 && fd_ >= 0) {
        // The request is capped by remaining_, so the read never goes past the size recorded at
        // Open, even on a file that has grown since.
        const ssize_t n = ::read(fd_, out + done, std::min<std::uint64_t>(size - done, remaining_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            remaining_ = 0;  // a file that shrank or fails to read ends here
            break;
        }
        done += static_cast<std::size_t>(n);
        remaining_ -= static_cast<std::uint64_t>(n);
    }
    return done;
}

std::size_t PatchReader::ReadSome(void* buffer, std::size_t size) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = TakeBuffered(out, size);
    if (done == size || remaining_ == 0) return done;
    // A request of 64 KiB or more bypasses the buffer, which saves copying the data twice.
    if (size - done >= kReadAhead) return done + ReadFile(out + done, size - done);
    // The buffer is empty here: refill it with what follows, as much as the read-ahead holds.
    buffered_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadAhead, remaining_)));
    buffered_.resize(ReadFile(buffered_.data(), buffered_.size()));
    return done + TakeBuffered(out + done, size - done);
}

bool PatchReader::ReadExact(void* buffer, std::size_t size) {
    // Checking Remaining() first makes a declared length past the file's end fail without
    // consuming any bytes.
    return size <= Remaining() && ReadSome(buffer, size) == size;
}

bool PatchReader::ReadMagic() {
    char magic[kPatchMagic.size()];
    return ReadExact(magic, sizeof magic) && std::string_view(magic, sizeof magic) == kPatchMagic;
}

bool PatchReader::ReadInt(std::int32_t& value) {
    unsigned char b[4];
    if (!ReadExact(b, 4)) return false;
    // Little-endian: bytes 01 02 00 00 give 513. The top byte is widened to unsigned before the
    // 24-bit shift so that a value of 0x80 or more does not overflow a signed int.
    value = static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

bool PatchReader::ReadString(std::string& text) {
    std::int32_t length = 0;
    // A negative length, or one over 255, is refused before anything is read, which keeps the read
    // inside the 256-byte stack buffer.
    if (!ReadInt(length) || length < 0 || length > static_cast<std::int32_t>(kMaxPatchString)) return false;
    char buffer[kMaxPatchString + 1];
    if (!ReadExact(buffer, static_cast<std::size_t>(length))) return false;
    // strnlen is bounded by length, so it never scans uninitialised buffer bytes. Bytes "ab\0cd"
    // with length 5 give "ab", and all five bytes are still consumed.
    text.assign(buffer, strnlen(buffer, static_cast<std::size_t>(length)));
    return true;
}

bool PatchReader::Skip(std::uint64_t size) {
    char buffer[4096];
    while (size > 0) {
        const std::size_t n = ReadSome(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof buffer)));
        // On a patch that ends early, the bytes skipped before that point stay consumed.
        if (n == 0) return false;
        size -= n;
    }
    return true;
}

namespace {

// The temporary file beside `path`. It is named after the target alone, so that a leftover of a killed
// run is replaced by the next one; a name too long to take the prefix is replaced by its hash.
std::string TemporaryNameFor(const std::string& path) {
    constexpr std::size_t kMaxFileName = 255;
    constexpr std::string_view kPrefix = "MorixTMP-";
    const std::string name = platform::FileNameOf(path);
    // A 250-byte name plus the 9-byte prefix is 259, which is over 255, so such a name takes the
    // hashed form of 16 hex digits instead.
    if (kPrefix.size() + name.size() <= kMaxFileName) return platform::FolderOf(path) + std::string(kPrefix) + name;
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a: the same name gives the same temporary name
    for (const unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return platform::FolderOf(path) + std::string(kPrefix) + hex;
}

}  // namespace

bool WriteEntryData(PatchReader& reader, std::int32_t size, const EntryOutput& out,
                    const std::function<void(std::int64_t copied)>& beforeChunk, bool* inPlace) {
    // Cleared up front, so the early return for a truncated patch leaves the caller seeing "not in
    // place".
    if (inPlace) *inPlace = false;
    const std::string temp = TemporaryNameFor(out.path);
    // O_EXCL never writes through what is at that name, a symbolic link included: a leftover is
    // removed and the file made afresh.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, out.mode);
    // Only one retry is made; if the unlink or the second open fails, fd stays negative and the
    // data is read and discarded.
    if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0)
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, out.mode);
    if (fd >= 0) ::fchmod(fd, out.mode);  // the umask must not strip a new launcher's executable bit
    bool written = fd >= 0;
    // The caller sees the data as 4096-byte chunks (its progress and its events, before each chunk),
    // but the bytes move in large blocks: a read and a write per 4 KiB page cost three times the copy.
    constexpr std::int64_t kChunk = 4096;
    constexpr std::int64_t kBlock = 1 << 20;
    // The buffer is sized to the entry, up to 1 MiB. The minimum of 1 avoids a zero-size vector,
    // and a size of 0 skips the loop and installs an empty file.
    std::vector<char> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, kBlock)));
    std::int64_t copied = 0;
    while (copied < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, size - copied));
        const std::size_t got = reader.ReadSome(buffer.data(), want);
        // As if read chunk by chunk: every chunk up to the one the patch ends in is announced.
        for (std::int64_t chunk = copied; chunk < copied + static_cast<std::int64_t>(want) &&
                                          chunk <= copied + static_cast<std::int64_t>(got);
             chunk += kChunk) {
            if (beforeChunk) beforeChunk(chunk);
        }
        // A short read means the patch ended before the entry's data, so the temporary file is
        // discarded and the target keeps its old contents.
        if (got < want) {
            if (fd >= 0) {
                ::close(fd);
                ::unlink(temp.c_str());
            }
            return false;
        }
        for (std::size_t done = 0; written && done < got;) {
            const ssize_t n = ::write(fd, buffer.data() + done, got - done);
            // After a failed write, the inner loop stops but the outer loop goes on reading, so
            // the reader ends up past this entry's data.
            if (n <= 0 && errno != EINTR) written = false;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        copied += static_cast<std::int64_t>(got);
    }
    if (fd >= 0) {
        // A failing close counts as an unwritten file, because buffered data may not have reached
        // the disk.
        written = ::close(fd) == 0 && written;
        // rename replaces the target in one step, so readers see either the old file or the
        // complete new one.
        if (written && ::rename(temp.c_str(), out.path.c_str()) != 0) written = false;
        if (!written) ::unlink(temp.c_str());
    }
    if (inPlace) *inPlace = written;
    // Returns true even when nothing was written; output failures are reported only through
    // inPlace.
    return true;
}

namespace {

void PutInt(std::string& out, std::uint32_t v) {
    // Little-endian, matching ReadInt: 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write is treated as failure, which stops the loop from spinning without
        // progress.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool WritePatch(const std::string& path, const std::vector<PatchSource>& entries, std::string& error) {
    for (const auto& e : entries) {
        // Lengths are checked before any file is created, so an over-long entry leaves nothing
        // behind.
        if (e.name.size() > kMaxPatchString || e.target.size() > kMaxPatchString) {
            error = "entry " + e.name + " -> " + e.target + ": a name or target is over 255 bytes";
            return false;
        }
    }
    // The process id in the temporary name keeps concurrent writers targeting the same path from
    // sharing a temporary file.
    const std::string temp = platform::FolderOf(path) + "MorixTMP-" + std::to_string(::getpid()) + "-" +
                             platform::FileNameOf(path);
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    // Each failure after creation goes through this lambda, which closes and removes the temporary
    // file so the destination is never touched.
    auto fail = [&](std::string why) {
        error = std::move(why);
        ::close(out);
        ::unlink(temp.c_str());
        return false;
    };
    std::string head(kPatchMagic);
    PutInt(head, static_cast<std::uint32_t>(entries.size()));
    if (!WriteAll(out, head.data(), head.size())) return fail("cannot write " + temp + ": " + std::strerror(errno));
    std::vector<char> buffer(1 << 16);
    for (const auto& e : entries) {
        const int in = ::open(e.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (in >= 0) ::close(in);
            return fail("cannot read " + e.sourcePath + " (entry " + e.name + ")");
        }
        // The reader takes the data length as a signed 32-bit value, so 0x7FFFFFFF bytes is the
        // largest size it can accept.
        if (st.st_size > 0x7FFFFFFF) {
            ::close(in);
            return fail(e.sourcePath + " is 2 GiB or more: a patch entry holds less");
        }
        std::string entryHead;
        PutInt(entryHead, static_cast<std::uint32_t>(e.name.size()));
        entryHead += e.name;
        PutInt(entryHead, static_cast<std::uint32_t>(e.target.size()));
        entryHead += e.target;
        PutInt(entryHead, static_cast<std::uint32_t>(st.st_size));
        bool ok = WriteAll(out, entryHead.data(), entryHead.size());
        std::uint64_t left = static_cast<std::uint64_t>(st.st_size);
        while (ok && left > 0) {
            const ssize_t n = ::read(in, buffer.data(), std::min<std::uint64_t>(left, buffer.size()));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0 && WriteAll(out, buffer.data(), static_cast<std::size_t>(n));
            // A failed read sets ok to false and subtracts nothing, which ends the loop without
            // underflowing left.
            left -= n > 0 ? static_cast<std::uint64_t>(n) : 0;
        }
        ::close(in);
        if (!ok) return fail("cannot copy " + e.sourcePath + " into " + temp + ": " + std::strerror(errno));
    }
    // fsync runs before the rename, so the destination path never names a file whose data has not
    // reached the disk.
    const bool flushed = ::fsync(out) == 0;
    if (::close(out) != 0 || !flushed) {
        ::unlink(temp.c_str());
        error = "cannot flush " + temp + ": " + std::strerror(errno);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
