/*
 * Checks fuzz input against the engine's rules, one function per target: the Config.vrk reader and
 * writer, patch installation, GRF reading, GRF merging, the server patch list with its registry,
 * and the joining of command-line words. Most checks write the input into a fresh Scratch folder,
 * run the engine on it and then compare the result with an independent parse, a second reading API
 * or a round trip. Each broken rule adds one text to Outcome::problems, and Outcome::result names
 * the case taken. The checks drive process-wide state (PatcherConfig, the Patch() record, the log,
 * EngineStart and EngineEnd) and clear it again, so the next input starts alike. Archive content
 * read per input is capped by kReadBudget.
 */
#include "fuzz_checks.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <grf/grf.h>

#include "config/config.h"
#include "config/config_fields.h"
#include "config/config_writer.h"
#include "log/logger.h"
#include "patch/install.h"
#include "patch/patch_file.h"
#include "patch/patch_list.h"
#include "patch/patch_state.h"
#include "patch/patch_window.h"
#include "platform/client_path.h"
#include "platform/ini.h"
#include "startup/startup.h"

namespace fuzzcheck {
namespace {

namespace fs = std::filesystem;

// Inflating is where a hostile archive can ask for the most work: a few hundred bytes of zlib
// stream inflate to hundreds of megabytes, and many records may share one stream. The checks read
// at most this much content per input, so a slow input means slow code, not a large budget.
constexpr std::uint64_t kReadBudget = 64u << 20;

// A fresh folder per input, removed with everything in it afterwards.
class Scratch {
public:
    // mkdtemp replaces the XXXXXX in the string's own buffer and creates the folder under that
    // unique name. Without a folder no check can run, so a failure ends the process.
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "morix-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder when either copy dies, under the other's feet.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The folder with a trailing separator, as the engine's folders are given.
    std::string Dir() const { return path_ + "/"; }
    // The name is joined directly under the folder, as in File("input.grf").
    std::string File(const std::string& name) const { return Dir() + name; }

private:
    std::string path_;
};

// Truncates any earlier content and writes the bytes as they are, zero bytes included.
void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives nullopt only when the file cannot be opened. An existing empty file gives an empty string,
// which lets the checks tell a removed file from an emptied one.
std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The message is recorded only when the rule fails. The check carries on either way, so one input
// can report several problems.
void Require(Outcome& o, bool holds, const std::string& what) {
    if (!holds) o.problems.push_back(what);
}

// Only A to Z change. Bytes above 0x7F stay as they are, so the locale plays no part in matching
// names.
std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Every byte up to the space counts as blank, control bytes and zero included. Comparing it
// unsigned keeps bytes from 0x80 up out of that range.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// ---------------------------------------------------------------------------------------------
// Config.vrk

// Every text of a record read from a file fits the format again: at most 255 bytes, no zero byte.
struct TextLimits {
    // VisitConfigFields calls one member per field kind. Only the text members check anything; the
    // others accept every value.
    Outcome& o;
    void Note(const char* field, const std::string& v) {
        // kMaxConfigText is the format's limit on a text's length.
        Require(o, v.size() <= kMaxConfigText, std::string("text ") + field + " is longer than the format allows");
        Require(o, v.find('\0') == std::string::npos, std::string("text ") + field + " holds a zero byte");
    }
    // The comma operator runs Note and then answers true.
    bool Text(const char* n, const std::string& v) { return Note(n, v), true; }
    bool StatusText(int, const std::string& v) { return Note("StatusTexts", v), true; }
    bool Int(const char*, const std::int32_t&) { return true; }
    bool Flag(const char*, const bool&) { return true; }
    bool Color(const char*, const ConfigColor&) { return true; }
    bool Rect(const char*, const ConfigRect&) { return true; }
    bool Size(const char*, const ConfigSize&) { return true; }
    bool Block(const char*, const ConfigBlock&) { return true; }
};

// Distinct non-default values, so a refused read that wrote anything into the record shows in a
// comparison with this one.
PatcherConfigData Recognisable() {
    PatcherConfigData c;
    c.StartCaption = "untouched by a refused read";
    c.BannerKind = 7;
    c.BannerData = {1, 2, 3};
    return c;
}

}  // namespace

Outcome CheckConfigRead(std::string_view input) {
    Outcome o;
    Scratch dir;
    // The file gets the name LoadConfig looks for, so both readers see the same bytes.
    const std::string path = dir.File(std::string(kConfigFileName));
    WriteBytes(path, input);

    const PatcherConfigData before = Recognisable();
    PatcherConfigData first = before;
    std::string error;
    // first starts as a copy of before, so after a refusal it must still equal before.
    const bool read = ReadConfigFile(path, first, &error);
    o.result = read ? "read" : "refused";

    // LoadConfig reads the same file by its folder into the process-wide record.
    PatcherConfig = before;
    const bool loaded = LoadConfig(dir.Dir());
    // Both entry points must take the same decision on the same file.
    Require(o, loaded == read, "LoadConfig and ReadConfigFile disagree on whether the file reads");

    if (!read) {
        Require(o, first == before, "a refused file changed the record it was read into");
        Require(o, PatcherConfig == before, "a refused file changed PatcherConfig");
        Require(o, !error.empty(), "a refused file gave no reason");
        // The global record is emptied on every path, so no later check or input sees this one.
        PatcherConfig = {};
        return o;
    }
    Require(o, PatcherConfig == first, "LoadConfig read another record than ReadConfigFile");
    PatcherConfig = {};

    TextLimits limits{o};
    // The const view matches the visitor's members, which only read the fields they are given.
    VisitConfigFields(static_cast<const PatcherConfigData&>(first), limits);
    // A banner kind of 0 or below means no banner, so no banner bytes may come with it.
    Require(o, first.BannerKind > 0 || first.BannerData.empty(), "a banner block was read for a banner kind of 0 or below");

    std::string bytes, writeError;
    // A record that was just read must always be writable. When it is not, the comparisons below
    // have nothing to work on, so the check stops there.
    if (!SerializeConfig(first, bytes, &writeError)) {
        o.problems.push_back("a record just read cannot be written back: " + writeError);
        return o;
    }
    // Writing drops only what reading ignored (bytes after a text's zero, high bytes of flags,
    // anything after the last field), so it never grows.
    Require(o, bytes.size() <= input.size(), "the record written back is longer than the file it was read from");
    // Whatever the input looked like, the written form must begin with the magic.
    Require(o, HasConfigMagic(bytes), "the record written back lacks the magic");

    // Written to a second file, so the read-back cannot be confused with the input file.
    const std::string again = dir.File("again.vrk");
    WriteBytes(again, bytes);
    PatcherConfigData second;
    if (!ReadConfigFile(again, second, &error)) {
        o.problems.push_back("the record written back does not read: " + error);
        return o;
    }
    // After one write the record is a fixed point: reading it gives the same record, and writing
    // that gives the same bytes.
    Require(o, second == first, "the record written back reads as another record");
    std::string bytesAgain;
    Require(o, SerializeConfig(second, bytesAgain) && bytesAgain == bytes, "writing the re-read record gives other bytes");
    return o;
}

// ---------------------------------------------------------------------------------------------
// Patch installation

namespace {

// The patch as read independently of the engine, as far as it is well formed.
struct ParsedEntry {
    // data is a view into the fuzz input and is valid only while the input lives.
    std::string name, target;
    std::string_view data;
};
struct ParsedPatch {
    bool complete = false;  // the magic, the count and every entry it announces are all there
    std::vector<ParsedEntry> entries;
};

// Reads little-endian integers, raw byte runs and length-prefixed texts from the front of a view.
// A failed Int or Take leaves the view as it was; a failed Text may already have consumed its
// length.
class ByteCursor {
public:
    explicit ByteCursor(std::string_view bytes) : rest_(bytes) {}
    bool Int(std::int32_t& v) {
        if (rest_.size() < 4) return false;
        std::uint32_t u = 0;
        // The loop goes from byte 3 down to byte 0, so the bytes 01 02 03 04 give 0x04030201.
        for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(rest_[static_cast<std::size_t>(i)]);
        // Values with the top bit set turn negative here, and the callers refuse them through
        // their n < 0 and size < 0 tests.
        v = static_cast<std::int32_t>(u);
        rest_.remove_prefix(4);
        return true;
    }
    bool Take(std::size_t n, std::string_view& out) {
        if (rest_.size() < n) return false;
        out = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return true;
    }
    bool Text(std::string& s) {
        std::int32_t n = 0;
        std::string_view raw;
        // A length is refused when it is negative, above kMaxPatchString or longer than the bytes
        // that are left.
        if (!Int(n) || n < 0 || n > static_cast<std::int32_t>(kMaxPatchString) || !Take(static_cast<std::size_t>(n), raw))
            return false;
        // The text ends at its first zero byte, but the whole announced length is consumed: length
        // 5 with the bytes "ab\0cd" gives "ab".
        s = std::string(raw.substr(0, raw.find('\0')));
        return true;
    }

private:
    std::string_view rest_;
};

// Layout: the magic, an entry count, then for each entry a name text, a target text, a size and
// that many data bytes. Parsing stops at the first malformed field and keeps the entries before
// it, with complete left false. A count of zero or below gives a complete patch without entries.
ParsedPatch ParsePatch(std::string_view bytes) {
    ParsedPatch p;
    ByteCursor c(bytes);
    std::string_view magic;
    std::int32_t count = 0;
    if (!c.Take(kPatchMagic.size(), magic) || magic != kPatchMagic || !c.Int(count)) return p;
    for (std::int32_t i = 0; i < count; ++i) {
        ParsedEntry e;
        std::int32_t size = 0;
        if (!c.Text(e.name) || !c.Text(e.target) || !c.Int(size) || size < 0 || !c.Take(static_cast<std::size_t>(size), e.data))
            return p;
        p.entries.push_back(std::move(e));
    }
    p.complete = true;
    return p;
}

// The parts of a relative client path, lower-cased as the client folder matches names, joined by
// '/'; nothing when the engine refuses the path.
std::optional<std::string> NormalTarget(std::string_view target) {
    // Paths the engine's own test refuses get nothing, the same as the engine does.
    if (!platform::IsPlainRelativePath(target)) return std::nullopt;
    std::string out;
    std::size_t start = 0;
    // The <= lets the last part after the final separator be handled. Empty parts and "." parts
    // are dropped, so "Data\\.\\Sub//X.txt" gives "data/sub/x.txt" and "./" gives "", the client
    // folder itself.
    while (start <= target.size()) {
        std::size_t end = target.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = target.size();
        const std::string_view part = target.substr(start, end - start);
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + LowerAscii(part);
        start = end + 1;
    }
    return out;
}

// Every file and folder below `root`, relative, with the bytes of each file.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    // Folders map to "<folder>", so an added empty folder shows as a change. A file that cannot be
    // read maps to "", and iteration stops at the first error.
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root, ec).string();
        files[rel] = it->is_regular_file() ? ReadBytes(it->path().string()).value_or("") : std::string("<folder>");
    }
    return files;
}

