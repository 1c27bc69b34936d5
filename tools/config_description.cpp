/*
 * Converts between PatcherConfigData and a commented TOML description, in both directions through
 * VisitConfigFields with a visitor. PrintVisitor appends one TOML line per field with grouping
 * comments, converting Windows-1252 text to UTF-8. ParseVisitor looks up each field in the parsed
 * table, converts and checks it, records which keys it read, and loads image files relative to the
 * description's folder. ParseDescription then rejects unread keys and a banner without a kind, and
 * adds warnings when an image's first bytes do not match its kind.
 */
#include "tools/config_description.h"

#include <toml++/toml.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "config/config_fields.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// One comment per status text, printed above the entry with the same index; the order must match
// the order in which the visitor passes the status texts.
constexpr const char* kStatusComments[kStatusTextCount] = {
    "the game cannot be started: text of the error box, followed by GameExe",
    "pending patches were checked; the news page is loading",
    "the news page has loaded; the patch list is about to be fetched",
    "the patch list download has started",
    "the patch list has been downloaded",
    "the list names patches to fetch",
    "there is nothing to fetch; the update ends",
    "installation begins; during extraction followed by \" (n/total - entry name) ...\"",
    "installation has finished",
    "a patch is downloading; followed by \" name ... (got/totalKo - speed Ko/s)\"",
    "an archive is merged into a client archive; followed by \" source > target ...\"",
    "a client archive is repacked; followed by \" archive ...\"",
};

// Comments printed above a field; a leading "\n" opens a new group with a blank line.
const std::map<std::string, const char*>& FieldComments() {
    // Built once. Keys are field names looked up by PrintVisitor::Key, and each "\n" inside a text
    // starts a further comment line.
    static const std::map<std::string, const char*> comments = {
        {"StartCaption", "Captions of the three buttons, centred on each button."},
        {"AboutLanguage", "\nAbout box: 0 French, 1 English (its buttons and credits), and the server's own text."},
        {"BannerKind", "\nBanner above the skin: 0 none, 1 Flash movie, 2 or 3 JPEG image, 4 PNG image."},
        {"BannerWidth", "Width in pixels of a Flash banner (kind 1 only)."},
        {"MusicEnabled", "\nBackground music (a file beside the launcher), the click sound, and the update log."},
        {"BackgroundRect",
         "\nRectangles { left, top, width, height } cut out of the skin: the background and the button\n"
         "images, normal and under the pointer. A width or height below 1 means no image."},
        {"WindowSize", "\nSize of the skin area of the window."},
        {"StartBounds", "Places on the skin area of the buttons, the progress bar and the news page."},
        {"ShowStart", "\nWhat is shown: the start button appears when the update ends, unless the server forbids play."},
        {"ProgressFrameColor", "\nColours as \"#RRGGBB\" (an integer gives the toolkit's raw value, e.g. a system colour)."},
        {"ButtonFontName", "\nFonts of the button captions and of the status line; sizes in points."},
        {"NewsUrl", "\nAddresses: the news page shown in the window, the register page opened in the browser,\n"
                    "and the patch list."},
        {"GameExe", "\nThe game, relative to the launcher's folder, and its command-line parameters."},
        {"SkinBitmap", "\nThe skin, a BMP image; relative paths are taken from this file's folder."},
        {"BannerData", "The banner file, present when BannerKind is above 0."},
    };
    return comments;
}

