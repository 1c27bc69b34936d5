/*
 * Converts between CP949 and UTF-8 with iconv, working on whole strings. ShowCp949 shows the UTF-8
 * form when the conversion succeeds and escapes the non-ASCII bytes otherwise.
 */
#include "tools/cp949.h"

#include <iconv.h>

#include <cstdio>

namespace {

bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes per input byte, plus four. A result longer than this makes iconv fail, and
    // that is reported like a bad byte.
    out.assign(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    ::iconv_close(cd);
    // An invalid or incomplete sequence leaves rc at -1 or input unconsumed, and either one fails
    // the whole string.
    if (rc == static_cast<std::size_t>(-1) || srcLeft != 0) return false;
    out.resize(out.size() - dstLeft);
    return true;
}

}  // namespace

bool Cp949ToUtf8(std::string_view cp949, std::string& out) { return Convert("UTF-8", "CP949", cp949, out); }

bool Utf8ToCp949(std::string_view utf8, std::string& out) { return Convert("CP949", "UTF-8", utf8, out); }

std::string ShowCp949(std::string_view cp949) {
    std::string utf8;
    if (Cp949ToUtf8(cp949, utf8)) return utf8;
    std::string shown;
    for (char c : cp949) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            shown += c;
        } else {
            // Five bytes hold "\x", two hex digits and the terminator, so byte 0xB0 becomes
            // "\xB0".
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            shown += buf;
        }
    }
    return shown;
}
