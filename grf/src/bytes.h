/*
 * Shared helpers for the library's sources: little-endian 32- and 64-bit reads and writes, and
 * Fail, which builds every error message in the file: step: cause shape.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grf/status.h"

namespace grf::detail {

// Archives are little-endian whatever the host is.
inline std::uint32_t LoadU32(const std::uint8_t* p) {
    // Bytes 01 02 03 04 load as 0x04030201.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline std::uint64_t LoadU64(const std::uint8_t* p) {
    // The low 32-bit word comes first.
    return std::uint64_t(LoadU32(p)) | std::uint64_t(LoadU32(p + 4)) << 32;
}

inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

inline void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    StoreU32(b, v);
    out.insert(out.end(), b, b + 4);
}

// Every failure message has the same shape: file, step, cause.
inline Status Fail(std::string_view file, std::string_view step, std::string_view cause) {
    std::string message;
    // The extra four bytes are the two ": " separators.
    message.reserve(file.size() + step.size() + cause.size() + 4);
    message.append(file).append(": ").append(step).append(": ").append(cause);
    return Status::Failure(std::move(message));
}

}  // namespace grf::detail
