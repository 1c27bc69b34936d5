/*
 * Adds the grf subcommands and runs each one through the grf library. ls prints the header and the
 * entry table. build packs a sorted folder walk, with names turned into CP949 and backslashes.
 * extract streams each file entry below a folder through a temporary file. merge and repack wrap
 * the library's operations with a progress bar stepped per file. verify reports each file that
 * cannot be read back. Every subcommand has its own Options, filled by CLI11 during parsing and
 * read by its callback, which stores the runner's result in exitCode.
 */
#include "tools/grf_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>

#include <grf/grf.h>

#include "platform/client_path.h"
#include "platform/files.h"
#include "tools/console_progress.h"
#include "tools/cp949.h"
#include "tools/folder_walk.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    std::string archive;
    std::string other;   // build: source folder; merge: source archive; repack: temporary path
    std::string folder;  // extract: destination
};

// Sixteen bytes fit "0x" plus eight hex digits, so 512 prints as "0x200".
std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Returns 1, the exit code for a failed operation.
int Fail(std::ostream& err, const grf::Status& status) {
    err << "morix: " << status.message << "\n";
    return 1;
}

int Ls(const Options& o, std::ostream& out, std::ostream& err) {
    std::uint32_t version = 0;
    // The version word is read first, so a header that Open refuses still gets its version printed
    // before the error.
    if (grf::Status s = grf::ReadVersionWord(o.archive, version); !s) return Fail(err, s);
    grf::Archive archive;
    if (grf::Status s = grf::Archive::Open(o.archive, archive); !s) {
        out << "version\t" << Hex(version) << "\n";
        return Fail(err, s);
    }
    const grf::SpaceUsage space = archive.MeasureSpace();
    out << "version\t" << Hex(version) << "\nfiles\t" << archive.FileCount() << "\nwasted bytes\t"
        << space.wastedBytes << "\n#flags\tcsize\tasize\tusize\toffset\tname\n";
    for (const grf::Entry& e : archive.Entries()) {
        out << Hex(e.flags) << "\t" << e.compressedLength << "\t" << e.alignedLength << "\t" << e.realLength << "\t"
            << e.offset << "\t" << ShowCp949(e.name) << "\n";
    }
    return 0;
}

int Build(const Options& o, std::ostream& out, std::ostream& err) {
    std::vector<fs::path> files;
    std::string error;
    if (!ListFilesSorted(o.other, files, error)) {
        err << "morix: " << error << "\n";
        return 1;
    }
    std::vector<grf::SourceFile> sources;
    for (const auto& f : files) {
        std::string name;
        // For folder "data", the file "data/sprite/a.spr" becomes "sprite/a.spr", and then
        // "sprite\a.spr" below.
        std::string relative = f.lexically_relative(o.other).string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        if (!Utf8ToCp949(relative, name)) {
            err << "morix: " << relative << ": the name cannot be written in the Korean code page of archives\n";
            return 1;
        }
        // This is only a warning: the name is kept and the archive is still built.
        if (grf::IsNameRefusedByServers(name)) {
            err << "morix: warning: " << relative << ": names of " << grf::kServerNameLimit
                << " bytes or more are refused by server emulators\n";
        }
        sources.push_back({name, f.string()});
    }
    if (grf::Status s = grf::CreateArchive(o.archive, sources); !s) return Fail(err, s);
    out << "wrote " << o.archive << " (" << sources.size() << " files)\n";
    return 0;
}

// Streams an entry into `path` through a temporary file beside it, so memory stays small whatever
// the entry's size and a failed read leaves no partial file.
grf::Status ExtractEntry(const grf::Archive& archive, const grf::Entry& e, const std::string& path) {
    // Parent folders are made first, so nested names like "a/b/c.txt" can be opened.
    platform::CreateFolders(platform::FolderOf(path));
    const std::string temp = path + ".MorixTMP";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return grf::Status::Failure("cannot create " + temp);
    grf::Status s = archive.StreamContent(e, [&](std::span<const std::uint8_t> piece) {
        // write may accept only part of a piece, so the loop writes until the piece is done. A
        // return of 0 or -1 fails the whole stream.
        for (std::size_t done = 0; done < piece.size();) {
            const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
            if (n <= 0) return grf::Status::Failure("cannot write " + temp);
            done += static_cast<std::size_t>(n);
        }
        return grf::Status::Success();
    });
    // A close error replaces the status only when streaming succeeded, so the first failure's
    // message is the one kept.
    if (::close(fd) != 0 && s) s = grf::Status::Failure("cannot write " + temp);
    // The rename runs only after every piece is written, so an existing file at `path` is replaced
    // only by a complete copy.
    if (s && ::rename(temp.c_str(), path.c_str()) != 0) s = grf::Status::Failure("cannot rename " + temp);
    if (!s) ::unlink(temp.c_str());
    return s;
}