// A TOML basic string holding `utf8`; control characters are escaped so the text reads back exactly.
std::string Quote(const std::string& utf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char buf[8];
        // Quotes and backslashes get a backslash in front.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            // U+0080..U+009F: invisible C1 controls, written as escapes.
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned char>(utf8[i + 1]));
            // The escape uses the continuation byte, because for U+0080..U+009F the code point
            // equals that byte.
            out += buf;
            // Skips the continuation byte that the escape has already written.
            ++i;
        } else {
            // Every other byte, including the bytes of multi-byte UTF-8 characters, is copied as
            // it is.
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string ColorText(ConfigColor c) {
    char buf[16];
    // A non-zero top byte cannot be written as #RRGGBB, so the raw value is printed as a TOML hex
    // integer, which ParseVisitor::Color reads back as it is.
    if (c >> 24) {
        std::snprintf(buf, sizeof buf, "0x%08X", c);
    } else {
        // Red is the low byte: 0x00FF8000 prints as "#0080FF".
        std::snprintf(buf, sizeof buf, "\"#%02X%02X%02X\"", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }
    return buf;
}

std::string RectText(const ConfigRect& r) {
    return "{ left = " + std::to_string(r.x) + ", top = " + std::to_string(r.y) + ", width = " +
           std::to_string(r.w) + ", height = " + std::to_string(r.h) + " }";
}

struct PrintVisitor {
    const DescriptionImages& images;
    std::string out;

    // Writes the field's comment lines, if it has any, then "name = value". A leading "\n" in the
    // comment becomes an empty line before it.
    void Key(const char* name, const std::string& value) {
        const auto& comments = FieldComments();
        if (auto it = comments.find(name); it != comments.end()) {
            std::string text = it->second;
            if (!text.empty() && text[0] == '\n') {
                out += '\n';
                text.erase(0, 1);
            }
            std::size_t start = 0;
            // Each piece ending in "\n" becomes its own "# " line; the piece after the last
            // newline is written after the loop.
            for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
                out += "# " + text.substr(start, nl - start) + "\n";
            }
            out += "# " + text.substr(start) + "\n";
        }
        out += std::string(name) + " = " + value + "\n";
    }
    bool Text(const char* n, const std::string& v) {
        // The stored text is Windows-1252, converted to UTF-8 before quoting. Every print method
        // returns true, so the visit never stops early.
        Key(n, Quote(platform::Cp1252ToUtf8(v)));
        return true;
    }
    bool StatusText(int i, const std::string& v) {
        // Index 0 opens the array and index kStatusTextCount - 1 closes it, so this relies on the
        // indices being visited in order.
        if (i == 0) out += "\n# Status line messages, shown as they stand (a \"%\" is an ordinary character).\nStatusTexts = [\n";
        out += "    # " + std::to_string(i) + ": " + kStatusComments[i] + "\n";
        out += "    " + Quote(platform::Cp1252ToUtf8(v)) + ",\n";
        if (i == kStatusTextCount - 1) out += "]\n";
        return true;
    }
    bool Int(const char* n, std::int32_t v) {
        Key(n, std::to_string(v));
        return true;
    }
    bool Flag(const char* n, bool v) {
        Key(n, v ? "true" : "false");
        return true;
    }
    bool Color(const char* n, ConfigColor v) {
        Key(n, ColorText(v));
        return true;
    }
    bool Rect(const char* n, const ConfigRect& r) {
        Key(n, RectText(r));
        return true;
    }
    bool Size(const char* n, const ConfigSize& s) {
        Key(n, "{ width = " + std::to_string(s.w) + ", height = " + std::to_string(s.h) + " }");
        return true;
    }
    bool Block(const char* n, const ConfigBlock& b) {
        // A block is taken for the skin by its field name; any other block is printed as the
        // banner.
        const bool skin = std::string(n) == "SkinBitmap";
        // An empty skin prints as "", which ParseVisitor::Block reads back as no image.
        if (b.empty() && skin) {
            Key(n, "\"\"");
            return true;
        }
        Key(n, Quote(skin ? images.skin : images.banner));
        if (!images.extracted) {
            // Without extraction, a comment gives the block's size, because the printed path names
            // a file that was not written.
            out += "# " + std::to_string(b.size()) + " bytes, not extracted: use --extract DIR to write the file\n";
        }
        return true;
    }
};

// Reads each field from the TOML table, converting and checking as it goes.
struct ParseVisitor {
    const toml::table& table;
    fs::path folder;
    std::string& error;
    std::vector<std::string>& warnings;
    // Every name looked up, whether found or not; ParseDescription uses it to reject keys that no
    // field reads.
    std::set<std::string> seen;

    bool Fail(const std::string& field, const std::string& why) {
        error = field + ": " + why;
        return false;
    }
    // Records the name even when the key is missing; a missing key sets the error and returns
    // null.
    const toml::node* Get(const char* name) {
        seen.insert(name);
        const toml::node* node = table.get(name);
        if (!node) error = std::string(name) + ": missing";
        return node;
    }
    bool Convert(const std::string& field, const std::string& utf8, std::string& out) {
        std::string bad;
        if (!platform::Utf8ToCp1252(utf8, out, &bad)) {
            return Fail(field, "the character \"" + bad + "\" has no Windows-1252 byte");
        }
        // The length is counted after conversion, in Windows-1252 bytes: é is one byte there but
        // two in UTF-8.
        if (out.size() > kMaxConfigText) {
            return Fail(field, "the text is " + std::to_string(out.size()) + " bytes long in Windows-1252; at most 255 fit");
        }
        // The check runs on the converted text.
        if (out.find('\0') != std::string::npos) return Fail(field, "a zero character would end the text there");
        return true;
    }
    bool TextNode(const std::string& field, const toml::node* node, std::string& v) {
        if (!node->is_string()) return Fail(field, "expected a text in double quotes");
        return Convert(field, **node->as_string(), v);
    }
    bool Text(const char* n, std::string& v) {
        const toml::node* node = Get(n);
        return node && TextNode(n, node, v);
    }
    bool StatusText(int i, std::string& v) {
        // Each index looks up the whole array again and checks its size again, so an array of the
        // wrong size fails at index 0.
        const toml::node* node = Get("StatusTexts");
        if (!node) return false;
        const toml::array* arr = node->as_array();
        if (!arr || arr->size() != kStatusTextCount) return Fail("StatusTexts", "expected a list of exactly 12 texts");
        // get(i) stays in range because the size was just checked; the field name in any error
        // points to the element.
        return TextNode("StatusTexts[" + std::to_string(i) + "]", arr->get(static_cast<std::size_t>(i)), v);
    }
    bool IntNode(const std::string& field, const toml::node* node, std::int32_t& v) {
        // Also handles a null node, which Fields passes when a key is missing from its table.
        if (!node || !node->is_integer()) return Fail(field, "expected a whole number");
        const std::int64_t x = **node->as_integer();
        // toml++ integers are 64-bit, so the range is checked before narrowing.
        if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max()) {
            return Fail(field, "out of the 32-bit range");
        }
        v = static_cast<std::int32_t>(x);
        return true;
    }
    bool Int(const char* n, std::int32_t& v) {
        const toml::node* node = Get(n);
        return node && IntNode(n, node, v);
    }
    bool Flag(const char* n, bool& v) {
        const toml::node* node = Get(n);
        if (!node) return false;
        if (!node->is_boolean()) return Fail(n, "expected true or false");
        v = **node->as_boolean();
        return true;
    }
    bool Color(const char* n, ConfigColor& v) {
        const toml::node* node = Get(n);
        if (!node) return false;
        // An integer is taken as a raw value from 0 to 0xFFFFFFFF, matching what ColorText prints
        // for a non-zero top byte.
        if (node->is_integer()) {
            const std::int64_t x = **node->as_integer();
            if (x < 0 || x > 0xFFFFFFFF) return Fail(n, "a raw colour value must fit in 32 bits");
            v = static_cast<ConfigColor>(x);
            return true;
        }
        // A value that is neither an integer nor a string becomes empty and fails the size check.
        const std::string s = node->is_string() ? **node->as_string() : std::string();
        unsigned r = 0, g = 0, b = 0;
        int used = 0;
        // %n records how many characters were consumed; together with the size check this requires
        // exactly "#" followed by three hex pairs.
        if (s.size() != 7 || std::sscanf(s.c_str(), "#%2x%2x%2x%n", &r, &g, &b, &used) != 3 || used != 7) {
            return Fail(n, "expected a colour as \"#RRGGBB\"");
        }
        // Red goes to the low byte: "#0080FF" is stored as 0xFF8000, the reverse of ColorText.
        v = r | g << 8 | b << 16;
        return true;
    }
    bool Fields(const char* n, std::initializer_list<std::pair<const char*, std::int32_t*>> parts) {
        const toml::node* node = Get(n);
        if (!node) return false;
        const toml::table* t = node->as_table();
        // A table with the wrong number of keys fails here. One with the right count but a wrong
        // key name fails in IntNode below, because get() returns null.
        if (!t || t->size() != parts.size()) {
            std::string keys;
            for (const auto& p : parts) keys += std::string(keys.empty() ? "" : ", ") + p.first;
            return Fail(n, "expected { " + keys + " }");
        }
        for (const auto& [key, dst] : parts) {
            // Errors name the part, for example "WindowSize.width".
            if (!IntNode(std::string(n) + "." + key, t->get(key), *dst)) return false;
        }
        return true;
    }
    bool Rect(const char* n, ConfigRect& r) {
        return Fields(n, {{"left", &r.x}, {"top", &r.y}, {"width", &r.w}, {"height", &r.h}});
    }
    bool Size(const char* n, ConfigSize& s) { return Fields(n, {{"width", &s.w}, {"height", &s.h}}); }
    bool Block(const char* n, ConfigBlock& b) {
        const toml::node* node = Get(n);
        if (!node) return false;
        if (!node->is_string()) return Fail(n, "expected an image file path in double quotes");
        const std::string rel = **node->as_string();
        // Cleared first, so an empty path leaves no image behind.
        b.clear();
        if (rel.empty()) return true;  // an empty block: no image at all
        // Relative paths are taken from the description's folder; by std::filesystem's rules, an
        // absolute path replaces the folder.
        const fs::path file = folder / fs::path(rel);
        std::string bytes, why;
        if (!platform::ReadWholeFile(file.string(), bytes, &why)) return Fail(n, why);
        b.assign(bytes.begin(), bytes.end());
        return true;
    }
};

