#include "platform/client_path.h"

#include "platform/ascii.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace platform {
namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The real name of `name` in `folder` when it exists there under another letter case. With several
// candidates the first in byte order wins, so the choice does not depend on the directory's order.
std::string RealName(const std::string& folder, const std::string& name) {
    if (Exists(folder + name)) return name;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return name;
    std::string best;
    while (const dirent* e = ::readdir(dir)) {
        const std::string candidate = e->d_name;
        if (EqualsIgnoringAsciiCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
    }
    ::closedir(dir);
    return best.empty() ? name : best;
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

std::optional<std::string> ResolveInside(const std::string& root, std::string_view relative) {
    const auto split = SplitRelative(relative);
    if (!split) return std::nullopt;
    const std::vector<std::string>& parts = *split;

    const std::string realRoot = RealPath(root);
    if (realRoot.empty()) return std::nullopt;
    std::string path = root;
    std::string deepestExisting = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        path += RealName(path, parts[i]);
        if (Exists(path)) deepestExisting = path;
        if (i + 1 < parts.size()) path += '/';
    }
    // Everything that exists on the way, links followed, must still lie in the client folder.
    if (!Within(realRoot, RealPath(deepestExisting))) return std::nullopt;
    return path;
}

void CreateFolders(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
}

}  // namespace platform
