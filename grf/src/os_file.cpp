/*
 * Implements the POSIX side of File and RangeCopier. Each File owns one descriptor and its path,
 * closes the descriptor on destruction or move-assignment, and turns every failed call into a
 * Status naming the path, the caller's step and the errno text. Reads and writes loop until the
 * full length is moved, retrying on EINTR. RangeCopier tries copy_file_range first and drops to
 * buffered reads and writes once the kernel refuses. The copy_hooks atomics let tests force that
 * path and count the bytes each path moved.
 */
#include "os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "bytes.h"

namespace grf::os {
namespace {

// Large enough that the syscall count does not matter, small enough to be a fixed cost.
constexpr std::size_t kFallbackBufferSize = std::size_t(1) << 20;
// copy_file_range takes a size_t but some kernels cap a single call; stay well inside.
constexpr std::uint64_t kKernelCopyChunk = std::uint64_t(1) << 30;

// Shared by every RangeCopier in the process; being atomic, the switch and counters stay
// consistent if copies run on several threads.
std::atomic<bool> gForceFallback{false};
std::atomic<std::uint64_t> gKernelBytes{0};
std::atomic<std::uint64_t> gFallbackBytes{0};

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

Status ErrnoFail(std::string_view path, std::string_view step, int err) {
    return detail::Fail(path, step, ErrnoText(err));
}

}  // namespace

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

// The moved-from File gets fd_ -1, so its destructor leaves alone the descriptor now owned here.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    // The self-check stops a self-move from closing the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

Status File::Open(const std::string& path, Access access, File& out) {
    const int flags = (access == Access::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return ErrnoFail(path, "opening", errno);
    File file;
    file.fd_ = fd;
    file.path_ = path;
    struct stat st {};
    // The descriptor already belongs to file, so returning here lets file's destructor close it.
    if (::fstat(fd, &st) != 0) return ErrnoFail(path, "opening", errno);
    if (!S_ISREG(st.st_mode)) return detail::Fail(path, "opening", "not a regular file");
    out = std::move(file);
    return Status::Success();
}

Status File::CreateFresh(const std::string& path, File& out) {
    // ENOENT is the ordinary case of nothing to remove; O_EXCL then makes open fail rather than
    // reuse a file that appeared between the unlink and the open.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return ErrnoFail(path, "removing the leftover file", errno);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return ErrnoFail(path, "creating", errno);
    out = File();
    out.fd_ = fd;
    out.path_ = path;
    return Status::Success();
}

Status File::CreateBeside(const std::string& path, File& out) {
    std::string name = path + ".tmp-XXXXXX";
    // mkostemp replaces the XXXXXX in name's buffer in place, so name holds the created path
    // afterwards.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return ErrnoFail(path, "creating a temporary file beside it", errno);
    out = File();
    out.fd_ = fd;
    out.path_ = name;
    // mkostemp makes the file private; an archive is ordinary client data.
    if (::fchmod(fd, 0644) != 0) return ErrnoFail(name, "setting permissions", errno);
    return Status::Success();
}

Status File::Size(std::uint64_t& size) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return ErrnoFail(path_, "reading the file size", errno);
    size = std::uint64_t(st.st_size);
    return Status::Success();
}

Status File::ReadAt(std::uint64_t offset, void* buffer, std::size_t length, std::string_view step) const {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (length > 0) {
        // pread may return fewer bytes than asked; the loop advances and asks for the rest, and a
        // return of 0 means the file ended before length bytes.
        const ssize_t n = ::pread(fd_, p, length, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoFail(path_, step, errno);
        }
        if (n == 0) return detail::Fail(path_, step, "unexpected end of file");
        p += n;
        offset += std::uint64_t(n);
        length -= std::size_t(n);
    }
    return Status::Success();
}

Status File::WriteAt(std::uint64_t offset, const void* data, std::size_t length, std::string_view step) const {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd_, p, length, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoFail(path_, step, errno);
        }
        // A zero return would make the loop spin forever, so it is reported as a failure.
        if (n == 0) return detail::Fail(path_, step, "the system wrote nothing");
        p += n;
        offset += std::uint64_t(n);
        length -= std::size_t(n);
    }
    return Status::Success();
}

Status File::Sync(std::string_view step) const {
    if (::fsync(fd_) != 0) return ErrnoFail(path_, step, errno);
    return Status::Success();
}

// The result is not checked: this is only a hint, and write errors surface at Sync.
void File::StartWriteback(std::uint64_t offset, std::uint64_t length) const {
    ::sync_file_range(fd_, off_t(offset), off_t(length), SYNC_FILE_RANGE_WRITE);
}

