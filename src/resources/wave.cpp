/*
 * Writes and reads the little-endian RIFF WAVE header. MonoWave lays out the fixed 44-byte header
 * with Put16/Put32; ReadWaveFormat walks the chunks with Get16/Get32, and WaveDurationMs turns its
 * result into milliseconds.
 */
#include "resources/wave.h"

namespace {

void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Reads little-endian; callers must make sure both bytes lie inside `b`.
std::uint16_t Get16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1])
                                                                             << 8);
}

std::uint32_t Get32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(Get16(b, at)) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}

constexpr std::uint16_t kPcm = 1;

}  // namespace

std::string MonoWave(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate) {
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + dataSize);
    out += "RIFF";
    Put32(out, 36 + dataSize);  // everything after this field
    out += "WAVE";
    out += "fmt ";
    Put32(out, 16);
    Put16(out, kPcm);
    Put16(out, 1);
    Put32(out, sampleRate);
    // Byte rate and block align follow from one channel of 2-byte samples.
    Put32(out, sampleRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out += "data";
    Put32(out, dataSize);
    for (std::int16_t s : samples) Put16(out, static_cast<std::uint16_t>(s));
    return out;
}

std::optional<WaveFormat> ReadWaveFormat(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<WaveFormat> format;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(at, 4);
        const std::uint32_t size = Get32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            // The 16 bytes of the PCM "fmt " body must lie within the bytes; a later "fmt " chunk
            // before "data" overwrites an earlier one.
            if (size < 16 || body + 16 > bytes.size() || Get16(bytes, body) != kPcm) return std::nullopt;
            format = WaveFormat{Get16(bytes, body + 2),  Get32(bytes, body + 4),  Get32(bytes, body + 8),
                                Get16(bytes, body + 12), Get16(bytes, body + 14), 0};
        } else if (id == "data") {
            // A "data" chunk before any "fmt " is refused; its declared size is returned without
            // checking that the samples are present.
            if (!format) return std::nullopt;
            format->DataSize = size;
            return format;
        }
        // Chunks are padded to an even length.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::int64_t WaveDurationMs(std::string_view bytes) {
    const auto format = ReadWaveFormat(bytes);
    if (!format || format->ByteRate == 0) return 0;
    const std::int64_t size = format->DataSize, rate = format->ByteRate;
    // Rounds up: 100 data bytes at 44100 bytes per second give (100000 + 44099) / 44100 = 3 ms.
    return (size * 1000 + rate - 1) / rate;
}
