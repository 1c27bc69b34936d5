// Archive names are CP949 (Korean) bytes; terminals and Linux file names are UTF-8. The admin tool
// converts between them for display and for files on disk, through the C library's converter.
#pragma once

#include <string>
#include <string_view>

// False when the bytes are not valid in the source code page; `out` is then unspecified.
bool Cp949ToUtf8(std::string_view cp949, std::string& out);
bool Utf8ToCp949(std::string_view utf8, std::string& out);

// For display: the UTF-8 form, or the bytes with every non-ASCII byte written as \xNN.
std::string ShowCp949(std::string_view cp949);
