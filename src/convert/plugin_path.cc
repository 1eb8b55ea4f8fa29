// plugin_path.cc - the folders searched for a conversion plug-in named
// without a folder, and the lookup itself (see plugin_path.h).
#include "convert/plugin_path.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

// The build defines these from the install layout; the defaults describe a
// build tree, where the plug-ins sit next to the programs and the library.
#ifndef RT_PLUGIN_DIR
#define RT_PLUGIN_DIR ""
#endif
#ifndef RT_PLUGIN_DIR_FROM_BIN
#define RT_PLUGIN_DIR_FROM_BIN "."
#endif
#ifndef RT_PLUGIN_DIR_FROM_LIB
#define RT_PLUGIN_DIR_FROM_LIB "."
#endif

namespace rt {

namespace {

// The folder part of a canonical path, or empty.
std::string FolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Canonical(const char *path) {
    if (path == nullptr || *path == 0) return std::string();
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) return std::string();
    return resolved;
}

// The running program's file.
std::string ProgramFile() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = 0;
    return Canonical(buf);
}

// The shared library holding this code, or empty when the code is part of
// the program itself (linked with the static library).
std::string LibraryFile() {
    Dl_info info{};
    struct link_map *map = nullptr;
    if (dladdr1(reinterpret_cast<void *>(&FindPlugin), &info, reinterpret_cast<void **>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr || map->l_name == nullptr || map->l_name[0] == 0)
        return std::string();
    return Canonical(map->l_name);
}

// folder + "/" + relative, or relative alone when it is absolute.
std::string Join(const std::string &folder, const char *relative) {
    if (relative[0] == '/') return relative;
    if (folder.empty()) return std::string();
    if (std::strcmp(relative, ".") == 0) return folder;
    return folder == "/" ? folder + relative : folder + "/" + relative;
}

void AddFolder(std::vector<std::string> &folders, const std::string &folder) {
    if (folder.empty() || folder[0] != '/') return;
    for (const std::string &f : folders)
        if (f == folder) return;
    folders.push_back(folder);
}

}  // namespace

std::vector<std::string> PluginFolders() {
    std::vector<std::string> folders;
    const std::string programFolder = FolderOf(ProgramFile());
    AddFolder(folders, programFolder);
    const std::string library = LibraryFile();
    if (!library.empty()) {
        AddFolder(folders, FolderOf(library));
        AddFolder(folders, Canonical(Join(FolderOf(library), RT_PLUGIN_DIR_FROM_LIB).c_str()));
    } else
        AddFolder(folders, Canonical(Join(programFolder, RT_PLUGIN_DIR_FROM_BIN).c_str()));
    AddFolder(folders, RT_PLUGIN_DIR);
    return folders;
}

std::string FindPlugin(const char *name) {
    if (name == nullptr || *name == 0 || std::strchr(name, '/') != nullptr) return std::string();
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return std::string();
    for (const std::string &folder : PluginFolders()) {
        std::string path = folder == "/" ? folder + name : folder + "/" + name;
        struct stat st{};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return std::string();
}

}  // namespace rt
