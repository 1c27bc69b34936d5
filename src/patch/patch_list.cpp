/*
 * Decides which patches to download and records which are installed. ReadServerList reads the
 * server's list and the local registry into PatchState, and SelectPatches then builds DownloadList
 * from the server entries set to 1 whose file name is not yet recorded. WriteRegistry rewrites the
 * registry from InstalledEntries and DownloadList, while ForgetPatch rereads the registry from
 * disk and drops one name. Entries are matched on PatchFileName, the part after the last slash, so
 * a patch moved to another address still counts as installed.
 */
#include "patch/patch_list.h"

#include "patch/patch_state.h"
#include "platform/files.h"
#include "platform/ini.h"

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Read back, a line whose text starts with "[" opens a section and hides every entry after it from
// the registry's patchs section: a name that would make such a line cannot be recorded.
bool Recordable(std::string_view name) {
    const std::string_view text = Trim(name);
    return text.empty() || text.front() != '[';
}

}  // namespace

std::string PatchFileName(std::string_view address) {
    // An address ending in '/' names no file and yields the empty string. "dir/x.gpf" and "x.gpf"
    // both yield "x.gpf".
    if (address.empty() || address.back() == '/') return {};
    const std::size_t slash = address.rfind('/');
    return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

bool ReadServerList() {
    PatchState& s = Patch();
    const platform::IniFile list = platform::IniFile::Open(s.ServerListPath);
    // Without an options section, play is not denied and nothing is downloaded.
    if (!list.SectionExists("options")) {
        s.DenyPlay = false;
        return false;
    }
    s.DenyPlay = list.ReadBool("options", "deny_play", false);
    // Play may still be denied while downloading is switched off, since DenyPlay was set on the
    // line above.
    if (list.ReadInteger("options", "deny_getpatch", 0) == 1) return false;
    if (!list.SectionExists("patchs")) return false;
    list.ReadSectionValues("patchs", s.ServerEntries);
    // A missing registry leaves InstalledEntries empty, so every server entry set to 1 is
    // selected.
    if (platform::FileExists(s.RegistryPath)) {
        const platform::IniFile registry = platform::IniFile::Open(s.RegistryPath);
        if (registry.SectionExists("patchs")) registry.ReadSectionValues("patchs", s.InstalledEntries);
    }
    return SelectPatches();
}

bool SelectPatches() {
    PatchState& s = Patch();
    if (s.ServerEntries.empty()) return false;
    for (const std::string& line : s.ServerEntries) {
        const std::size_t eq = line.find('=');
        const std::string_view key = std::string_view(line).substr(0, eq);
        const std::string_view value =
            eq == std::string::npos ? std::string_view() : std::string_view(line).substr(eq + 1, 1024);
        if (Trim(value) != "1") continue;
        const std::string probe = PatchFileName(key) + "=1";
        bool installed = false;
        // The match is exact against the stored line, so a registry line written as "x.gpf = 1"
        // does not count as installed.
        for (const std::string& entry : s.InstalledEntries) installed = installed || entry == probe;
        if (installed) continue;
        s.DownloadList.emplace_back(Trim(key));
    }
    if (s.DownloadList.empty()) return false;
    s.DownloadIndex = 0;
    // With an empty list already returned above, this index is at least 0.
    s.LastDownloadIndex = static_cast<std::int32_t>(s.DownloadList.size()) - 1;
    return true;
}

void WriteRegistry() {
    const PatchState& s = Patch();
    std::string text = "[patchs]\r\n";
    for (const std::string& entry : s.InstalledEntries) {
        const std::string name = PatchFileName(Trim(std::string_view(entry).substr(0, entry.find('='))));
        bool downloadedAgain = false;
        for (const std::string& address : s.DownloadList) downloadedAgain = downloadedAgain || PatchFileName(address) == name;
        // A patch that is both installed and downloaded again is written once, by the loop below.
        // Every entry kept is written as "=1", whatever its stored value was.
        if (!downloadedAgain && Recordable(name)) text += name + "=1\r\n";
    }
    for (const std::string& address : s.DownloadList) {
        if (Recordable(PatchFileName(address))) text += PatchFileName(address) + "=1\r\n";
    }
    platform::WriteFileAtomic(s.RegistryPath, text);
}

void ForgetPatch(const std::string& name) {
    const PatchState& s = Patch();
    if (!platform::FileExists(s.RegistryPath)) return;
    TextList entries;
    // The file is read again rather than taken from InstalledEntries, so lines written by
    // WriteRegistry earlier in the run are included.
    platform::IniFile::Open(s.RegistryPath).ReadSectionValues("patchs", entries);
    std::string text = "[patchs]\r\n";
    for (const std::string& entry : entries) {
        // Every line whose file name matches is dropped, and the other lines are kept exactly as
        // read.
        if (PatchFileName(Trim(std::string_view(entry).substr(0, entry.find('=')))) != name) text += entry + "\r\n";
    }
    platform::WriteFileAtomic(s.RegistryPath, text);
}
