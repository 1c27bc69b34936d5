// The files below a folder, for the tools that pack a folder (patches, archives).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Every regular file below `folder`, sorted, so the same folder always gives the same output.
// False, with `error` set, when the folder cannot be read.
inline bool ListFilesSorted(const std::string& folder, std::vector<std::filesystem::path>& files, std::string& error) {
    std::error_code ec;
    files.clear();
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) files.push_back(it->path());
    }
    if (ec) {
        error = "cannot read " + folder + ": " + ec.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    return true;
}
