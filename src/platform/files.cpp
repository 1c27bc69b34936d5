/*
 * Path helpers, whole-file reads and all-or-nothing file writes, built on POSIX calls. A write
 * never changes the target in place. ReplaceAtomically makes a temporary file in the target's
 * folder, named after this process, and a fill callback writes it. The file is then flushed,
 * renamed over the target and its folder synced; any failure removes the temporary file instead.
 * Before each write, temporary files that a dead process left for the same target are removed.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::string Describe(const std::string& step, const std::string& path) {
    return step + " " + path + ": " + std::strerror(errno);
}

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Loops because write may accept fewer bytes than asked. An interrupted call is retried; any other
// error stops with errno still set for Describe.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A temporary name beside `path`, unique to this process so two writers never share it.
std::string TempPathFor(const std::string& path) {
    // For "/a/b/c.ini" in process 1234 this gives "/a/b/MorixTMP-1234-c.ini". Keeping it in the
    // target's folder keeps the later rename within one file system.
    return FolderOf(path) + "MorixTMP-" + std::to_string(::getpid()) + "-" + FileNameOf(path);
}

// Removes the temporary files of `path` (see TempPathFor) whose writer is gone: a process killed
// between creating its temporary file and the rename leaves it behind, and nothing else would remove it.
void RemoveStaleTempsOf(const std::string& path) {
    const std::string folder = FolderOf(path).empty() ? std::string(".") : FolderOf(path);
    const std::string name = FileNameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    constexpr std::string_view kPrefix = "MorixTMP-";
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view rest = entry->d_name;
        if (rest.substr(0, kPrefix.size()) != kPrefix) continue;
        rest.remove_prefix(kPrefix.size());
        const std::size_t dash = rest.find('-');
        // Only names of the form MorixTMP-<pid>-<this file's name> are considered. At most nine
        // pid characters keeps the value built below within a 32-bit pid_t.
        if (dash == 0 || dash == std::string_view::npos || dash > 9 || rest.substr(dash + 1) != name) continue;
        pid_t pid = 0;
        bool digits = true;
        for (const char c : rest.substr(0, dash)) {
            digits = digits && c >= '0' && c <= '9';
            pid = pid * 10 + (c - '0');
        }
        // A writer still running (EPERM: it runs under another user) keeps its file.
        if (!digits || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Makes the rename durable: without it a power cut can forget the new name.
void SyncFolderOf(const std::string& path) {
    std::string folder = FolderOf(path);
    if (folder.empty()) folder = ".";
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Creates the temporary file, lets `fill` write it, flushes and renames it over `path`.
template <typename Fill>
bool ReplaceAtomically(const std::string& path, unsigned mode, std::string* error, Fill fill) {
    RemoveStaleTempsOf(path);
    const std::string temp = TempPathFor(path);
    // O_TRUNC reuses a file left under this process's own name, which the sweep above skips
    // because its pid is ours.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        SetError(error, Describe("cannot create", temp));
        return false;
    }
    ::fchmod(fd, mode);  // the umask must not strip the executable bit of a copied launcher
    // Holds the first failure only, so a later close error does not replace the message of an
    // earlier step.
    std::string failure;
    // A failed fill has already set `failure`, so the flush is skipped and the file goes to the
    // cleanup below.
    if (!fill(fd, failure)) {
    } else if (::fsync(fd) != 0) {
        failure = Describe("cannot flush", temp);
    }
    if (::close(fd) != 0 && failure.empty()) failure = Describe("cannot close", temp);
    // The rename runs only when every earlier step succeeded, so a partly written file never
    // replaces the target.
    if (failure.empty() && ::rename(temp.c_str(), path.c_str()) != 0) {
        failure = Describe("cannot rename over", path);
    }
    if (!failure.empty()) {
        ::unlink(temp.c_str());
        SetError(error, failure);
        return false;
    }
    SyncFolderOf(path);
    return true;
}

}  // namespace

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    for (;;) {
        // readlink adds no terminator and silently truncates. A result that fills the buffer may
        // be cut short, so the buffer doubles and the read repeats. An unreadable link gives an
        // empty string.
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string FolderOf(std::string_view path) {
    const auto pos = path.find_last_of("/\\");
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string FileNameOf(std::string_view path) {
    const auto pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts. A directory, a missing path
    // or an empty path gives false.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error, unsigned mode) {
    return ReplaceAtomically(path, mode, error, [&](int fd, std::string& failure) {
        if (WriteAll(fd, bytes.data(), bytes.size())) return true;
        failure = Describe("cannot write", path);
        return false;
    });
}

bool CopyFileAtomic(const std::string& from, const std::string& to, std::string* error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetError(error, Describe("cannot open", from));
        return false;
    }
    struct stat st {};
    ::fstat(in, &st);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits of the source and
    // drops the file-type bits.
    const bool ok = ReplaceAtomically(to, st.st_mode & 07777, error, [&](int out, std::string& failure) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n == 0) return true;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failure = Describe("cannot read", from);
                return false;
            }
            if (!WriteAll(out, buf, static_cast<std::size_t>(n))) {
                failure = Describe("cannot write", to);
                return false;
            }
        }
    });
    ::close(in);
    return ok;
}

void SyncFileSystemOf(const std::string& path) {
    // syncfs flushes the whole file system holding the path, not just this file. A path that
    // cannot be opened does nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error) {
    // With O_NONBLOCK, opening a FIFO returns at once, so the regular-file check below can refuse
    // it instead of the open waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        SetError(error, Describe("cannot open", path));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError(error, "not a regular file: " + path);
        ::close(fd);
        return false;
    }
    // Cleared only once the file is known to be regular, so an open failure leaves `out`
    // untouched. A read error later leaves it holding what was read so far.
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetError(error, Describe("cannot read", path));
            ::close(fd);
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace platform
