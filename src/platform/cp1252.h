// Windows-1252 text: the single-byte code page of every text the launcher stores, logs and shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Widens Windows-1252 bytes to UTF-8. Every byte has a character: the five bytes that Windows-1252
// leaves undefined (81, 8D, 8F, 90, 9D) map to the C1 controls of the same value, as Windows does,
// so that any stored text survives a round trip through UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);

// Narrows UTF-8 to Windows-1252. Returns false when the input is not valid UTF-8 or holds a character
// with no Windows-1252 byte; `badChar` then receives that character (or the offending bytes) so the
// caller can name it, and `out` is left unspecified.
bool Utf8ToCp1252(std::string_view utf8, std::string& out, std::string* badChar = nullptr);

}  // namespace platform
