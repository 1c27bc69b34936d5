#pragma once

// The library's only door to the operating system (POSIX, Linux). Porting the library
// means rewriting this file and os_file.cpp. Every failure names the file and the step
// given by the caller.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grf/status.h"

namespace grf::os {

enum class Access { Read, ReadWrite };

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing regular file.
    static Status Open(const std::string& path, Access access, File& out);
    // Creates path for writing after removing whatever is there (a leftover of a killed
    // run, maybe read-only or a link): the new file is always ours.
    static Status CreateFresh(const std::string& path, File& out);
    // Creates a uniquely named file beside path, so that a rename onto path stays on one
    // file system. out.Path() is the new name.
    static Status CreateBeside(const std::string& path, File& out);

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    Status Size(std::uint64_t& size) const;
    // Reads exactly length bytes; running into the end of the file is a failure.
    Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length, std::string_view step) const;
    Status WriteAt(std::uint64_t offset, const void* data, std::size_t length, std::string_view step) const;
    Status Sync(std::string_view step) const;
    // Asks the system to start writing this range to disk now, without waiting for it, so that the
    // disk works while the caller goes on copying and the final Sync has little left to do. Only a
    // hint: Sync still decides whether the data is safe, and reports any error.
    void StartWriteback(std::uint64_t offset, std::uint64_t length) const;
    Status Truncate(std::uint64_t size, std::string_view step) const;
    Status CopyModeFrom(const File& other) const;
    Status IsSameFileAs(const File& other, bool& same) const;
    // Reports the errors a close can reveal (delayed write errors on some file systems).
    Status Close(std::string_view step);

private:
    friend class RangeCopier;
    int fd_ = -1;
    std::string path_;
};

// Copies byte ranges between files with copy_file_range, which lets the kernel (or the
// file system) move the data without it passing through this process. Where that call
// is refused, it falls back for good to reads and writes through one fixed buffer.
class RangeCopier {
public:
    Status Copy(const File& from, std::uint64_t fromOffset, const File& to, std::uint64_t toOffset,
                std::uint64_t length, std::string_view step);

private:
    bool kernelCopy_ = true;
    std::vector<std::uint8_t> buffer_;
};

Status Rename(const std::string& from, const std::string& to);
// Makes a rename or creation in the folder holding path durable.
Status SyncParentFolder(const std::string& path);
// Best effort: used only to clean up after a failure that is already being reported.
void RemoveFile(const std::string& path);

// Lets tests drive RangeCopier down its fallback path and see which path ran.
struct CopyCounters {
    std::uint64_t kernelBytes = 0;
    std::uint64_t fallbackBytes = 0;
};
namespace copy_hooks {
void ForceFallback(bool force);
CopyCounters Counters();
void ResetCounters();
}  // namespace copy_hooks

}  // namespace grf::os
