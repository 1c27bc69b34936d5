/*
 * Builds the comparison key for archive names by lowering ASCII letters and turning forward
 * slashes into backslashes, so Data/A.txt and data\a.txt share one key.
 */
#include "grf/names.h"

namespace grf {

void NameKeyInto(std::string_view name, std::string& key) {
    key.assign(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '/')
            c = '\\';
    }
}

std::string NameKey(std::string_view name) {
    std::string key;
    NameKeyInto(name, key);
    return key;
}

bool NamesMatch(std::string_view a, std::string_view b) {
    // Each character maps to exactly one, so different lengths never match.
    if (a.size() != b.size()) return false;
    return NameKey(a) == NameKey(b);
}

bool IsNameRefusedByServers(std::string_view name) { return name.size() >= kServerNameLimit; }

}  // namespace grf
