// Config.vrk: everything that makes one installation of the launcher one server's launcher.
//
// The file is a packed run of little-endian fields after a 23-byte magic: texts (a 32-bit length of
// 0 to 255 and that many Windows-1252 bytes), 32-bit integers, flags and colours, rectangles, and
// blocks (a 32-bit size and that many bytes) for the skin and the banner. The record below holds the
// fields in file order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view ConfigMagic = "DOZIRODEVUZIZEZIVAVi1.3";
inline constexpr std::string_view kConfigFileName = "Config.vrk";
inline constexpr std::size_t kMaxConfigText = 255;
inline constexpr int kStatusTextCount = 12;

struct ConfigRect {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ConfigRect&) const = default;
};

struct ConfigSize {
    std::int32_t w = 0, h = 0;
    bool operator==(const ConfigSize&) const = default;
};

// A colour in the window toolkit's form: red in bits 0-7, green 8-15, blue 16-23; a non-zero top
// byte names a system colour.
using ConfigColor = std::uint32_t;
using ConfigBlock = std::vector<std::uint8_t>;

struct PatcherConfigData {
    std::string StartCaption;
    std::string QuitCaption;
    std::string AboutCaption;
    std::array<std::string, kStatusTextCount> StatusTexts;
    std::int32_t AboutLanguage = 0;
    std::string AboutText;
    std::int32_t BannerKind = 0;
    std::int32_t BannerWidth = 0;
    bool MusicEnabled = false;
    std::string MusicFile;
    bool ClickSoundEnabled = false;
    bool LogEnabled = false;
    ConfigRect BackgroundRect;
    ConfigRect StartRect;
    ConfigRect QuitRect;
    ConfigRect AboutRect;
    ConfigRect StartHoverRect;
    ConfigRect QuitHoverRect;
    ConfigRect AboutHoverRect;
    ConfigSize WindowSize;
    ConfigRect StartBounds;
    ConfigRect QuitBounds;
    ConfigRect AboutBounds;
    ConfigRect ProgressBounds;
    ConfigRect NewsBounds;
    bool ShowStart = false;
    bool ShowQuit = false;
    bool ShowProgress = false;
    bool ShowNews = false;
    ConfigColor ProgressFrameColor = 0;
    ConfigColor ProgressBackColor = 0;
    ConfigColor ProgressForeColor = 0;
    ConfigColor NewsBorderColor = 0;
    std::string ButtonFontName;
    std::int32_t ButtonFontSize = 0;
    ConfigColor ButtonFontColor = 0;
    bool ButtonFontBold = false;
    std::string StatusFontName;
    std::int32_t StatusFontSize = 0;
    ConfigColor StatusFontColor = 0;
    bool StatusFontBold = false;
    std::string NewsUrl;
    std::string RegisterUrl;
    std::string PatchListUrl;
    std::string GameExe;
    std::string GameParams;
    ConfigBlock SkinBitmap;
    ConfigBlock BannerData;  // present only when BannerKind > 0

    bool operator==(const PatcherConfigData&) const = default;
};

// The process-wide configuration, read once at start and only read afterwards. Before a successful
// LoadConfig its texts are empty, its numbers 0 and its flags false.
extern PatcherConfigData PatcherConfig;

// Reads `folder` + "Config.vrk" (the folder ends in a separator) into PatcherConfig. Returns false,
// leaving PatcherConfig unchanged, when the file is missing, unreadable, not a regular file, has a
// wrong magic, or breaks the format (a text length outside 0 to 255, a negative block size, or an end
// before a declared length is satisfied). Logs nothing: it runs before the log is opened.
bool LoadConfig(const std::string& folder);

// Reads one configuration file at `path` into `out` with the rules of LoadConfig. On failure `error`
// says what was wrong and where.
bool ReadConfigFile(const std::string& path, PatcherConfigData& out, std::string* error = nullptr);

// True when `head` (the first bytes of a file) opens with ConfigMagic, compared as LoadConfig does.
bool HasConfigMagic(std::string_view head);
