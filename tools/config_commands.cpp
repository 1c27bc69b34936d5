/*
 * Adds "config build" and "config show" to a CLI11 application. Each subcommand fills a shared
 * options struct from its arguments, and its callback runs Build or Show. Results go to out,
 * messages go to err, and the return value lands in exitCode. Build parses a TOML description and
 * writes the serialized configuration atomically. Show reads a configuration, can extract its
 * images, and prints the description or writes it to a file.
 */
#include "tools/config_commands.h"

#include <filesystem>
#include <memory>
#include <ostream>

#include "config/config_writer.h"
#include "platform/files.h"
#include "tools/config_description.h"

namespace {

namespace fs = std::filesystem;

struct BuildOptions {
    std::string description;
    std::string output;
};

struct ShowOptions {
    std::string file;
    std::string extractDir;
    std::string output;
};

// Returns 0 on success and 1 on failure. Warnings are printed even when the build then fails.
int Build(const BuildOptions& o, std::ostream& out, std::ostream& err) {
    PatcherConfigData config;
    std::string error;
    std::vector<std::string> warnings;
    const bool ok = ParseDescription(o.description, config, error, warnings);
    for (const auto& w : warnings) err << "morix: warning: " << w << "\n";
    std::string bytes;
    // Short-circuits: the first failing step leaves its message in error. The write comes last, so
    // no output file is touched unless parsing and serializing both succeed.
    if (!ok || !SerializeConfig(config, bytes, &error) || !platform::WriteFileAtomic(o.output, bytes, &error)) {
        err << "morix: " << error << "\nmorix: nothing was written\n";
        return 1;
    }
    out << "wrote " << o.output << " (" << bytes.size() << " bytes)\n";
    return 0;
}

// Writes the block's raw bytes as they are.
bool WriteImage(const fs::path& file, const ConfigBlock& block, std::string& error) {
    return platform::WriteFileAtomic(file.string(),
                                     std::string_view(reinterpret_cast<const char*>(block.data()), block.size()),
                                     &error);
}

int Show(const ShowOptions& o, std::ostream& out, std::ostream& err) {
    PatcherConfigData config;
    std::string error;
    if (!ReadConfigFile(o.file, config, &error)) {
        err << "morix: " << error << "\n";
        return 1;
    }
    // These default names are printed when nothing is extracted; the banner's extension follows
    // its kind, and false marks the images as not extracted.
    DescriptionImages images{"skin.bmp", "banner." + BannerExtension(config.BannerKind), false};
    if (!o.extractDir.empty()) {
        std::error_code ec;
        // A failure to create the folder is ignored here; it shows up as a write error just below.
        fs::create_directories(o.extractDir, ec);
        const fs::path dir = fs::absolute(o.extractDir);
        const fs::path skin = dir / images.skin, banner = dir / images.banner;
        // The skin is written only when it is non-empty, and the banner only when BannerKind is
        // above 0. The first failure stops the command.
        if ((!config.SkinBitmap.empty() && !WriteImage(skin, config.SkinBitmap, error)) ||
            (config.BannerKind > 0 && !WriteImage(banner, config.BannerData, error))) {
            err << "morix: " << error << "\n";
            return 1;
        }
        // Paths are printed so that a build of the printed description finds the images: relative
        // to the description's own folder when it is written to a file, absolute otherwise.
        const fs::path base = o.output.empty() ? fs::path() : fs::absolute(o.output).parent_path();
        // For example, with the output /work/desc.toml and the skin /work/img/skin.bmp, the
        // printed path is "img/skin.bmp".
        auto shown = [&](const fs::path& p) { return (base.empty() ? p : p.lexically_relative(base)).string(); };
        images = {shown(skin), shown(banner), true};
    }
    const std::string text = PrintDescription(config, images);
    // With no -o, the description goes to out.
    if (o.output.empty()) {
        out << text;
    } else if (!platform::WriteFileAtomic(o.output, text, &error)) {
        err << "morix: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

CLI::App* AddConfigCommands(CLI::App& app, std::ostream& out, std::ostream& err, int& exitCode) {
    CLI::App* config = app.add_subcommand("config", "Build and inspect Config.vrk");
    // Exactly one of build or show must be given.
    config->require_subcommand(1);

    // Held by a shared_ptr because CLI11 writes into its fields and the callback keeps a copy, so
    // the options outlive this function.
    auto build = std::make_shared<BuildOptions>();
    CLI::App* b = config->add_subcommand("build", "Build Config.vrk from a description (TOML, UTF-8)");
    b->add_option("DESCRIPTION", build->description, "the description file")->required();
    b->add_option("-o,--output", build->output, "the Config.vrk to write")->required();
    // out, err and exitCode are captured by reference, so they must outlive the parsing that runs
    // the callback.
    b->callback([build, &out, &err, &exitCode] { exitCode = Build(*build, out, err); });

    auto show = std::make_shared<ShowOptions>();
    CLI::App* s = config->add_subcommand("show", "Print the description of a Config.vrk");
    s->add_option("FILE", show->file, "the Config.vrk to read")->required();
    s->add_option("--extract", show->extractDir, "write the skin and banner images into this folder");
    s->add_option("-o,--output", show->output, "write the description to this file instead of printing it");
    s->callback([show, &out, &err, &exitCode] { exitCode = Show(*show, out, err); });
    return config;
}
