#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace grf {

// Names are CP949 bytes and are never converted. Lookups follow the client and the
// server emulators: ASCII letters compare without regard to case and '/' reads as '\'.
// The folding is byte by byte, as theirs is, so a CP949 trail byte in the ASCII letter
// range folds too: two names the client would confuse are never both kept.

// The form under which two names are the same file.
std::string NameKey(std::string_view name);
// The same into `key`, reusing its memory when many names are folded one after another.
void NameKeyInto(std::string_view name, std::string& key);
bool NamesMatch(std::string_view a, std::string_view b);

// Server emulators refuse names of this many bytes or more.
inline constexpr std::size_t kServerNameLimit = 108;
bool IsNameRefusedByServers(std::string_view name);

}  // namespace grf
