/*
 * Adds patch build, list and extract. build gathers entries from a sorted folder walk and then
 * from SOURCE=TARGET pairs, checks each target with ToTarget, and passes them to WritePatch. list
 * and extract both go through WalkPatch. WalkPatch reads the header, then each entry's name,
 * target and size, and hands the reader to a callback. The callback must consume exactly that
 * entry's data, since the next entry's header is read straight after it.
 */
#include "tools/patch_commands.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>

#include "patch/install.h"
#include "patch/patch_file.h"
#include "platform/client_path.h"
#include "platform/cp1252.h"
#include "tools/console_progress.h"
#include "tools/folder_walk.h"

namespace {

namespace fs = std::filesystem;

struct BuildOptions {
    std::string output;
    std::string folder;
    std::vector<std::string> pairs;  // SOURCE=TARGET
};

struct ReadOptions {
    std::string file;
    std::string folder;
};

// A target as the launcher reads it: Windows-1252, backslash separated, inside the client folder.
bool ToTarget(const std::string& utf8, std::string& target, std::string& error) {
    std::string bad;
    std::string path = utf8;
    std::replace(path.begin(), path.end(), '/', '\\');
    // On failure, `bad` holds the character with no Windows-1252 byte, and it is named in the
    // message.
    if (!platform::Utf8ToCp1252(path, target, &bad)) {
        error = "target " + utf8 + ": the character \"" + bad + "\" has no Windows-1252 byte";
        return false;
    }
    // An empty target is refused too, so "a.txt=" fails here.
    if (!platform::IsPlainRelativePath(target) || target.empty()) {
        error = "target " + utf8 + ": not a path inside the client folder";
        return false;
    }
    return true;
}

// Folder entries come first, then --add pairs in the order given. Each entry passes the target
// both as its name and as its target.
int Build(const BuildOptions& o, std::ostream& out, std::ostream& err) {
    std::vector<PatchSource> entries;
    std::string error;
    if (!o.folder.empty()) {
        std::vector<fs::path> files;
        if (!ListFilesSorted(o.folder, files, error)) {
            err << "morix: " << error << "\n";
            return 1;
        }
        for (const auto& f : files) {
            std::string target;
            if (!ToTarget(f.lexically_relative(o.folder).string(), target, error)) {
                err << "morix: " << error << "\n";
                return 1;
            }
            entries.push_back({target, target, f.string()});
        }
    }
    for (const auto& pair : o.pairs) {
        const auto eq = pair.find('=');
        std::string target;
        // The split is at the first '=', so "a=b=c" has source "a" and target "b=c". "=x" is
        // refused because its source is empty.
        if (eq == std::string::npos || eq == 0) {
            err << "morix: --add " << pair << ": expected SOURCE=TARGET\n";
            return 1;
        }
        if (!ToTarget(pair.substr(eq + 1), target, error)) {
            err << "morix: " << error << "\n";
            return 1;
        }
        entries.push_back({target, target, pair.substr(0, eq)});
    }
    // Neither a folder nor --add is enough alone to be an error; only a build with no entries at
    // all is refused.
    if (entries.empty()) {
        err << "morix: nothing to put in the patch: give a FOLDER or --add SOURCE=TARGET\n";
        return 1;
    }
    if (!WritePatch(o.output, entries, error)) {
        err << "morix: " << error << "\nmorix: nothing was written\n";
        return 1;
    }
    out << "wrote " << o.output << " (" << entries.size() << " entries)\n";
    return 0;
}

// Walks a patch file's entries, handing each to `onEntry`, which reads or skips its data. Returns
// false, with a message naming the entry, when the file is not a patch or is damaged.
template <typename OnEntry>
bool WalkPatch(const std::string& file, std::ostream& err, OnEntry onEntry) {
    PatchReader reader;
    if (!reader.Open(file)) {
        err << "morix: cannot open " << file << "\n";
        return false;
    }
    std::int32_t count = 0;
    if (!reader.ReadMagic() || !reader.ReadInt(count)) {
        err << "morix: " << file << ": not a patch file (wrong magic)\n";
        return false;
    }
    // A negative count skips the loop, and the walk reports success with no entries.
    for (std::int32_t i = 0; i < count; ++i) {
        std::string name, target;
        std::int32_t size = 0;
        // The size is checked against the bytes left before the callback runs. A size of 1000 with
        // 400 bytes remaining is reported as damage instead of being read. A callback returning
        // false is reported the same way.
        if (!reader.ReadString(name) || !reader.ReadString(target) || !reader.ReadInt(size) || size < 0 ||
            static_cast<std::uint64_t>(size) > reader.Remaining() || !onEntry(reader, name, target, size)) {
            err << "morix: " << file << ": damaged at entry " << i + 1 << " of " << count
                << " (a length outside the format, or the file ends early)\n";
            return false;
        }
    }
    return true;
}

int List(const ReadOptions& o, std::ostream& out, std::ostream& err) {
    std::int64_t total = 0;
    std::size_t entries = 0;
    const bool ok = WalkPatch(o.file, err, [&](PatchReader& r, const std::string& name, const std::string& target,
                                               std::int32_t size) {
        // Entries that IsArchiveFile accepts are marked, because they are merged rather than
        // copied.
        out << size << "\t" << platform::Cp1252ToUtf8(name) << "\t" << platform::Cp1252ToUtf8(target)
            << (IsArchiveFile(name) ? "\t(archive: merged into the target)" : "") << "\n";
        total += size;
        ++entries;
        // Skipping the data puts the reader at the next entry's header.
        return r.Skip(static_cast<std::uint64_t>(size));
    });
    // The totals print even after damage, counting only the entries read before it.
    out << entries << " entries, " << total << " bytes of data\n";
    return ok ? 0 : 1;
}

int Extract(const ReadOptions& o, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    fs::create_directories(o.folder, ec);
    const std::string root = fs::absolute(o.folder).string() + "/";
    std::size_t written = 0, skipped = 0;
    const bool ok = WalkPatch(o.file, err, [&](PatchReader& r, const std::string& name, const std::string& target,
                                               std::int32_t size) {
        // A target leading outside the folder is warned about. Its data is skipped so the walk
        // stays aligned, and the entry is counted as skipped.
        const auto path = platform::ResolveInside(root, target);
        if (!path) {
            err << "morix: warning: " << platform::Cp1252ToUtf8(name) << ": target "
                << platform::Cp1252ToUtf8(target) << " leads outside " << o.folder << "; skipped\n";
            ++skipped;
            return r.Skip(static_cast<std::uint64_t>(size));
        }
        EnsureFolder(*path);
        // Each entry gets its own bar, whose total is the entry's size.
        ConsoleProgress progress(platform::Cp1252ToUtf8(target), size);
        if (!WriteEntryData(r, size, {*path}, [&](std::int64_t copied) { progress.Set(copied); })) return false;
        // Setting the full size after the write makes the bar reach 100 percent, whatever the last
        // reported amount was.
        progress.Set(size);
        ++written;
        return true;
    });
    out << written << " files written to " << o.folder << (skipped ? ", " + std::to_string(skipped) + " skipped" : "")
        << "\n";
    // Any skipped entry gives exit code 1, even though every other entry was written.
    return ok && skipped == 0 ? 0 : 1;
}

}  // namespace

