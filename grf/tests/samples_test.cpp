// Checks the reader against public archives that other tools wrote, using the expected
// listings published with them (produced by an independent reader).

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "grf/archive.h"
#include "grf/merge.h"
#include "grf/repack.h"
#include "grf/verify.h"
#include "support.h"

namespace grf::test {
namespace {

// Set by the build; the tests skip when README.md is not found there.
const std::filesystem::path kSamples = GRF_SAMPLES_DIR;

// Expands to an unbraced if, so it must stand as its own statement at the top of a test.
#define SKIP_WITHOUT_SAMPLES()                                                                  \
    if (!std::filesystem::exists(kSamples / "README.md"))                                       \
    GTEST_SKIP() << "public GRF samples not found at " << kSamples << " (set GRF_SAMPLES_DIR)"

// One tab-separated record line of a listing, with the fields in column order.
struct ExpectedRecord {
    unsigned flags = 0;
    std::uint32_t compressed = 0, aligned = 0, real = 0, offset = 0;
    std::string crc;     // hex, or "-"
    std::string status;  // ok, FAIL, dir
    std::string name;    // CP949, converted from the listing's UTF-8
};

struct ExpectedListing {
    std::map<std::string, std::string> fields;   // version, key, seed, counter, table_offset
    std::map<std::string, std::string> summary;  // entries=, files=, ...
    std::vector<ExpectedRecord> records;
};

// Turns a listing name into the bytes the archive stores, so names can be compared as raw strings.
// Falls back to an EUC-KR converter when iconv has no CP949 one, and throws when neither opens.
std::string Utf8ToCp949(const std::string& utf8) {
    iconv_t cd = ::iconv_open("CP949", "UTF-8");
    if (cd == iconv_t(-1)) cd = ::iconv_open("EUC-KR", "UTF-8");
    if (cd == iconv_t(-1)) throw std::runtime_error("no CP949 converter for the expected names");
    std::string in = utf8;
    // Twice the input plus 4 is always enough, because a character CP949 can hold never takes more
    // bytes there than in UTF-8: a Hangul syllable takes 3 bytes in UTF-8 and 2 in CP949.
    std::string out(in.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    // One call converts the whole name. Any unconvertible or incomplete sequence returns -1, which
    // throws below.
    const std::size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    if (rc == std::size_t(-1)) throw std::runtime_error("cannot convert " + utf8);
    // outLeft is the unused tail of the buffer; cutting it off leaves only the converted bytes.
    out.resize(out.size() - outLeft);
    return out;
}

// The README gives, under "### <file>", a fenced block: key/value lines, a '#' header,
// one tab-separated line per record, FAIL:/warning: notes, and a summary line.
std::map<std::string, ExpectedListing> ParseReadme() {
    std::ifstream in(kSamples / "README.md");
    std::map<std::string, ExpectedListing> listings;
    std::string line, current;
    bool inBlock = false;
    while (std::getline(in, line)) {
        // A heading names the archive whose listing follows.
        if (line.rfind("### ", 0) == 0) {
            current = line.substr(4);
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            // A fence opens a block only after a heading, and closing one clears the name, so a
            // later block with no heading of its own is ignored. For example: heading x.grf, then
            // a fence starts a block, then the next fence ends it and clears x.grf.
            inBlock = !inBlock && !current.empty();
            if (!inBlock) current.clear();
            continue;
        }
        // Blank lines, the '#' column header and the FAIL:/warning: notes hold nothing that is
        // compared here.
        if (!inBlock || line.empty() || line[0] == '#' || line.rfind("FAIL:", 0) == 0 ||
            line.rfind("warning:", 0) == 0)
            continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
        ExpectedListing& l = listings[current];
        // The summary is space-separated key=value words after a tab, such as entries=3 files=2,
        // stored by key. cols.at(1) throws if the tab is missing.
        if (cols[0] == "summary") {
            std::stringstream words(cols.at(1));
            for (std::string w; words >> w;) {
                const auto eq = w.find('=');
                l.summary[w.substr(0, eq)] = w.substr(eq + 1);
            }
        } else if (cols.size() == 2) {
            l.fields[cols[0]] = cols[1];
        } else if (cols.size() == 8) {
            ExpectedRecord r;
            r.flags = unsigned(std::stoul(cols[0], nullptr, 16));
            r.compressed = std::uint32_t(std::stoul(cols[1]));
            r.aligned = std::uint32_t(std::stoul(cols[2]));
            r.real = std::uint32_t(std::stoul(cols[3]));
            r.offset = std::uint32_t(std::stoul(cols[4]));
            r.crc = cols[5];
            r.status = cols[6];
            r.name = Utf8ToCp949(cols[7]);
            l.records.push_back(r);
        }
    }
    return listings;
}

// Lowercase and zero-padded to 8 digits, as in the listing's crc column: 0x1a2b gives 00001a2b.
std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// No padding: 0x200 gives 0x200.
std::string HexVersion(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

TEST(PublicSamples, EveryListingMatches) {
    SKIP_WITHOUT_SAMPLES();
    const auto listings = ParseReadme();
    ASSERT_FALSE(listings.empty()) << "no listing found in the samples' README";
    // Each listing is checked against the archive of the same name in the samples folder.
    for (const auto& [file, expected] : listings) {
        SCOPED_TRACE(file);
        const std::string path = (kSamples / file).string();
        Archive archive;
        const Status opened = Archive::Open(path, archive);
        ASSERT_TRUE(opened.ok) << opened.message;
        const Header& h = archive.GetHeader();
        EXPECT_EQ(HexVersion(h.version), expected.fields.at("version"));
        // The listings name only two key forms; any form other than Zero is shown as 01..0e.
        EXPECT_EQ(h.key == KeyForm::Zero ? "zero" : "01..0e", expected.fields.at("key"));
        EXPECT_EQ(std::to_string(h.seed), expected.fields.at("seed"));
        EXPECT_EQ(std::to_string(h.counter), expected.fields.at("counter"));
        EXPECT_EQ(std::to_string(h.tableOffset), expected.fields.at("table_offset"));

        VerifyReport report;
        (void)Verify(path, report);  // failures are expected for some samples; checked below
        // Records are compared one to one in table order, directory records included.
        ASSERT_EQ(archive.Entries().size(), expected.records.size());
        std::size_t fileIndex = 0, files = 0, dirs = 0, ok = 0, failed = 0;
        for (std::size_t i = 0; i < expected.records.size(); ++i) {
            const ExpectedRecord& x = expected.records[i];
            const Entry& e = archive.Entries()[i];
            SCOPED_TRACE(e.name);
            EXPECT_EQ(e.name, x.name);
            EXPECT_EQ(e.flags, x.flags);
            EXPECT_EQ(e.compressedLength, x.compressed);
            EXPECT_EQ(e.alignedLength, x.aligned);
            EXPECT_EQ(e.realLength, x.real);
            EXPECT_EQ(e.offset, x.offset);
            // Directory records have no verdict, so fileIndex advances only on files. The test
            // relies on report.files following the file records in table order.
            if (!e.IsFile()) {
                EXPECT_EQ(x.status, "dir");
                ++dirs;
                continue;
            }
            ++files;
            // Checks the index before using it, so a short report fails the test instead of
            // reading past the end.
            ASSERT_LT(fileIndex, report.files.size());
            const EntryVerdict& v = report.files[fileIndex++];
            EXPECT_EQ(v.ok ? "ok" : "FAIL", x.status) << v.message;
            if (v.ok) {
                // The CRC is compared only for records that verified.
                EXPECT_EQ(Hex(v.crc32), x.crc);
                ++ok;
            } else {
                ++failed;
            }
        }
        EXPECT_EQ(std::to_string(archive.Entries().size()), expected.summary.at("entries"));
        EXPECT_EQ(std::to_string(files), expected.summary.at("files"));
        // FileCount must agree with the files counted while walking the entries.
        EXPECT_EQ(std::to_string(archive.FileCount()), expected.summary.at("files"));
        EXPECT_EQ(std::to_string(dirs), expected.summary.at("dirs"));
        EXPECT_EQ(std::to_string(ok), expected.summary.at("ok"));
        EXPECT_EQ(std::to_string(failed), expected.summary.at("failed"));
        const SpaceUsage space = archive.MeasureSpace();
        EXPECT_EQ(std::to_string(space.wastedBytes), expected.summary.at("wasted_bytes"));
        EXPECT_EQ(std::to_string(space.sharedRanges), expected.summary.at("shared_ranges"));
        EXPECT_EQ(space.tableAtEnd ? "yes" : "no", expected.summary.at("table_at_end"));
    }
}

TEST(PublicSamples, Version300IsReportedAndNeverMerged) {
    SKIP_WITHOUT_SAMPLES();
    const std::string v300 = (kSamples / "v300-small.grf").string();
    std::uint32_t version = 0;
    // The version word can be read even though Open refuses the archive.
    ASSERT_TRUE(ReadVersionWord(v300, version).ok);
    EXPECT_EQ(version, 0x300u);
    Archive archive;
    EXPECT_FALSE(Archive::Open(v300, archive).ok);

    TempDir dir;
    const std::string target = dir.Path("target.grf");
    std::filesystem::copy_file(kSamples / "v200-small.grf", target);
    const std::string before = ReadAll(target);
    // As a source, the 0x300 archive makes the merge fail, and the 0x200 target stays byte for
    // byte the same.
    EXPECT_FALSE(Merge(target, v300, {}).ok);
    EXPECT_EQ(ReadAll(target), before);

    const std::string v300Target = dir.Path("v300.grf");
    std::filesystem::copy_file(v300, v300Target);
    // As a target, both merge and repack fail and leave its bytes equal to the sample's.
    EXPECT_FALSE(Merge(v300Target, (kSamples / "v200-small.grf").string(), {}).ok);
    EXPECT_EQ(ReadAll(v300Target), ReadAll(v300));
    EXPECT_FALSE(Repack(v300Target, dir.Path("t"), {}).ok);
    EXPECT_EQ(ReadAll(v300Target), ReadAll(v300));
}

TEST(PublicSamples, Version103ReadsButIsNeverWritten) {
    SKIP_WITHOUT_SAMPLES();
    const std::string v103 = (kSamples / "v103-small-encrypted.grf").string();
    std::uint32_t version = 0;
    ASSERT_TRUE(ReadVersionWord(v103, version).ok);
    EXPECT_EQ(version, 0x103u);

    TempDir dir;
    const std::string target = dir.Path("target.grf");
    std::filesystem::copy_file(kSamples / "v200-korean-names.grf", target);
    const std::string before = ReadAll(target);
    // A 0x103 source is refused with a message naming 0x200, and the target is left untouched.
    const Status s = Merge(target, v103, {});
    ASSERT_FALSE(s.ok);
    EXPECT_NE(s.message.find("only 0x200"), std::string::npos) << s.message;
    EXPECT_EQ(ReadAll(target), before);
}

// Others' archives go through merge and repack and keep every content intact.
TEST(PublicSamples, MergeAndRepackKeepContents) {
    SKIP_WITHOUT_SAMPLES();
    TempDir dir;
    const std::string target = dir.Path("target.grf");
    std::filesystem::copy_file(kSamples / "v200-table-mid-file.grf", target);
    const std::string source = (kSamples / "v200-small.grf").string();

    // The target is read first and the source second, so a name present in both keeps the source's
    // content.
    std::map<std::string, std::string> expected;
    for (const FileContent& f : ReadEverything(target)) expected[f.name] = f.content;
    for (const FileContent& f : ReadEverything(source)) expected[f.name] = f.content;

    int calls = 0;
    ASSERT_TRUE(Merge(target, source, [&] { ++calls; }).ok);
    // calls is never reset, so the repack's calls add to the merge's: 8 first, then 17 more for
    // these samples.
    EXPECT_EQ(calls, 8);
    ASSERT_TRUE(Repack(target, dir.Path("repack.tmp"), [&] { ++calls; }).ok);
    EXPECT_EQ(calls, 8 + 17);

    Archive a;
    ASSERT_TRUE(Archive::Open(target, a).ok);
    // After the repack nothing is wasted, and every name maps to the expected content.
    EXPECT_EQ(a.MeasureSpace().wastedBytes, 0u);
    std::map<std::string, std::string> got;
    for (const FileContent& f : ReadEverything(target)) got[f.name] = f.content;
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace grf::test
