// Reading INI text, with the rules the launcher's patch list and registry have always been read by:
//   - a section exists when it holds at least one key;
//   - section and key names match without regard to ASCII letter case; the first section of a name
//     and the first key of a name win;
//   - blanks (every character of code 0 to 32) around keys and values are dropped, and a value
//     enclosed in matching single or double quotes loses them;
//   - lines without "=" inside a section are keys with an empty value; lines starting with ";" and
//     text outside any section are ignored; a UTF-8 byte-order mark at the start is skipped;
//   - a missing or unreadable file reads as a file without sections.
// There is no limit on the number of keys or the length of a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    static IniFile Open(const std::string& path);
    static IniFile FromText(std::string_view text);

    bool SectionExists(std::string_view section) const;
    // The value, or `fallback` when the key is missing.
    std::string ReadString(std::string_view section, std::string_view key, const std::string& fallback) const;
    // Decimal with an optional sign; hexadecimal after "$", or after "0x"/"0X" when the value is longer
    // than 2 characters. `fallback` when the key is missing or the value is not a 32-bit number.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;
    // ReadInteger(section, key, fallback ? 1 : 0) != 0.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    // One line key + "=" + value per key of the section, in file order (a repeated key repeats the
    // first one's value). Replaces what `lines` held.
    void ReadSectionValues(std::string_view section, std::vector<std::string>& lines) const;

    // The integer rule of ReadInteger on a text that is already a bare value.
    static std::optional<std::int32_t> ParseInteger(std::string_view value);

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    const Section* Find(std::string_view section) const;
    const std::string* Value(std::string_view section, std::string_view key) const;

    std::vector<Section> sections_;
};

}  // namespace platform
