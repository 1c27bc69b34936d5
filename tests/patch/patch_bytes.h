// Patch files assembled byte by byte, independently of our writer; any length may be set to a value
// the format forbids.
#pragma once

#include <cstdint>
#include <string>

class PatchBytes {
public:
    explicit PatchBytes(std::int32_t count) { Int(count); }

    PatchBytes& Entry(const std::string& name, const std::string& target, const std::string& data) {
        return Text(name).Text(target).Int(static_cast<std::int32_t>(data.size())).Raw(data);
    }
    PatchBytes& Text(const std::string& s) { return Int(static_cast<std::int32_t>(s.size())).Raw(s); }
    PatchBytes& Int(std::int32_t v) {
        for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
        return *this;
    }
    PatchBytes& Raw(const std::string& s) {
        bytes_ += s;
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_ = "DEZADAROZIDODEVODIVI";
};
