#include "platform/client_path.h"

#include "platform/ascii.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace platform {
namespace {

// What lstat says `path` is (its S_IFMT bits), or 0 when there is nothing at `path`.
mode_t TypeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool Within(const std::string& realRoot, const std::string& realPath) {
    return realPath == realRoot || realPath.rfind(realRoot + "/", 0) == 0;
}

// The non-empty parts of `relative` other than ".", or nothing when it is not a plain relative path.
std::optional<std::vector<std::string>> SplitRelative(std::string_view relative) {
    if (!relative.empty() && (relative.front() == '\\' || relative.front() == '/')) return std::nullopt;
    if (relative.size() >= 2 && relative[1] == ':') return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = relative.size();
        std::string part(relative.substr(start, end - start));
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool IsPlainRelativePath(std::string_view relative) { return SplitRelative(relative).has_value(); }

ClientFolder::ClientFolder(std::string root) : root_(std::move(root)), realRoot_(RealPath(root_)) {}

// With several candidates the first in byte order wins, so the choice does not depend on the
// directory's order.
std::string ClientFolder::RealName(const std::string& folder, const std::string& name, mode_t& type) {
    type = TypeOf(folder + name);
    if (type != 0) return name;
    auto listing = listings_.find(folder);
    if (listing == listings_.end()) {
        listing = listings_.emplace(folder, std::map<std::string, std::string>{}).first;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string candidate = e->d_name;
                auto [it, added] = listing->second.emplace(AsciiLowered(candidate), candidate);
                if (!added && candidate < it->second) it->second = candidate;
            }
            ::closedir(dir);
        }
    }
    const std::string& real = listing->second.emplace(AsciiLowered(name), name).first->second;
    if (real != name) type = TypeOf(folder + real);
    return real;
}

std::optional<std::string> ClientFolder::Resolve(std::string_view relative) {
    const auto split = SplitRelative(relative);
    if (!split) return std::nullopt;
    const std::vector<std::string>& parts = *split;

    if (realRoot_.empty()) realRoot_ = RealPath(root_);
    if (realRoot_.empty()) return std::nullopt;
    std::string path = root_;
    std::string deepestExisting = root_;
    bool throughLink = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        mode_t type = 0;
        path += RealName(path, parts[i], type);
        if (type != 0) {
            deepestExisting = path;
            throughLink = throughLink || S_ISLNK(type);
        }
        if (i + 1 < parts.size()) path += '/';
    }
    // Everything that exists on the way, links followed, must still lie in the client folder. With
    // no symbolic link on the way it does by construction, as no part is "..": only links are followed.
    if (throughLink && !Within(realRoot_, RealPath(deepestExisting))) return std::nullopt;
    return path;
}

std::optional<std::string> ResolveInside(const std::string& root, std::string_view relative) {
    return ClientFolder(root).Resolve(relative);
}

void CreateFolders(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
}

}  // namespace platform