int Extract(const Options& o, std::ostream& out, std::ostream& err) {
    grf::Archive archive;
    if (grf::Status s = grf::Archive::Open(o.archive, archive); !s) return Fail(err, s);
    std::error_code ec;
    fs::create_directories(o.folder, ec);
    // The trailing slash marks root as a folder prefix for ResolveInside.
    const std::string root = fs::absolute(o.folder).string() + "/";
    ConsoleProgress progress("extracting", static_cast<std::int64_t>(archive.FileCount()));
    std::size_t written = 0, failed = 0;
    for (const grf::Entry& e : archive.Entries()) {
        // Entries that IsFile rejects are neither written nor counted, nor do they step the bar.
        if (!e.IsFile()) continue;
        std::string name;
        // A name that is not valid CP949 is still extracted, under its \xNN-escaped form.
        if (!Cp949ToUtf8(e.name, name)) name = ShowCp949(e.name);
        const auto path = platform::ResolveInside(root, name);
        // When ResolveInside gives no path, the entry counts as failed and nothing is written for
        // it.
        const grf::Status s = path ? ExtractEntry(archive, e, *path) : grf::Status::Failure(name + ": leads outside the folder");
        if (s) ++written;
        else ++failed, err << "\nmorix: " << s.message << "\n";
        progress.Step();
    }
    out << written << " files written to " << o.folder << (failed ? ", " + std::to_string(failed) + " failed" : "") << "\n";
    // One failed entry makes the exit code 1, even when the rest were written.
    return failed ? 1 : 0;
}

int Merge(const Options& o, std::ostream& out, std::ostream& err) {
    std::uint32_t count = 0;
    // The source's file count is read first to size the bar, and Merge then steps it once per
    // callback.
    if (grf::Status s = grf::ReadFileCount(o.other, count); !s) return Fail(err, s);
    ConsoleProgress progress("merging", count);
    if (grf::Status s = grf::Merge(o.archive, o.other, [&] { progress.Step(); }); !s) return Fail(err, s);
    out << "merged " << count << " files of " << o.other << " into " << o.archive << "\n";
    return 0;
}

int Repack(const Options& o, std::ostream& out, std::ostream& err) {
    std::uint32_t count = 0;
    if (grf::Status s = grf::ReadFileCount(o.archive, count); !s) return Fail(err, s);
    // The size is taken before repacking, so the output can show it beside the size afterwards.
    const std::uint64_t before = fs::file_size(o.archive);
    // Without --temp, the working file is MorixTMPGRF.grf in the archive's own folder.
    const std::string temp = o.other.empty() ? platform::FolderOf(fs::absolute(o.archive).string()) + "MorixTMPGRF.grf" : o.other;
    ConsoleProgress progress("repacking", count);
    if (grf::Status s = grf::Repack(o.archive, temp, [&] { progress.Step(); }); !s) return Fail(err, s);
    out << "repacked " << o.archive << ": " << count << " files, " << before << " -> " << fs::file_size(o.archive)
        << " bytes\n";
    return 0;
}

int Verify(const Options& o, std::ostream& out, std::ostream& err) {
    grf::VerifyReport report;
    const grf::Status s = grf::Verify(o.archive, report);
    for (const auto& v : report.files) {
        if (!v.ok) err << "morix: " << ShowCp949(v.name) << ": " << v.message << "\n";
    }
    // A failed status with no per-file results means nothing could be read. Only then is the
    // status message printed, and nothing is counted.
    if (!s && report.files.empty()) return Fail(err, s);
    // With 10 files of which 2 failed, this prints "8 of 10".
    out << report.files.size() - report.failed << " of " << report.files.size() << " files read back\n";
    return s ? 0 : 1;
}

}  // namespace

// The shared Options outlives this function because each callback holds a copy of the pointer.
// CLI11 writes into *o during parsing, and the runner reads it afterwards.
void AddGrfCommands(CLI::App& app, std::ostream& out, std::ostream& err, int& exitCode) {
    CLI::App* grfApp = app.add_subcommand("grf", "Inspect, build, merge and repack GRF archives");
    // Exactly one grf subcommand must be given.
    grfApp->require_subcommand(1);
    auto add = [&](const char* name, const char* help, int (*run)(const Options&, std::ostream&, std::ostream&),
                   auto configure) {
        auto o = std::make_shared<Options>();
        CLI::App* c = grfApp->add_subcommand(name, help);
        configure(*c, *o);
        // out, err and exitCode are captured by reference, so they must outlive app.parse.
        c->callback([o, run, &out, &err, &exitCode] { exitCode = run(*o, out, err); });
    };
    add("ls", "List an archive's version and records", Ls,
        [](CLI::App& c, Options& o) { c.add_option("ARCHIVE", o.archive)->required(); });
    add("build", "Build an archive from a folder (paths below it become the names)", Build, [](CLI::App& c, Options& o) {
        c.add_option("-o,--output", o.archive, "the archive to write")->required();
        c.add_option("FOLDER", o.other)->required();
    });
    add("extract", "Write an archive's files below a folder", Extract, [](CLI::App& c, Options& o) {
        c.add_option("ARCHIVE", o.archive)->required();
        c.add_option("-C,--directory", o.folder)->required();
    });
    add("merge", "Merge SOURCE into TARGET (crash-safe: the target is never left half-written)", Merge,
        [](CLI::App& c, Options& o) {
            c.add_option("TARGET", o.archive)->required();
            c.add_option("SOURCE", o.other)->required();
        });
    add("repack", "Rewrite an archive without unused space", Repack, [](CLI::App& c, Options& o) {
        c.add_option("ARCHIVE", o.archive)->required();
        c.add_option("--temp", o.other, "working file beside the archive (default MorixTMPGRF.grf in its folder)");
    });
    add("verify", "Read back every file of an archive", Verify,
        [](CLI::App& c, Options& o) { c.add_option("ARCHIVE", o.archive)->required(); });
}
