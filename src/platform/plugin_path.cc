// plugin_path.cc - the folders conversion plug-ins may come from (see
// plugin_path.h).
#include "platform/plugin_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/options.h"

// The build defines these from the install layout: the installed plug-in
// folder, and where it lies from the installed programs and library.
#ifndef RT_PLUGIN_DIR
#define RT_PLUGIN_DIR "/usr/local/lib/retrieval"
#define RT_PLUGIN_DIR_ROOM 24
#endif
#ifndef RT_PLUGIN_DIR_FROM_BIN
#define RT_PLUGIN_DIR_FROM_BIN "../lib/retrieval"
#endif
#ifndef RT_PLUGIN_DIR_FROM_LIB
#define RT_PLUGIN_DIR_FROM_LIB "retrieval"
#endif

namespace rt {
namespace {

struct FailedLoad {
    std::string name;
    std::string why;
} gFailed;

// The installed plug-in folder, after a marker that the install step looks
// for: it writes the folder of the prefix actually installed to over the
// configured one in the installed static library, padded with '/' to the
// same length (a program linked with that library may run from anywhere,
// so only the library's own bytes can say where it was installed).
#define RT_PLUGIN_DIR_MARKER "RT-INSTALLED-PLUGIN-DIR="
__attribute__((used)) const char kInstalledPluginDir[] = RT_PLUGIN_DIR_MARKER RT_PLUGIN_DIR;
static_assert(sizeof kInstalledPluginDir == sizeof RT_PLUGIN_DIR_MARKER + RT_PLUGIN_DIR_ROOM,
              "the installed plug-in folder has its fixed room");

// The installed plug-in folder without its padding. The bytes are read at
// run time: the compiler must not fold in the configured text.
std::string InstalledPluginDir() {
    const char *p = kInstalledPluginDir + sizeof RT_PLUGIN_DIR_MARKER - 1;
    asm volatile("" : "+r"(p));
    std::string dir(p, strnlen(p, RT_PLUGIN_DIR_ROOM));
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// The canonical form of an existing folder, or "" when it cannot be had.
std::string Canonical(const std::string &folder) {
    if (folder.empty()) return std::string();
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) return std::string();
    struct stat st;
    if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    return resolved;
}

std::string FolderOf(const std::string &file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash == 0 ? 1 : slash);
}

// The folder of the running program (the kernel gives its resolved path).
std::string ProgramFolder() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    exe[n] = 0;
    return FolderOf(exe);
}

// The folder of the file holding this code: the shared retrieval library,
// or the program when the library is linked in statically.
std::string LibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ResolvePluginPath), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    return FolderOf(info.dli_fname);
}

// folder/relative, or "" without a folder.
std::string Below(const std::string &folder, const char *relative) {
    if (folder.empty()) return std::string();
    return folder + "/" + relative;
}

// Folders a plug-in named without a folder is looked for in, in this order:
// the program's and the library's own folders, the installed plug-in folder
// as seen from each (so a moved installation finds its plug-ins), and the
// folder the build was configured to install them in. Found once per
// process, as they are named (a plug-in is usually found in the first);
// neither the program nor the library moves while it runs.
const std::vector<std::string> &SearchFolders() {
    static const std::vector<std::string> folders = [] {
        std::vector<std::string> list;
        const std::string program = ProgramFolder(), library = LibraryFolder();
        for (const std::string &f : {program, library, Below(library, RT_PLUGIN_DIR_FROM_LIB),
                                     Below(program, RT_PLUGIN_DIR_FROM_BIN), InstalledPluginDir()}) {
            bool seen = f.empty();
            for (const std::string &g : list) seen = seen || g == f;
            if (!seen) list.push_back(f);
        }
        return list;
    }();
    return folders;
}

// The search folders in canonical form (those that exist), for comparing
// with the folder of a name that has one.
std::vector<std::string> CanonicalSearchFolders() {
    std::vector<std::string> folders;
    for (const std::string &f : SearchFolders()) {
        const std::string c = Canonical(f);
        if (!c.empty()) folders.push_back(c);
    }
    return folders;
}

// The search folders and the folders of retrieve.ini's PLUGINDIRS.
std::vector<std::string> AllowedFolders() {
    std::vector<std::string> folders = CanonicalSearchFolders();
    char list[4096];
    ReadOption("OPTION", "PLUGINDIRS", "", list, int32_t(sizeof list));
    for (char *save = nullptr, *f = strtok_r(list, ":", &save); f != nullptr; f = strtok_r(nullptr, ":", &save)) {
        // Only absolute folders count: a relative one would depend on the
        // directory the program happens to run in.
        while (*f == ' ') ++f;
        if (*f != '/') continue;
        const std::string c = Canonical(f);
        if (!c.empty()) folders.push_back(c);
    }
    return folders;
}

bool IsRegularFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool ResolvePluginPath(const char *name, std::string *path, std::string *why) {
    path->clear();
    why->clear();
    if (name == nullptr || *name == 0) {
        *why = "no plug-in named";
        return false;
    }
    const std::string given = name;
    const size_t slash = given.rfind('/');
    if (slash == std::string::npos) {
        for (const std::string &folder : SearchFolders()) {
            const std::string candidate = folder + "/" + given;
            if (IsRegularFile(candidate)) {
                *path = candidate;
                return true;
            }
        }
        // The folders are named, so that an installation that looks in the
        // wrong place says where it looked.
        *why = "not found in the plug-in folders";
        const char *separator = " ";
        for (const std::string &folder : SearchFolders()) {
            *why += separator + folder;
            separator = ", ";
        }
        return false;
    }
    const std::string base = given.substr(slash + 1);
    const std::string folder = Canonical(slash == 0 ? std::string("/") : given.substr(0, slash));
    if (base.empty() || base == "." || base == ".." || folder.empty()) {
        *why = "no such file";
        return false;
    }
    for (const std::string &allowed : AllowedFolders()) {
        if (allowed == folder) {
            *path = (folder == "/" ? std::string() : folder) + "/" + base;
            return true;
        }
    }
    *why = "folder is not a plug-in folder";
    return false;
}

void NoteFailedPlugin(const char *name, const std::string &why) {
    gFailed.name = name != nullptr ? name : "";
    gFailed.why = why;
}

const char *FailedPluginName() { return gFailed.name.c_str(); }

const char *FailedPluginReason() { return gFailed.why.c_str(); }

}  // namespace rt
