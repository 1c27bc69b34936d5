// Paths that patches and configurations give relative to the client folder, as the Windows clients
// they come from understand them: backslashes separate folders, and an existing file or folder is
// found whatever the letter case of its name.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

// The path on this system for `relative` inside `root` (a folder path ending in '/'). Each folder or
// file that already exists under another letter case is taken under its real name; the rest is kept
// as given. Empty and "." parts are dropped. Returns nothing when the path would lead outside `root`:
// an absolute path, a drive letter, a ".." part, or a symbolic link on the way that leads out.
std::optional<std::string> ResolveInside(const std::string& root, std::string_view relative);

// ResolveInside for many paths under one root, as an installation resolves them. Each folder is
// listed once, at the first name not found in it under its own spelling (listing it for every new
// file made installing many new files into one folder quadratic). Names it resolves count as present
// from then on, whether or not they get created, so later paths differing only in case meet the same
// spelling. Changes made to the folders by others while it lives may go unseen.
class ClientFolder {
public:
    explicit ClientFolder(std::string root);
    std::optional<std::string> Resolve(std::string_view relative);

private:
    // The real name of `name` in `folder` (ending in '/') under any letter case; `type` is what lstat
    // says it is (S_IFMT bits), 0 when it does not exist.
    std::string RealName(const std::string& folder, const std::string& name, mode_t& type);

    std::string root_;
    std::string realRoot_;
    // Per listed folder: its names in lower case -> the first real name in byte order.
    std::unordered_map<std::string, std::map<std::string, std::string>> listings_;
};

// The part of ResolveInside that needs no disk: false for an absolute path, a drive letter or a
// ".." part.
bool IsPlainRelativePath(std::string_view relative);

// Creates `folder` and every missing parent. Failures are ignored: the write that follows reports them.
void CreateFolders(const std::string& folder);

}  // namespace platform