// A note when an image does not start the way its kind says: the window could not decode it.
void CheckImageKind(const PatcherConfigData& c, std::vector<std::string>& warnings) {
    // Compares the block's first bytes with the signature.
    auto starts = [](const ConfigBlock& b, std::string_view magic) {
        return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin(),
                                                      [](char m, std::uint8_t x) { return static_cast<std::uint8_t>(m) == x; });
    };
    if (!c.SkinBitmap.empty() && !starts(c.SkinBitmap, "BM")) {
        warnings.push_back("SkinBitmap: the file does not look like a BMP image");
    }
    const ConfigBlock& b = c.BannerData;
    // Kinds other than 1 to 4 are not checked. An empty banner for a kind from 1 to 4 fails the
    // prefix test and gets a warning.
    const bool ok = c.BannerKind == 1   ? starts(b, "FWS") || starts(b, "CWS") || starts(b, "ZWS")
                    : c.BannerKind == 2 || c.BannerKind == 3 ? starts(b, "\xFF\xD8")
                    : c.BannerKind == 4 ? starts(b, "\x89PNG")
                                        : true;
    if (!ok) warnings.push_back("BannerData: the file does not match BannerKind " + std::to_string(c.BannerKind));
}

}  // namespace

// Gives the default banner file name in Show; unknown kinds get "bin".
std::string BannerExtension(int kind) {
    switch (kind) {
        case 1: return "swf";
        case 2:
        case 3: return "jpg";
        case 4: return "png";
        default: return "bin";
    }
}