// Only the names directly in the folder, without their contents.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// A name inside the archive, with the bytes it should hold.
struct ArchiveFileSpec {
    const char* name;
    std::string content;
};

// A linear congruential step per byte. Each byte takes six bits of the state, so it lies from 0 to
// 63, which deflate can shrink only partly.
std::string PseudoRandom(std::size_t n, std::uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>((seed >> 16) & 0x3F);  // partly compressible
    }
    return s;
}

// A small valid 0x200 archive, made once by the library's writer: the client's data.grf in the
// installation target, the target of every merge in the merge target.
const std::string& BaseArchive() {
    // Made once on first use; every later call returns the same bytes. A writer failure aborts,
    // because every check that uses this archive depends on it.
    static const std::string bytes = [] {
        const std::vector<ArchiveFileSpec> files = {
            {"data\\itemdesc.txt", "Original item descriptions.\n"},
            {"data\\prontera.txt", "Original map.\n"},
            {"data\\texture\\sky.bmp", PseudoRandom(3000, 7)},
            {"Readme.TXT", "hello"},
            {"data\\empty.txt", ""},
        };
        // The scratch folder goes away when the lambda returns, after the archive's bytes have
        // been copied out at the end.
        Scratch dir;
        std::vector<grf::SourceFile> sources;
        int n = 0;
        for (const auto& f : files) {
            // Sources are written to src0 to src4 in the order of the list, each to be stored
            // under its archive name.
            const std::string path = dir.File("src" + std::to_string(n++));
            WriteBytes(path, f.content);
            sources.push_back({f.name, path});
        }
        const std::string archive = dir.File("base.grf");
        const grf::Status s = grf::CreateArchive(archive, sources);
        if (!s) {
            std::fprintf(stderr, "cannot make the base archive: %s\n", s.message.c_str());
            std::abort();
        }
        return *ReadBytes(archive);
    }();
    return bytes;
}

