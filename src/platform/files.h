// Files and paths, as the launcher needs them. Paths are byte strings; no code page is applied.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Full path of the running executable (from /proc/self/exe).
std::string ExecutablePath();

// The folder part of `path`, separator included ("/a/b/c" gives "/a/b/"); empty when there is none.
std::string FolderOf(std::string_view path);

// The part after the last separator ('/' or '\\').
std::string FileNameOf(std::string_view path);

bool FileExists(const std::string& path);
bool DeleteFile(const std::string& path);

// Writes `bytes` to a temporary file beside `path`, flushes it and renames it over `path`, so readers
// see the old file or the new one, never a part. `mode` sets the permission bits of the new file.
// On failure nothing at `path` has changed and `error` says which step failed.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                     unsigned mode = 0644);

// Copies `from` over `to` in the same way (temporary file beside `to`, flush, rename), keeping the
// permission bits of `from` (so an executable stays executable).
bool CopyFileAtomic(const std::string& from, const std::string& to, std::string* error = nullptr);

// Flushes everything written to the file system that holds `path` to the disk.
void SyncFileSystemOf(const std::string& path);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

}  // namespace platform
