// Paths that patches and configurations give relative to the client folder, as the Windows clients
// they come from understand them: backslashes separate folders, and an existing file or folder is
// found whatever the letter case of its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The path on this system for `relative` inside `root` (a folder path ending in '/'). Each folder or
// file that already exists under another letter case is taken under its real name; the rest is kept
// as given. Empty and "." parts are dropped. Returns nothing when the path would lead outside `root`:
// an absolute path, a drive letter, a ".." part, or a symbolic link on the way that leads out.
std::optional<std::string> ResolveInside(const std::string& root, std::string_view relative);

// The part of ResolveInside that needs no disk: false for an absolute path, a drive letter or a
// ".." part.
bool IsPlainRelativePath(std::string_view relative);

// Creates `folder` and every missing parent. Failures are ignored: the write that follows reports them.
void CreateFolders(const std::string& folder);

}  // namespace platform