// A small valid Config.vrk, the client's configuration before a patch.
const std::string& BaseConfig() {
    // Built once on first use, like BaseArchive, and shared by every install check.
    static const std::string bytes = [] {
        PatcherConfigData c;
        c.StartCaption = "Jouer";
        c.GameExe = "game.exe";
        c.SkinBitmap = {'B', 'M', 0, 0};
        std::string out;
        if (!SerializeConfig(c, out)) std::abort();
        return out;
    }();
    return bytes;
}

// The name is given a folder so that IsArchiveFile sees a full path and only the name's form
// decides.
bool IsArchiveName(std::string_view name) { return IsArchiveFile("/client/" + std::string(name)); }

// Case-insensitive, so "MorixTMPfuzz.gpf" matches like the engine's own temporary names.
bool ContainsTempPrefix(std::string_view text) { return LowerAscii(text).find("morixtmp") != std::string::npos; }

}  // namespace

Outcome CheckPatchInstall(std::string_view input) {
    Outcome o;
    Scratch root;
    // The client sits in root/client with a sentinel folder beside it, so a write that escapes the
    // client folder shows up in the sentinel or in the root listing.
    const std::string client = root.Dir() + "client/";
    const std::string sentinel = root.Dir() + "sentinel/";
    fs::create_directories(client + "data");
    fs::create_directories(sentinel);
    WriteBytes(sentinel + "keep.txt", "outside the client folder");
    WriteBytes(client + "Config.vrk", BaseConfig());
    WriteBytes(client + "data.grf", BaseArchive());
    WriteBytes(client + "data/readme.txt", "old readme");
    // The patch file lies inside the client folder and carries the temporary prefix; the install
    // must remove it.
    const std::string patchFile = client + "MorixTMPfuzz.gpf";
    WriteBytes(patchFile, input);

    // Both pictures are taken before the install, for the comparisons after it.
    const std::set<std::string> rootBefore = Listing(root.Dir());
    const auto sentinelBefore = Snapshot(sentinel);

    // No file name can be 256 bytes long, and a patch target is at most 255: no entry can name the
    // running launcher, so no hand-over starts a program written by the input.
    EngineStart(client, client + std::string(256, 'M'));
    PatcherConfig = {};
    // Each status text becomes a non-empty format string, "S0 %d %s" and so on, rather than an
    // empty text.
    for (int i = 0; i < kStatusTextCount; ++i)
        PatcherConfig.StatusTexts[static_cast<std::size_t>(i)] = "S" + std::to_string(i) + " %d %s";
    // The log is pointed at the client folder, so its file lands where changes are allowed.
    LogReset();
    LogSetPath(client);
    LogOpen();
    // No window: the engine's reports go nowhere.
    SetEngineWindow(nullptr);
    Patch().InstallList = {patchFile};

    InstallPatches();

    // ConfigReplaced and Failures are copied out before EngineEnd ends the state they belong to.
    LogReset();
    const bool configReplaced = Patch().ConfigReplaced;
    const int failures = Patch().Failures;
    EngineEnd();
    PatcherConfig = {};

    const ParsedPatch parsed = ParsePatch(input);
    // A patch the independent parser cannot read to its end counts as damaged, whatever the engine
    // did with it.
    o.result = !parsed.complete ? "damaged" : failures > 0 ? "installed with failures" : "installed";

    // Nothing outside the client folder.
    Require(o, Listing(root.Dir()) == rootBefore, "something was created or removed beside the client folder");
    Require(o, Snapshot(sentinel) == sentinelBefore, "the folder beside the client folder changed");
    Require(o, !fs::exists(patchFile), "the patch file is still there after its installation");

    // When the patch itself names files with the temporary prefix, such files may stay for good,
    // so the leftover check is skipped.
    bool patchNamesTemp = false;
    for (const auto& e : parsed.entries) patchNamesTemp = patchNamesTemp || ContainsTempPrefix(e.name) || ContainsTempPrefix(e.target);
    if (!patchNamesTemp) {
        const auto files = Snapshot(client);
        for (const auto& [rel, bytes] : files) {
            Require(o, !ContainsTempPrefix(fs::path(rel).filename().string()), "a temporary file was left: " + rel);
        }
    }

    // Config.vrk changes only into a file that has the magic, and then a restart is asked for.
    const std::optional<std::string> config = ReadBytes(client + "Config.vrk");
    Require(o, config.has_value(), "Config.vrk is gone");
    if (config && *config != BaseConfig()) {
        Require(o, HasConfigMagic(*config), "Config.vrk was replaced by a file without the magic");
        Require(o, configReplaced, "Config.vrk was replaced without asking for a restart");
    }

    // Where no plain file was written over data.grf, it went through merges only: it still opens and
    // still holds every name it held.
    bool archiveOverwritten = false;
    for (const auto& e : parsed.entries) {
        archiveOverwritten = archiveOverwritten || (!IsArchiveName(e.name) && NormalTarget(e.target) == "data.grf");
    }
    if (!archiveOverwritten) {
        grf::Archive archive;
        const grf::Status opened = grf::Archive::Open(client + "data.grf", archive);
        Require(o, opened.ok, "data.grf no longer opens after merges: " + opened.message);
        if (opened) {
            // These four names are in BaseArchive; a merge may add or replace files but must keep
            // them findable.
            for (const char* name : {"data\\itemdesc.txt", "data\\prontera.txt", "data\\texture\\sky.bmp", "Readme.TXT"})
                Require(o, archive.Find(name) != nullptr, std::string("data.grf lost ") + name);
        }
    }

    // A well-formed patch of plain files whose targets neither nest in one another nor in what the
    // client folder already holds: every target holds the data of the last entry written to it.
    if (parsed.complete) {
        // A patch stays simple while no entry is an archive, a temporary name or a path conflict,
        // because only then is the final content of each target plain to predict.
        bool simple = true;
        std::map<std::string, const ParsedEntry*> last;
        std::set<std::string> written;
        for (const auto& e : parsed.entries) {
            const auto normal = NormalTarget(e.target);
            if (!normal || normal->empty()) continue;  // refused, or the client folder itself
            // Archives merge rather than land as files, and temporary names may be handled apart,
            // so the simple rule does not cover them.
            if (IsArchiveName(e.name) || ContainsTempPrefix(e.name) || ContainsTempPrefix(e.target)) simple = false;
            written.insert(*normal);
            if (*normal != "config.vrk") last[*normal] = &e;  // the magic decides there
        }
        // A file cannot replace a folder, nor be made inside a file.
        const std::set<std::string> existingFiles = {"config.vrk", "data.grf", "data/readme.txt", "selvarinpatcher.txt"};
        for (const std::string& p : written) {
            // data is an existing folder, and a file cannot replace it.
            if (p == "data") simple = false;
            // The set is sorted, so lower_bound(p + "/") finds the first written path beginning
            // with p + "/", if one exists. For {"a", "a/b"} the path "a" finds "a/b", so the
            // targets nest.
            const auto inside = written.lower_bound(p + "/");
            if (inside != written.end() && inside->compare(0, p.size() + 1, p + "/") == 0) simple = false;
            // A target such as "data.grf/x" would need a folder where a file stands.
            for (const std::string& f : existingFiles) simple = simple && p.compare(0, f.size() + 1, f + "/") != 0;
        }
        if (simple) {
            // Only the last entry for each target is compared, since the earlier ones were written
            // over.
            for (const auto& [normal, entry] : last) {
                // A target that does not resolve inside the client folder counts as not written.
                const auto path = platform::ResolveInside(client, entry->target);
                const auto bytes = path ? ReadBytes(*path) : std::nullopt;
                Require(o, bytes.has_value() && fs::is_regular_file(*path),
                        "the target " + entry->target + " of a well-formed entry was not written");
                if (bytes) Require(o, *bytes == entry->data, "the target " + entry->target + " does not hold the entry's data");
            }
        }
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// GRF reading

namespace {

// zlib's crc32 takes lengths of type uInt, so the bytes go in pieces of at most 1 << 30. Chaining
// the pieces gives the same value as a single call over all of them.
std::uint32_t Crc(std::string_view bytes) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (std::size_t done = 0; done < bytes.size();) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + done), n);
        done += n;
    }
    return static_cast<std::uint32_t>(crc);
}