Status File::Truncate(std::uint64_t size, std::string_view step) const {
    if (::ftruncate(fd_, off_t(size)) != 0) return ErrnoFail(path_, step, errno);
    return Status::Success();
}

Status File::CopyModeFrom(const File& other) const {
    struct stat st {};
    if (::fstat(other.fd_, &st) != 0) return ErrnoFail(other.path_, "reading permissions", errno);
    // Only the permission, setuid, setgid and sticky bits are copied; the file type bits of
    // st_mode are masked off.
    if (::fchmod(fd_, st.st_mode & 07777) != 0) return ErrnoFail(path_, "setting permissions", errno);
    return Status::Success();
}

Status File::IsSameFileAs(const File& other, bool& same) const {
    struct stat a {}, b {};
    if (::fstat(fd_, &a) != 0) return ErrnoFail(path_, "identifying the file", errno);
    if (::fstat(other.fd_, &b) != 0) return ErrnoFail(other.path_, "identifying the file", errno);
    // Device and inode together identify a file, so two paths or links to one file compare equal.
    same = a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return Status::Success();
}

Status File::Close(std::string_view step) {
    if (fd_ < 0) return Status::Success();
    const int rc = ::close(fd_);
    // errno is captured right after close, before anything else can change it.
    const int err = errno;
    fd_ = -1;
    // After close, even on EINTR, the descriptor is gone on Linux: never retry.
    if (rc != 0 && err != EINTR) return ErrnoFail(path_, step, err);
    return Status::Success();
}

Status RangeCopier::Copy(const File& from, std::uint64_t fromOffset, const File& to, std::uint64_t toOffset,
                         std::uint64_t length, std::string_view step) {
    // Once forced, the copier stays on the buffered path even if the hook is cleared later,
    // because kernelCopy_ is never set back to true.
    if (gForceFallback.load()) kernelCopy_ = false;
    while (kernelCopy_ && length > 0) {
        // Rebuilt from the tracked offsets on each pass, so a partial copy resumes exactly after
        // the n bytes already moved.
        loff_t in = loff_t(fromOffset);
        loff_t out = loff_t(toOffset);
        // Each call asks for at most 1 GiB, so a 3 GiB range takes at least three calls.
        const ssize_t n = ::copy_file_range(from.fd_, &in, to.fd_, &out,
                                            std::size_t(std::min(length, kKernelCopyChunk)), 0);
        if (n > 0) {
            fromOffset += std::uint64_t(n);
            toOffset += std::uint64_t(n);
            length -= std::uint64_t(n);
            gKernelBytes += std::uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Refused (EXDEV, ENOSYS, EINVAL, EOPNOTSUPP ...) or a zero return, which some
        // file systems give for files they cannot copy. The plain path reports any error
        // that is real, such as a full disk or the end of the source.
        kernelCopy_ = false;
    }
    // The 1 MiB buffer is allocated only when the fallback is first needed, then reused by later
    // calls on this copier.
    if (length > 0 && buffer_.empty()) buffer_.resize(kFallbackBufferSize);
    while (length > 0) {
        // Starts where the kernel path stopped, since the offsets and length were already advanced
        // past the bytes it moved.
        const std::size_t chunk = std::size_t(std::min<std::uint64_t>(length, buffer_.size()));
        if (Status s = from.ReadAt(fromOffset, buffer_.data(), chunk, step); !s) return s;
        if (Status s = to.WriteAt(toOffset, buffer_.data(), chunk, step); !s) return s;
        fromOffset += chunk;
        toOffset += chunk;
        length -= chunk;
        gFallbackBytes += chunk;
    }
    return Status::Success();
}

Status Rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return ErrnoFail(to, "replacing it with " + from, errno);
    return Status::Success();
}

Status SyncParentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Splits off the folder: a.grf gives ".", /a.grf gives "/", and x/y/a.grf gives "x/y".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrnoFail(folder, "opening the folder to flush it", errno);
    const int rc = ::fsync(fd);
    // Taken before close, which could change errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) return ErrnoFail(folder, "flushing the folder", err);
    return Status::Success();
}

// The unlink result is ignored, so a file that cannot be removed stays and nothing is reported.
void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

namespace copy_hooks {
void ForceFallback(bool force) { gForceFallback = force; }
CopyCounters Counters() { return {gKernelBytes.load(), gFallbackBytes.load()}; }
void ResetCounters() {
    gKernelBytes = 0;
    gFallbackBytes = 0;
}
}  // namespace copy_hooks

}  // namespace grf::os