bool ParseDescription(const std::string& path, PatcherConfigData& out, std::string& error,
                      std::vector<std::string>& warnings) {
    std::string text, why;
    if (!platform::ReadWholeFile(path, text, &why)) {
        error = why;
        return false;
    }
    toml::table table;
    try {
        // toml::parse throws parse_error on a syntax error; the path is passed as the source name.
        table = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        // The error is reported as path:line:column followed by the parser's description.
        const auto& at = e.source().begin;
        error = path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                std::string(e.description());
        return false;
    }
    PatcherConfigData config;
    // The folder is the description's own folder, which Block uses to resolve image paths. error
    // and warnings are bound by reference.
    ParseVisitor visitor{table, fs::path(path).parent_path(), error, warnings, {}};
    // A field error gets the path in front of the "field: reason" text that the visitor set.
    if (!VisitConfigFields(config, visitor)) {
        error = path + ": " + error;
        return false;
    }
    // With BannerKind at 0 or below, a BannerData key is an error even when it is empty.
    if (config.BannerKind <= 0 && table.contains("BannerData")) {
        error = path + ": BannerData: present, but BannerKind " + std::to_string(config.BannerKind) + " carries no banner";
        return false;
    }
    // Marks BannerData as read, so a BannerData key that passed the check above is not rejected as
    // unknown.
    visitor.seen.insert("BannerData");
    // Any key that no field read is rejected; the first one found is reported.
    for (const auto& [key, node] : table) {
        if (!visitor.seen.count(std::string(key.str()))) {
            error = path + ": " + std::string(key.str()) + ": not a configuration field";
            return false;
        }
    }
    // Warnings about image kinds are added only once the parse has fully succeeded.
    CheckImageKind(config, warnings);
    // out changes only on success; on any failure it keeps its previous contents.
    out = std::move(config);
    return true;
}

std::string PrintDescription(const PatcherConfigData& config, const DescriptionImages& images) {
    PrintVisitor visitor{images, {}};
    visitor.out = "# Launcher configuration. Build it with: morix config build THIS_FILE -o Config.vrk\n\n";
    // The visit's result is ignored, because every print method returns true.
    VisitConfigFields(config, visitor);
    return visitor.out;
}
