// Installing downloaded patch files into the client folder.
#pragma once

#include <string>

// Installs every patch file of InstallList in order: plain files written to their targets, archives
// merged into the client's archives, a new Config.vrk accepted only with its magic (then
// ConfigReplaced is set), a new launcher handed over to once its patch file is done. Each patch file
// is deleted after it, then every archive merged into is repacked; a patch file that merged into an
// archive is deleted only after that repack. A patch with an entry that could not be put in place
// (not written, not merged) is removed from the registry, to be fetched again by the next run.
// InstallList and RepackList are not cleared.
void InstallPatches();

// True when the extension of `path` (after the last dot of its last part), in any letter case, is
// ".grf" or ".gpf".
bool IsArchiveFile(const std::string& path);

// Creates the folder that holds `path`, with every missing parent. Failures are ignored.
void EnsureFolder(const std::string& path);