// Content is kept for comparison only up to this size per entry; beyond it only the length counts.
constexpr std::uint32_t kKeepContent = 16u << 20;

// status and length always describe the whole stream; content is filled only for entries that are
// kept.
struct Streamed {
    grf::Status status;
    std::uint64_t length = 0;
    std::string content;  // when realLength <= kKeepContent
};

// Every piece adds to the length. The callback always answers Success, so streaming ends only at
// the entry's end or at an error from the library itself.
Streamed StreamAll(const grf::Archive& archive, const grf::Entry& e) {
    Streamed r;
    const bool keep = e.realLength <= kKeepContent;
    r.status = archive.StreamContent(e, [&r, keep](std::span<const std::uint8_t> piece) {
        r.length += piece.size();
        if (keep) r.content.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return grf::Status::Success();
    });
    return r;
}

}  // namespace

Outcome CheckGrfRead(std::string_view input) {
    Outcome o;
    Scratch dir;
    const std::string path = dir.File("input.grf");
    WriteBytes(path, input);

    grf::Archive archive;
    // The archive is read three ways: opened whole, and for its file count and version word alone.
    const grf::Status opened = grf::Archive::Open(path, archive);
    std::uint32_t count = 0;
    const grf::Status counted = grf::ReadFileCount(path, count);
    std::uint32_t version = 0;
    const grf::Status versioned = grf::ReadVersionWord(path, version);
    // The count reader and the full open must refuse the same files.
    Require(o, counted.ok == opened.ok, "ReadFileCount and Archive::Open disagree on whether the archive reads");
    if (!opened) {
        o.result = "refused";
        Require(o, !opened.message.empty(), "a refused archive gave no reason");
        return o;
    }
    o.result = "opened";
    // The version word is compared only for an archive that opened.
    Require(o, versioned.ok && version == archive.GetHeader().version, "the version word differs from the header's");
    Require(o, count == archive.FileCount(), "ReadFileCount differs from the archive's file count");
    Require(o, archive.TableStart() <= archive.TableEnd() && archive.TableEnd() <= archive.FileSize(),
            "the table lies outside the file");
    (void)archive.MeasureSpace();

    std::size_t files = 0;
    // The budget is shared by all entries. An entry larger than what is left is not read, and an
    // empty slot is pushed so that reads stays one slot per file record, in order.
    std::uint64_t budget = kReadBudget;
    std::uint64_t totalReal = 0;
    std::vector<std::optional<Streamed>> reads;
    for (const grf::Entry& e : archive.Entries()) {
        // A directory record has no content, so streaming it must fail.
        if (!e.IsFile()) {
            Require(o, !archive.StreamContent(e, [](std::span<const std::uint8_t>) { return grf::Status::Success(); }).ok,
                    "a directory record read as a file");
            continue;
        }
        ++files;
        totalReal += e.realLength;
        // NamesMatch accepts the record Find returns under the library's own name matching, which
        // need not be this very record when names repeat.
        const grf::Entry* found = archive.Find(e.name);
        Require(o, found && grf::NamesMatch(found->name, e.name), "a file record is not found by its own name");
        if (e.realLength > budget) {
            reads.emplace_back();
            continue;
        }
        budget -= e.realLength;
        Streamed s = StreamAll(archive, e);
        // A stream that ended in an error may stop short, so the length is compared only when it
        // succeeded.
        if (s.status) Require(o, s.length == e.realLength, "an entry read without error to another length than its real length");
        // The whole-content reader runs only on kept sizes and must agree with the stream on both
        // success and bytes.
        if (e.realLength <= kKeepContent) {
            std::string content;
            const grf::Status r = archive.ReadContent(e, content);
            Require(o, r.ok == s.status.ok, "ReadContent and StreamContent disagree on an entry");
            if (r && s.status) Require(o, content == s.content, "ReadContent and StreamContent give other bytes");
        }
        reads.push_back(std::move(s));
    }
    // Both counts include only file records, not directories.
    Require(o, files == archive.FileCount(), "FileCount differs from the file records listed");

    // Verify reads everything again; only where the whole archive fits the budget.
    if (totalReal <= kReadBudget) {
        grf::VerifyReport report;
        const grf::Status verified = grf::Verify(path, report);
        Require(o, report.files.size() == files, "Verify reported another number of files");
        std::size_t failed = 0;
        // Verdicts are paired with reads by position, which holds Verify's file order to the order
        // of Entries().
        for (std::size_t i = 0; i < std::min(report.files.size(), reads.size()); ++i) {
            const auto& verdict = report.files[i];
            failed += verdict.ok ? 0 : 1;
            // Entries skipped for the budget have no read to compare, but their verdicts still
            // count towards failed.
            if (!reads[i]) continue;
            Require(o, verdict.ok == reads[i]->status.ok, "Verify and StreamContent disagree on " + verdict.name);
            // The CRC is compared only where the content was kept and both reads succeeded.
            if (verdict.ok && reads[i]->status && reads[i]->length <= kKeepContent)
                Require(o, verdict.crc32 == Crc(reads[i]->content), "Verify gave another CRC for " + verdict.name);
        }
        Require(o, report.failed == failed, "Verify's failure count differs from its verdicts");
        Require(o, verified.ok == (failed == 0), "Verify's result differs from its verdicts");
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// GRF merging

Outcome CheckGrfMerge(std::string_view input) {
    Outcome o;
    Scratch dir;
    const std::string& original = BaseArchive();
    const std::string target = dir.File("target.grf");
    const std::string source = dir.File("source.grf");
    // Every input merges into a fresh copy of the base archive.
    WriteBytes(target, original);
    WriteBytes(source, input);

    std::size_t progressCalls = 0;
    // The callback only counts its calls, for the once-per-file rule below.
    const grf::Status merged = grf::Merge(target, source, [&progressCalls] { ++progressCalls; });
    const std::string after = ReadBytes(target).value_or("");
    // Merging may only read its source.
    Require(o, ReadBytes(source).value_or("") == input, "the merge changed its source");
    if (!merged) {
        o.result = "refused";
        // A failed merge must leave the target byte for byte as it was.
        Require(o, after == original, "a failed merge left the target changed");
        Require(o, !merged.message.empty(), "a failed merge gave no reason");
        return o;
    }
    o.result = "merged";

    grf::Archive src, before, result;
    const grf::Status srcOpened = grf::Archive::Open(source, src);
    Require(o, srcOpened.ok, "a source that merged does not open: " + srcOpened.message);
    // The target has changed by now, so the old entries are read from a second copy of the base
    // archive.
    const std::string pristine = dir.File("pristine.grf");
    WriteBytes(pristine, original);
    if (!grf::Archive::Open(pristine, before)) std::abort();  // the base archive is ours and valid
    const grf::Status resultOpened = grf::Archive::Open(target, result);
    Require(o, resultOpened.ok, "the merged archive does not open: " + resultOpened.message);
    // Without both archives open, the comparisons below have nothing to read.
    if (!srcOpened || !resultOpened) return o;

    // The source's files by name key; a later record of a name replaces an earlier one.
    std::map<std::string, const grf::Entry*> sourceFiles;
    // A later record with the same name key replaces the earlier one in this map, so the map holds
    // the record that should win.
    for (const grf::Entry& e : src.Entries())
        if (e.IsFile()) sourceFiles[grf::NameKey(e.name)] = &e;
    // The call count is compared with FileCount, which counts every file record, repeated names
    // included.
    Require(o, progressCalls == src.FileCount(), "progress was not called once per source file");
    // A source without files must leave the target unchanged, its header included.
    if (src.FileCount() == 0) Require(o, after == original, "merging an archive without files changed the target");

    // The old bytes after the header are never rewritten.
    Require(o, after.size() >= original.size() && after.compare(grf::kHeaderSize, original.size() - grf::kHeaderSize, original,
                                                                grf::kHeaderSize, std::string::npos) == 0,
            "the merge rewrote bytes of the target beyond its header");

    // Files of the target that the source does not replace must still exist and read as before.
    for (const grf::Entry& e : before.Entries()) {
        if (!e.IsFile() || sourceFiles.count(grf::NameKey(e.name))) continue;
        const grf::Entry* now = result.Find(e.name);
        Require(o, now != nullptr, "the target lost " + e.name);
        std::string was, is;
        if (now) {
            Require(o, before.ReadContent(e, was).ok && result.ReadContent(*now, is).ok && was == is,
                    "a file of the target no longer reads as before: " + e.name);
        }
    }

    // The same budget guard as in CheckGrfRead, applied to reading merged content twice.
    std::uint64_t budget = kReadBudget;
    for (const auto& [key, e] : sourceFiles) {
        const grf::Entry* now = result.Find(e->name);
        Require(o, now != nullptr, "a source file is missing from the merged archive: " + e->name);
        if (!now) continue;
        // Stored records are copied as they are, so their lengths and flags must match the
        // source's.
        Require(o, now->compressedLength == e->compressedLength && now->alignedLength == e->alignedLength &&
                       now->realLength == e->realLength && now->flags == e->flags,
                "a merged record's fields differ from the source's: " + e->name);
        // Offsets count from the end of the header: a record at offset 0 starts at kHeaderSize.
        // inside keeps the substr calls within both files before the stored bytes are compared.
        const std::uint64_t at = grf::kHeaderSize + now->offset, from = grf::kHeaderSize + e->offset;
        const bool inside = at + now->alignedLength <= after.size() && from + e->alignedLength <= input.size();
        Require(o, inside && std::string_view(after).substr(at, now->alignedLength) == input.substr(from, e->alignedLength),
                "a merged file's stored bytes differ from the source's: " + e->name);
        // Large entries and entries beyond the budget get only the stored-byte comparison above.
        if (e->realLength > kKeepContent || e->realLength > budget) continue;
        budget -= e->realLength;
        std::string was, is;
        // Only source entries that read themselves must also read in the merged archive.
        if (src.ReadContent(*e, was)) {
            Require(o, result.ReadContent(*now, is).ok && is == was, "a merged file does not read as in the source: " + e->name);
        }
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// Patch list and registry

namespace {

// A name the registry's "name=1" lines can carry back: read back, a line starting with "[" is a
// section, one starting with ";" a comment, and blanks around a key are dropped.
bool RegistryCanHold(const std::string& name) {
    // An empty name passes both tests here, since only line breaks are refused after them. " a" or
    // "[x" cannot be carried back.
    if (!name.empty() && (name.front() == '[' || name.front() == ';' || IsBlank(name.front()) || IsBlank(name.back())))
        return false;
    return name.find_first_of("\r\n") == std::string::npos;
}

// Matches only whole lines, such as "name=1".
bool Contains(const TextList& list, const std::string& line) { return std::find(list.begin(), list.end(), line) != list.end(); }

}  // namespace

Outcome CheckPatchList(std::string_view input) {
    Outcome o;
    Scratch dir;
    // The input is split at its first zero byte: the server list comes before it and the registry
    // file after it. Without a zero no registry file is written.
    const std::size_t zero = input.find('\0');
    const std::string_view listText = input.substr(0, zero);
    // The paths used below come from the state EngineStart sets up for this folder.
    EngineStart(dir.Dir(), dir.File("MorixPatcher"));
    PatchState& s = Patch();
    WriteBytes(s.ServerListPath, listText);
    if (zero != std::string_view::npos) WriteBytes(s.RegistryPath, input.substr(zero + 1));

    // It answers true when there is something to download, as the check at 1030 requires.
    const bool fetch = ReadServerList();
    o.result = fetch ? "fetch" : "nothing to fetch";

    // The list is read both from its file and from its text, and the two readings must agree
    // section by section.
    const platform::IniFile fromFile = platform::IniFile::Open(s.ServerListPath);
    const platform::IniFile fromText = platform::IniFile::FromText(listText);
    for (const char* section : {"options", "patchs"}) {
        TextList a, b;
        fromFile.ReadSectionValues(section, a);
        fromText.ReadSectionValues(section, b);
        Require(o, a == b && fromFile.SectionExists(section) == fromText.SectionExists(section),
                std::string("the list reads otherwise from its file than from its text in section ") + section);
        // A section counts as present only when it has at least one line.
        Require(o, fromText.SectionExists(section) == !b.empty(), std::string("section ") + section + " exists without keys");
        for (const std::string& line : b) {
            const std::size_t eq = line.find('=');
            Require(o, eq != std::string::npos, "a section line without '=': " + line);
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            // Blanks around a key must be dropped.
            Require(o, key.empty() || (!IsBlank(key.front()) && !IsBlank(key.back())),
                    "a key kept its blanks: " + key);
            // The default is unlike an empty value, so a key that ReadString cannot find shows as
            // a mismatch.
            Require(o, fromText.ReadString(section, key, "\x01missing") == line.substr(eq + 1),
                    "ReadString differs from the section's line for " + key);
            // Whatever form the integer took, its decimal form must read back to it: "+007" gives
            // 7, and "7" gives 7 again.
            if (const auto n = platform::IniFile::ParseInteger(line.substr(eq + 1))) {
                Require(o, platform::IniFile::ParseInteger(std::to_string(*n)) == n, "an integer does not read back as itself");
            }
        }
    }
    // Without an options section, deny_play must stay unset.
    if (!fromText.SectionExists("options")) Require(o, !s.DenyPlay, "deny_play set without an options section");

    // true exactly when the download list is non-empty.
    Require(o, fetch == !s.DownloadList.empty(), "ReadServerList's result differs from the download list");
    if (fetch) {
        // The counters cover the whole list, from index 0 to its last element.
        Require(o, s.DownloadIndex == 0 && s.LastDownloadIndex == static_cast<std::int32_t>(s.DownloadList.size()) - 1,
                "the download counters do not match the list");
    }
    for (const std::string& address : s.DownloadList) {
        Require(o, address.empty() || (!IsBlank(address.front()) && !IsBlank(address.back())), "an address kept its blanks");
        bool listed = false;
        // rfind(x, 0) == 0 tests whether the line starts with "address=".
        for (const std::string& line : s.ServerEntries) listed = listed || line.rfind(address + "=", 0) == 0;
        Require(o, listed, "an address to fetch is not a key of the list: " + address);
        // A patch is recorded as installed under its file name with "=1", and such a patch must
        // not be fetched again.
        Require(o, !Contains(s.InstalledEntries, PatchFileName(address) + "=1"), "an installed patch is fetched again: " + address);
    }

    // Once every patch fetched is recorded, the same list fetches none of them again.
    const TextList earlier = s.InstalledEntries;
    WriteRegistry();
    const std::string registry = ReadBytes(s.RegistryPath).value_or("");
    // The registry starts with its section header and CRLF line ends.
    Require(o, registry.rfind("[patchs]\r\n", 0) == 0, "the registry does not start with its section");
    TextList recorded;
    platform::IniFile::FromText(registry).ReadSectionValues("patchs", recorded);
    for (const std::string& address : s.DownloadList) {
        const std::string name = PatchFileName(address);
        // Only names the registry format can carry back are held to this rule.
        if (RegistryCanHold(name)) Require(o, Contains(recorded, name + "=1"), "a fetched patch is not recorded: " + name);
    }
    for (const std::string& entry : earlier) {
        const std::string name = PatchFileName(std::string_view(entry).substr(0, entry.find('=')));
        if (RegistryCanHold(name)) Require(o, Contains(recorded, name + "=1"), "an installed patch was dropped from the registry: " + name);
    }
    // The list is cleared so that SelectPatches builds a fresh selection, with the registry just
    // written taken as installed.
    const TextList fetched = s.DownloadList;
    s.DownloadList.clear();
    s.InstalledEntries = recorded;
    SelectPatches();
    for (const std::string& address : s.DownloadList) {
        // A fetched patch whose name the registry can hold must not come back in the new
        // selection.
        Require(o, !RegistryCanHold(PatchFileName(address)) || !Contains(fetched, address),
                "a patch just recorded would be fetched again: " + address);
    }
    // Ends the engine state begun at 997.
    EngineEnd();
    return o;
}

// ---------------------------------------------------------------------------------------------
// Command-line words

Outcome CheckJoinParams(std::string_view input) {
    Outcome o;
    std::vector<std::string> words;
    // Words are split at zero bytes: "a\0b" gives {"a", "b"} and "a\0" gives {"a", ""}.
    for (std::size_t start = 0;;) {
        const std::size_t end = input.find('\0', start);
        words.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // An empty input would give one empty word, so it becomes no words at all.
    if (input.empty()) words.clear();

    const std::string joined = JoinParams(words);
    o.result = joined.empty() ? "empty" : "joined";

    std::string all;
    // The words from the second one on, each followed by one space: {"x", "a", "b"} gives "a b ".
    for (std::size_t i = 1; i < words.size(); ++i) all += words[i] + ' ';
    if (words.size() < 2) Require(o, joined.empty(), "parameters joined from fewer than two words");
    Require(o, joined.empty() || (!IsBlank(joined.front()) && !IsBlank(joined.back())), "the joined parameters keep blanks at an end");
    if (joined.empty()) {
        Require(o, std::all_of(all.begin(), all.end(), IsBlank), "non-blank parameters joined to nothing");
    } else {
        // The first non-blank byte starts the only place the result can stand.
        const std::size_t at = all.find(joined);
        Require(o, at != std::string::npos, "the joined parameters are not a part of the words");
        if (at != std::string::npos) {
            // Only blanks may lie before and after the joined text within all.
            Require(o, std::all_of(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at), IsBlank) &&
                           std::all_of(all.begin() + static_cast<std::ptrdiff_t>(at + joined.size()), all.end(), IsBlank),
                    "the joined parameters lost more than blanks at their ends");
        }
    }

    const StartMode mode = ChooseMode(words);
    // The expected mode looks only at the first word, compared with kUpdate1 and kUpdate2.
    const StartMode expected = words.empty() ? StartMode::Normal
                               : words[0] == kUpdate1 ? StartMode::Update1
                               : words[0] == kUpdate2 ? StartMode::Update2
                                                      : StartMode::Normal;
    Require(o, mode == expected, "the mode is not chosen by the first word alone");

    // The same through the start-up state, which only keeps the words.
    StartUpIn("/nonexistent-morix-fuzz/", words);
    Require(o, JoinParams() == joined, "JoinParams of the start-up words differs");
    // EngineEnd and LogReset undo what StartUpIn set up, for the next input.
    EngineEnd();
    LogReset();
    return o;
}

}  // namespace fuzzcheck
