#pragma once

#include <array>
#include <cstdint>

#include "grf/archive.h"
#include "os_file.h"

namespace grf::detail {

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

// The counter field holds the record count + seed + 7; every reader subtracts the same.
inline constexpr std::uint32_t kCounterBias = 7;

// Reads the 46 bytes and checks the signature; the fields are decoded for every version
// (0x300 keeps a 64-bit table offset where the others keep offset and seed).
Status ReadHeader(const os::File& file, std::uint64_t fileSize, HeaderBytes& bytes, Header& header);
Header DecodeHeader(const HeaderBytes& bytes);

// The header this library writes: key 01..0E, seed 0, version 0x200.
HeaderBytes EncodeHeader200(std::uint32_t tableOffset, std::uint32_t recordCount);

}  // namespace grf::detail
