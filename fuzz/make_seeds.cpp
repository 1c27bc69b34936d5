// Writes the seed corpora of the fuzz targets, one folder per target, from the project's own
// fixtures: the demo's patch folders made into patches and archives by the same library calls the
// admin tool makes (`morix patch build`, `morix grf build`), configurations through the writer the
// admin tool uses, and patch lists as the demo server publishes them.
//
//   fuzz_seeds OUT_DIR [--config Config.vrk]...
//
// A configuration given with --config (the demo's build/examples/demo/Config.vrk) is kept with its
// images cut to their first bytes: the fuzzer mutates small inputs much faster, and a cut image is
// still an image block to the reader. The public sample archives are not copied: `./run fuzz` hands
// their folder to the archive targets as a read-only corpus.
#include <grf/grf.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_writer.h"
#include "patch/patch_file.h"

namespace fs = std::filesystem;

namespace {

std::string g_out;
int g_failures = 0;

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
    ++g_failures;
}

std::string Seed(const std::string& target, const std::string& name) {
    fs::create_directories(g_out + "/" + target);
    return g_out + "/" + target + "/" + name;
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) Fail("cannot write " + path);
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Config(const std::string& name, const PatcherConfigData& c) {
    std::string bytes, error;
    if (!SerializeConfig(c, bytes, &error)) return Fail(name + ": " + error);
    Write(Seed("config_read", name), bytes);
}

PatcherConfigData FullConfig() {
    PatcherConfigData c;
    c.StartCaption = "Jouer";
    c.QuitCaption = "Quitter";
    c.AboutCaption = "\xC0 propos";
    for (int i = 0; i < kStatusTextCount; ++i) c.StatusTexts[static_cast<std::size_t>(i)] = "Etape " + std::to_string(i) + " %d%%";
    c.AboutLanguage = 1036;
    c.AboutText = "Serveur de d\xE9monstration";
    c.BannerKind = 2;
    c.BannerWidth = 468;
    c.MusicEnabled = true;
    c.MusicFile = "bgm\\01.mp3";
    c.ClickSoundEnabled = true;
    c.LogEnabled = true;
    c.BackgroundRect = {0, 0, 640, 480};
    c.StartRect = {10, 400, 120, 30};
    c.QuitRect = {500, 400, 120, 30};
    c.AboutRect = {260, 400, 120, 30};
    c.StartHoverRect = {10, 430, 120, 30};
    c.WindowSize = {640, 480};
    c.StartBounds = {10, 400, 120, 30};
    c.ProgressBounds = {10, 360, 620, 16};
    c.NewsBounds = {10, 10, 620, 330};
    c.ShowStart = c.ShowQuit = c.ShowProgress = c.ShowNews = true;
    c.ProgressFrameColor = 0x00FFFFFF;
    c.ProgressForeColor = 0x0000FF00;
    c.NewsBorderColor = 0x80000005;  // a system colour
    c.ButtonFontName = "DejaVu Sans";
    c.ButtonFontSize = 10;
    c.ButtonFontBold = true;
    c.StatusFontName = "DejaVu Sans";
    c.StatusFontSize = -9;
    c.NewsUrl = "http://127.0.0.1:8080/news.html";
    c.RegisterUrl = "https://example.org/register";
    c.PatchListUrl = "http://127.0.0.1:8080/patchs.ini";
    c.GameExe = "ragexe.exe";
    c.GameParams = "1rag1";
    c.SkinBitmap = {'B', 'M', 0x36, 0, 0, 0, 0, 0};
    c.BannerData = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return c;
}

std::string Archive(const std::string& scratch, const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<grf::SourceFile> sources;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = scratch + "/content" + std::to_string(i);
        Write(path, files[i].second);
        sources.push_back({files[i].first, path});
    }
    const std::string out = scratch + "/archive.grf";
    if (const grf::Status s = grf::CreateArchive(out, sources); !s) {
        Fail("archive: " + s.message);
        return {};
    }
    return Read(out);
}

// The archive `morix grf build FOLDER` makes: paths below the folder become the names.
std::string ArchiveOfFolder(const std::string& scratch, const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string name = fs::relative(e.path(), folder).string();
        for (char& c : name) c = c == '/' ? '\\' : c;
        files.emplace_back(name, Read(e.path().string()));
    }
    return Archive(scratch, files);
}

void Patch(const std::string& name, const std::vector<PatchSource>& entries) {
    std::string error;
    if (!WritePatch(Seed("patch_install", name), entries, error)) Fail(name + ": " + error);
}

