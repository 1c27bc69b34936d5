/*
 * Deciphers the archive format's data and old-style names. CipherBlock is built from Permute and
 * RoundFunction over the standard's tables. EntryDecoder fixes a mode from an entry's flags, and a
 * cycle from MixedCycle, when it is constructed. Decode then maps each absolute block number to
 * its treatment (enciphered, shuffled or plain), so any run of whole blocks can be decoded on its
 * own as data streams in. DecodeOldName reuses CipherBlock on nibble-swapped name bytes.
 */
#include "cipher.h"

#include <array>

namespace grf::detail {
namespace {

// Tables of the DES standard (FIPS 46-3). Bit 1 is the most significant bit of the first
// byte, as the standard numbers them.
constexpr std::array<std::uint8_t, 64> kInitialPermutation = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::array<std::uint8_t, 64> kFinalPermutation = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr std::array<std::uint8_t, 48> kExpansion = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr std::array<std::uint8_t, 32> kPermutation = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Each box: four rows of sixteen, row chosen by the outer bits of the 6-bit input.
constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Picks bits of `in` (inBits wide, bit 1 the most significant) in the order of `table`.
template <std::size_t N>
std::uint64_t Permute(std::uint64_t in, unsigned inBits, const std::array<std::uint8_t, N>& table) {
    std::uint64_t out = 0;
    // Each step shifts out left and appends input bit `bit`, counted from the top of the
    // inBits-wide input. Entry 1 therefore picks the most significant bit and entry inBits the
    // least.
    for (std::uint8_t bit : table) out = (out << 1) | ((in >> (inBits - bit)) & 1);
    return out;
}

std::uint32_t RoundFunction(std::uint32_t right) {
    const std::uint64_t expanded = Permute(right, 32, kExpansion);
    std::uint32_t substituted = 0;
    for (unsigned box = 0; box < 8; ++box) {
        // Box 0 takes the top six of the 48 expanded bits (shift 42), and box 7 takes the lowest
        // six.
        const unsigned six = unsigned(expanded >> (42 - 6 * box)) & 0x3F;
        // The row comes from the group's first and last bits and the column from the middle four:
        // 0b100001 gives row 3, column 0.
        const unsigned row = ((six >> 4) & 0x2) | (six & 0x1);
        const unsigned column = (six >> 1) & 0xF;
        substituted = (substituted << 4) | kSBoxes[box][row * 16 + column];
    }
    return std::uint32_t(Permute(substituted, 32, kPermutation));
}

// The format's byte substitution for shuffled blocks: a set of swapped pairs, so it is
// its own inverse.
std::uint8_t SubstituteLastByte(std::uint8_t v) {
    static constexpr std::uint8_t kPairs[][2] = {{0x00, 0x2B}, {0x01, 0x68}, {0x48, 0x77}, {0x60, 0xFF},
                                                 {0x6C, 0x80}, {0xB9, 0xC0}, {0xEB, 0xFE}};
    for (const auto& pair : kPairs) {
        if (v == pair[0]) return pair[1];
        if (v == pair[1]) return pair[0];
    }
    return v;
}

void UnshuffleBlock(std::uint8_t* b) {
    const std::uint8_t in[8] = {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]};
    // Bytes are read from the copy in, because writing b in place would overwrite bytes still to
    // be read.
    b[0] = in[3];
    b[1] = in[4];
    b[2] = in[6];
    b[3] = in[0];
    b[4] = in[1];
    b[5] = in[2];
    b[6] = in[5];
    b[7] = SubstituteLastByte(in[7]);
}

// Both cipher modes encipher the first 20 blocks whole.
constexpr std::uint64_t kHeadBlocks = 20;
// Among a mixed entry's plain blocks, those whose plain index is a nonzero multiple of this are
// unshuffled: 7, 14, 21 and so on, never 0.
constexpr std::uint64_t kShuffleEvery = 7;

}  // namespace

