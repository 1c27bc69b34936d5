/*
 * Parses INI text into ordered sections, each an ordered list of key and value pairs, and answers
 * typed lookups on them. Section and key names compare without regard to ASCII case, and the first
 * match wins. A file that cannot be read yields an empty IniFile, so every lookup gives its
 * fallback.
 */
#include "platform/ini.h"

#include <limits>

#include "platform/ascii.h"
#include "platform/files.h"

namespace platform {
namespace {

// Every byte up to and including space counts as blank, so tabs and other control characters are
// trimmed too.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

std::string_view Unquote(std::string_view v) {
    // Only a matching pair of quotes at both ends is removed, and nothing inside is unescaped. A
    // value written as "a=b" gives a=b, while "a' is kept whole.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

IniFile IniFile::Open(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) return IniFile{};
    return FromText(text);
}

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Section* current = nullptr;
    while (!text.empty()) {
        // Lines end at CR or LF. A CRLF pair yields an empty line between them, which is skipped
        // like any blank line.
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A ';' starts a comment only at the start of a line; elsewhere it stays part of the key
        // or value.
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // Without a closing ']' the rest of the line is the name, so "[Main" names section
            // Main.
            const std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            current = nullptr;
            for (auto& s : ini.sections_) {
                if (EqualsIgnoringAsciiCase(s.name, name)) current = &s;  // a repeated section adds to the first
            }
            if (!current) current = &ini.sections_.emplace_back(Section{std::string(name), {}});
            continue;
        }
        // Keys that come before the first section header are dropped.
        if (!current) continue;
        const std::size_t eq = line.find('=');
        const std::string_view key = Trim(line.substr(0, eq));
        // A line without '=' becomes a key with an empty value. A repeated key is kept, but
        // lookups find its first entry.
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : Unquote(Trim(line.substr(eq + 1)));
        current->keys.emplace_back(std::string(key), std::string(value));
    }
    return ini;
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
    for (const auto& s : sections_) {
        if (EqualsIgnoringAsciiCase(s.name, section)) return &s;
    }
    return nullptr;
}

const std::string* IniFile::Value(std::string_view section, std::string_view key) const {
    const Section* s = Find(section);
    if (!s) return nullptr;
    for (const auto& [k, v] : s->keys) {
        if (EqualsIgnoringAsciiCase(k, key)) return &v;
    }
    return nullptr;
}

bool IniFile::SectionExists(std::string_view section) const {
    const Section* s = Find(section);
    // A section whose header appears but that holds no keys counts as absent.
    return s && !s->keys.empty();
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const {
    const std::string* v = Value(section, key);
    return v ? *v : fallback;
}

std::optional<std::int32_t> IniFile::ParseInteger(std::string_view v) {
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    bool hex = false;
    // The size check means a bare "0x" is not taken as hex; it then fails as a decimal number at
    // the 'x'.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        hex = true;
        v.remove_prefix(2);
    } else if (!v.empty() && v.front() == '$') {
        hex = true;
        v.remove_prefix(1);
    }
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        const int d = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return std::nullopt;
        n = n * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        // Checked after every digit, so n never nears the uint64 limit. A 33-bit value such as
        // $100000000 is refused.
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    if (hex) {
        // Hexadecimal covers all 32 bits: $FFFFFFFF is -1.
        const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
        // The sign also works in 32 bits: -$10 gives 0xFFFFFFF0, which is -16, and -$80000000
        // gives the int32 minimum.
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(bits)) : bits;
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
    // Decimal is range-checked instead: -2147483648 is accepted, but 2147483648 is refused.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const {
    const std::string* v = Value(section, key);
    if (!v) return fallback;
    return ParseInteger(*v).value_or(fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    // Any non-zero integer is true. Words such as "yes" do not parse, so they give the fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::ReadSectionValues(std::string_view section, std::vector<std::string>& lines) const {
    // Cleared first, so a missing section leaves `lines` empty.
    lines.clear();
    const Section* s = Find(section);
    if (!s) return;
    for (const auto& entry : s->keys) lines.push_back(entry.first + "=" + *Value(section, entry.first));
}

}  // namespace platform