// The entries `morix patch build FOLDER` makes: each file goes to its path below the folder.
std::vector<PatchSource> EntriesOfFolder(const std::string& folder) {
    std::vector<PatchSource> entries;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string target = fs::relative(e.path(), folder).string();
        for (char& c : target) c = c == '/' ? '\\' : c;
        entries.push_back({e.path().filename().string(), target, e.path().string()});
    }
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR [--config Config.vrk]...\n");
        return 2;
    }
    g_out = argv[1];
    std::vector<std::string> configs;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--config") configs.push_back(argv[i + 1]);
    }
    const std::string examples = std::string(MORIX_SOURCE_DIR) + "/examples/demo";
    const std::string scratch = g_out + "/.scratch";
    fs::create_directories(scratch);

    // Config.vrk
    Config("smallest.vrk", PatcherConfigData{});
    Config("full.vrk", FullConfig());
    PatcherConfigData noBanner = FullConfig();
    noBanner.BannerKind = 0;
    noBanner.BannerData.clear();
    Config("no-banner.vrk", noBanner);
    for (std::size_t i = 0; i < configs.size(); ++i) {
        PatcherConfigData c;
        std::string error;
        if (!ReadConfigFile(configs[i], c, &error)) {
            Fail(error);
            continue;
        }
        c.SkinBitmap.resize(std::min<std::size_t>(c.SkinBitmap.size(), 64));
        c.BannerData.resize(std::min<std::size_t>(c.BannerData.size(), 64));
        Config("given-" + std::to_string(i) + ".vrk", c);
    }

    // Archives: the demo's two patch folders, one with the merge target's names in other letter
    // case and slashes, one without files.
    const std::string textures = ArchiveOfFolder(scratch, examples + "/patch1");
    const std::string items = ArchiveOfFolder(scratch, examples + "/patch2");
    const std::string overlap = Archive(scratch, {{"DATA/ItemDesc.txt", "New item descriptions.\n"},
                                                  {"data\\new\\added.txt", std::string(5000, 'n')},
                                                  {"readme.txt", "replaced"}});
    const std::string empty = Archive(scratch, {});
    for (const char* target : {"grf_read", "grf_merge"}) {
        Write(Seed(target, "demo-textures.grf"), textures);
        Write(Seed(target, "demo-items.grf"), items);
        Write(Seed(target, "overlap.grf"), overlap);
        Write(Seed(target, "empty.grf"), empty);
    }

    // Patch files, as the demo server publishes them and beyond.
    Patch("demo-textures.gpf", EntriesOfFolder(examples + "/patch1"));
    Write(scratch + "/data.grf", items);
    Patch("demo-items.gpf", {{"data.grf", "data.grf", scratch + "/data.grf"}});
    Write(scratch + "/new.grf", overlap);
    Patch("new-archive.gpf", {{"extra.grf", "new\\extra.grf", scratch + "/new.grf"}, {"DATA.GRF", "data.grf", scratch + "/new.grf"}});
    Write(scratch + "/Config.vrk", Read(Seed("config_read", "full.vrk")));
    Write(scratch + "/short", "tiny");
    Patch("config.gpf", {{"Config.vrk", "Config.vrk", scratch + "/Config.vrk"}, {"Config.vrk", "CONFIG.VRK", scratch + "/short"}});
    Write(scratch + "/sky", "sky");
    Write(scratch + "/big", std::string(9000, 'b'));
    Patch("mixed.gpf", {{"sky.txt", "data\\texture\\sky.txt", scratch + "/sky"},
                        {"Sky.txt", "DATA\\Texture\\SKY.TXT", scratch + "/big"},
                        {"readme.txt", "data/readme.txt", scratch + "/short"},
                        {"outside", "..\\outside.txt", scratch + "/short"},
                        {"absolute", "/tmp/absolute.txt", scratch + "/short"},
                        {"drive", "C:\\x.txt", scratch + "/short"},
                        {"deep", "a\\.\\b\\\\c\\d.bin", scratch + "/big"},
                        {"config.vrk", "data\\config.vrk", scratch + "/short"}});
    Patch("empty.gpf", {});

    // Patch lists: the list, a zero byte, then the registry.
    using namespace std::string_literals;
    const std::string list = "[options]\r\ndeny_play=0\r\n[patchs]\r\nhttp://127.0.0.1:8080/demo-textures.gpf=1\r\n"
                             "http://127.0.0.1:8080/demo-items.gpf=1\r\n";
    Write(Seed("patch_list", "demo-fresh.ini"), list);
    Write(Seed("patch_list", "demo-half-installed.ini"), list + "\0"s + "[patchs]\r\ndemo-textures.gpf=1\r\nold.gpf=1\r\n");
    Write(Seed("patch_list", "options.ini"),
          "\xEF\xBB\xBF; the server's list\r\n[Options]\r\nDeny_Play = \"1\"\r\ndeny_getpatch=$0\r\n[PATCHS]\r\n"
          "p/a.gpf = '1'\r\np/b.gpf=0\r\nhttp://h/c.gpf\r\n[patchs]\r\nhttp://h/d.gpf=0x1\r\n"s +
              "\0"s + "[patchs]\nb.gpf=1\na.gpf=0\n");
    Write(Seed("patch_list", "deny-getpatch.ini"), "[options]\r\ndeny_getpatch=1\r\n[patchs]\r\nhttp://h/a.gpf=1\r\n");

    // Command-line words, separated by zero bytes.
    Write(Seed("join_params", "update1"), "UPDATE_1\0/opt/game/MorixPatcher"s);
    Write(Seed("join_params", "update2"), "UPDATE_2\0/opt/game/MorixTMP_MorixPatcher"s);
    Write(Seed("join_params", "game-params"), "-connect\0 127.0.0.1 \0\t6900\t\0"s);

    std::error_code ec;
    fs::remove_all(scratch, ec);
    return g_failures == 0 ? 0 : 1;
}