void CipherBlock(std::uint8_t* block) {
    std::uint64_t value = 0;
    // Loading big-endian makes the tables' bit 1 the top bit of block[0].
    for (int i = 0; i < 8; ++i) value = (value << 8) | block[i];
    value = Permute(value, 64, kInitialPermutation);
    auto left = std::uint32_t(value >> 32);
    const auto right = std::uint32_t(value);
    // The single round: left takes F(right), and the halves are recombined without a swap. A
    // second pass restores the block, since the final permutation undoes the initial one and
    // XORing F(right) twice cancels.
    left ^= RoundFunction(right);
    value = Permute((std::uint64_t(left) << 32) | right, 64, kFinalPermutation);
    for (int i = 7; i >= 0; --i) {
        block[i] = std::uint8_t(value);
        value >>= 8;
    }
}

// Digits are counted by division. For example, 12345 has five digits and gives 14, 123 gives 4,
// 1234567 gives 22, and anything below 100 gives 1.
std::uint32_t MixedCycle(std::uint32_t compressedLength) {
    std::uint32_t digits = 1;
    for (std::uint32_t v = compressedLength; v >= 10; v /= 10) ++digits;
    if (digits <= 2) return 1;
    if (digits <= 4) return digits + 1;
    if (digits <= 6) return digits + 9;
    return digits + 15;
}

EntryDecoder::EntryDecoder(std::uint8_t flags, std::uint32_t compressedLength, std::uint32_t alignedLength)
    : blockCount_(alignedLength / kCipherBlockSize), cycle_(MixedCycle(compressedLength)) {
    // Mixed is tested first, so flags holding both bits decode as mixed. With neither bit set the
    // mode stays Plain and Decode does nothing.
    if (flags & 0x02)
        mode_ = Mode::Mixed;
    else if (flags & 0x04)
        mode_ = Mode::Head;
}

void EntryDecoder::Decode(std::uint8_t* data, std::size_t size, std::uint64_t firstBlock) const {
    if (mode_ == Mode::Plain) return;
    const std::uint64_t blocks = size / kCipherBlockSize;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::uint64_t k = firstBlock + i;
        // Blocks at or past alignedLength / 8 stay as they are. Every later block in this call has
        // a higher number, so returning is enough.
        if (k >= blockCount_) return;
        std::uint8_t* block = data + i * kCipherBlockSize;
        if (k < kHeadBlocks) {
            CipherBlock(block);
            continue;
        }
        // In Head mode every block from 20 onward is plain.
        if (mode_ == Mode::Head) return;
        // With a cycle of 1 every block is enciphered, which happens for compressed lengths below
        // 100.
        if (k % cycle_ == 0) {
            CipherBlock(block);
            continue;
        }
        // Plain blocks are numbered from 0 in order; computing the number from k (rather
        // than counting) lets decoding start at any block.
        const std::uint64_t enciphered = (k - 1) / cycle_ - (kHeadBlocks - 1) / cycle_;
        // enciphered counts the multiples of cycle_ from 20 to k - 1. With cycle_ 3 and k 25 it is
        // 8 - 6 = 2 (blocks 21 and 24), so plainIndex is 5 - 2 = 3. The plain blocks 20, 22, 23
        // and 25 are indexes 0 to 3.
        const std::uint64_t plainIndex = (k - kHeadBlocks) - enciphered;
        if (plainIndex != 0 && plainIndex % kShuffleEvery == 0) UnshuffleBlock(block);
    }
}

std::string DecodeOldName(const std::uint8_t* data, std::size_t size) {
    std::string buffer(reinterpret_cast<const char*>(data), size);
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
    // Swaps each byte's nibbles, so 0x4A becomes 0xA4.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t((bytes[i] << 4) | (bytes[i] >> 4));
    // Only whole eight-byte blocks are deciphered; a trailing partial block keeps just the nibble
    // swap.
    for (std::size_t i = 0; i + kCipherBlockSize <= size; i += kCipherBlockSize) CipherBlock(bytes + i);
    // With no zero byte, the whole deciphered buffer is returned.
    const std::size_t end = buffer.find('\0');
    if (end != std::string::npos) buffer.resize(end);
    return buffer;
}

}  // namespace grf::detail
