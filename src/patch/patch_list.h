// The server's patch list and the registry of installed patches: which patches to fetch, in which
// order, and how they are recorded. Texts are compared byte for byte, letter case included.
#pragma once

#include <string>
#include <string_view>

// The text after the last "/" of a patch address (the whole address when it holds none; empty when
// it ends in "/"). The registry and the local patch files know a patch by this name.
std::string PatchFileName(std::string_view address);

// Reads ServerListPath and RegistryPath into the engine state and sets DenyPlay. True when
// DownloadList names at least one patch to fetch.
bool ReadServerList();

// Fills DownloadList with the published addresses whose file name the registry does not hold as
// installed. True when there is at least one.
bool SelectPatches();

// Rewrites the registry: the earlier entries that were not downloaded again, then every downloaded
// patch, each as "name=1" CR LF after "[patchs]" CR LF. A name starting with "[" is left out: read
// back, it would open a section and hide every later entry. Written through a temporary file and a
// rename, so a crash leaves the old registry or the new one. A failure is silent.
void WriteRegistry();

// Removes the patch called `name` from the registry, written in the same way, so the next run fetches
// it again: for a patch that could not be installed whole. Nothing happens without a registry.
void ForgetPatch(const std::string& name);
