// The readable description of a Config.vrk that server admins write: a UTF-8 TOML file naming every
// field, with colours as "#RRGGBB" and the skin and banner as image file paths.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"

// Reads the description at `path` into `out`. Texts are converted to Windows-1252; relative image
// paths are taken from the description's folder. Fails with an error naming the field when a field
// is missing, unknown, of the wrong kind or out of range, a text has a character with no
// Windows-1252 byte or is over 255 bytes, or an image cannot be read. `warnings` receives notes that
// do not stop the build (an image that does not look like its declared kind).
bool ParseDescription(const std::string& path, PatcherConfigData& out, std::string& error,
                      std::vector<std::string>& warnings);

// Where the printed description says the skin and banner lie, and whether they were written there.
struct DescriptionImages {
    std::string skin;
    std::string banner;
    bool extracted = false;
};

// The description of `config`: every field in file order, with comments. ParseDescription of it gives
// `config` back (flags as 0/1) when the images are found at the paths printed.
std::string PrintDescription(const PatcherConfigData& config, const DescriptionImages& images);

// The usual file extension of a banner of `kind`: swf, jpg, png, or bin for an unknown kind.
std::string BannerExtension(int kind);
