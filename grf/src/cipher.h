#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace grf::detail {

inline constexpr std::size_t kCipherBlockSize = 8;

// DES cut down to one round with every subkey zero, as the archive format uses it. It is
// its own inverse, so the same call enciphers and deciphers.
void CipherBlock(std::uint8_t* block);

// Blocks 20 and up of a "mixed" entry are enciphered when their index is a multiple of
// this number, which grows with the digit count of the entry's compressed length.
std::uint32_t MixedCycle(std::uint32_t compressedLength);

// Undoes an entry's encryption block by block, so data can be decoded as it streams in.
class EntryDecoder {
public:
    EntryDecoder(std::uint8_t flags, std::uint32_t compressedLength, std::uint32_t alignedLength);

    bool Encrypted() const { return mode_ != Mode::Plain; }
    // data holds size bytes starting at block firstBlock of the stored data; a trailing
    // partial block is left as it is (the format enciphers whole blocks only).
    void Decode(std::uint8_t* data, std::size_t size, std::uint64_t firstBlock) const;

private:
    enum class Mode { Plain, Head, Mixed };
    Mode mode_ = Mode::Plain;
    std::uint64_t blockCount_ = 0;
    std::uint32_t cycle_ = 1;
};

// Deciphers a name of a 0x102/0x103 table (the cipher over nibble-swapped bytes) and
// returns it up to its terminating zero.
std::string DecodeOldName(const std::uint8_t* data, std::size_t size);

}  // namespace grf::detail
