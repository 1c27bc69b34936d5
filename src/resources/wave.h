// WAVE files of 16-bit PCM samples: the launcher's click is written in this form at build time, and
// the sound code reads the length of a click back from its header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct WaveFormat {
    std::uint16_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint32_t ByteRate = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint32_t DataSize = 0;  // as declared; may exceed what the file holds when it is cut short
};

// A complete RIFF WAVE file: a 44-byte header ("fmt " chunk of 16 bytes, PCM) and the samples, one
// channel, little-endian.
std::string MonoWave(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate);

// The format and data size of a PCM WAVE file. Chunks other than "fmt " and "data" are skipped. Returns
// nothing when the bytes are not a PCM WAVE file or end before its "data" chunk starts.
std::optional<WaveFormat> ReadWaveFormat(std::string_view bytes);

// How long the sound plays, in milliseconds, rounded up; 0 when the bytes are not a PCM WAVE file.
std::int64_t WaveDurationMs(std::string_view bytes);