void AddPatchCommands(CLI::App& app, std::ostream& out, std::ostream& err, int& exitCode) {
    CLI::App* patch = app.add_subcommand("patch", "Build and inspect patch files");
    patch->require_subcommand(1);

    // Each options struct lives in a shared_ptr held by its callback, so the storage CLI11 fills
    // survives this function.
    auto build = std::make_shared<BuildOptions>();
    CLI::App* b = patch->add_subcommand(
        "build", "Build a patch from a folder (each file goes to its path below the folder) and/or SOURCE=TARGET pairs");
    b->add_option("-o,--output", build->output, "the patch file to write")->required();
    b->add_option("FOLDER", build->folder, "a folder laid out as the client folder");
    b->add_option("--add", build->pairs, "a file and its target in the client folder, as SOURCE=TARGET");
    b->callback([build, &out, &err, &exitCode] { exitCode = Build(*build, out, err); });

    auto list = std::make_shared<ReadOptions>();
    CLI::App* l = patch->add_subcommand("list", "List a patch file's entries: size, name, target");
    l->add_option("FILE", list->file)->required();
    l->callback([list, &out, &err, &exitCode] { exitCode = List(*list, out, err); });

    auto extract = std::make_shared<ReadOptions>();
    CLI::App* x = patch->add_subcommand("extract", "Write a patch file's entries below a folder");
    x->add_option("FILE", extract->file)->required();
    x->add_option("-C,--directory", extract->folder, "the folder to extract into")->required();
    x->callback([extract, &out, &err, &exitCode] { exitCode = Extract(*extract, out, err); });
}
