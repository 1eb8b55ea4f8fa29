// profiles.cc - the profile files a terminal may reach through
// retrieval-host: plain ".ini" names in the folder of key PROFILES of
// section HOST, never a database's own files.
#include "profiles.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/profile.h"

namespace rt::hostprog {

namespace {

constexpr const char *kIni = "retrieve.ini";
constexpr size_t kValueSize = 256;

std::string Read(const char *section, const char *key, const char *def = "") {
    char value[kValueSize] = {};
    GetPrivateProfileString(section, key, def, value, sizeof value, kIni);
    return value;
}

// The real path of a folder, or empty when it does not exist.
std::string RealFolder(const std::string &folder) {
    char real[PATH_MAX];
    if (folder.empty() || realpath(folder.c_str(), real) == nullptr) return {};
    struct stat st {};
    if (stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return real;
}

std::string FolderOf(const std::string &path) {
    if (!path.empty() && path.back() == '/') return path;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// A name from the line that stays in one folder and names a profile file:
// no '/', not hidden, ending in ".ini".
bool ProfileName(const char *name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '.' || std::strchr(name, '/') != nullptr) return false;
    const size_t n = std::strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".ini") == 0;
}

// The folder of profile files for terminals, or empty with *why set.
std::string TerminalFolder(const char **why) {
    const std::string configured = Read("HOST", "PROFILES");
    if (configured.empty()) {
        *why = "no folder of profile files for terminals (HOST PROFILES in retrieve.ini)";
        return {};
    }
    const std::string folder = RealFolder(configured);
    if (folder.empty()) {
        *why = "the folder of profile files for terminals does not exist";
        return {};
    }
    // The database folder and every folder that holds a database INI file
    // stay out of reach, however retrieve.ini spells them.
    std::vector<std::string> databaseFolders = {".", Read("PATH", "INIPATH", ".")};
    for (const std::string &key : GetProfileKeys("PATH", kIni, 8192)) {
        if (strcasecmp(key.c_str(), "INIPATH") != 0) databaseFolders.push_back(FolderOf(Read("PATH", key.c_str())));
    }
    for (const std::string &d : databaseFolders) {
        if (RealFolder(d) == folder) {
            *why = "the folder of profile files for terminals holds database files";
            return {};
        }
    }
    return folder;
}

}  // namespace

const char *ProfileRefusal(uint32_t op, const ParmStruct &block, std::string *path) {
    int field = 0;
    switch (op) {
        case CmdGetPPS:
        case CmdWritePPS:
            field = 3;
            break;
        case CmdGetPPSDB:
        case CmdWritePPSDB:
            return "the database's INI file is not read or written from the line";
        default:
            return nullptr;
    }
    const char *name = static_cast<const char *>(block.ptr[field]);
    if (!ProfileName(name)) return "profile file is not a plain .ini name";
    const char *why = nullptr;
    const std::string folder = TerminalFolder(&why);
    if (folder.empty()) return why;
    *path = folder + "/" + name;
    // A link or a second name of a file could lead to a database's file.
    struct stat st {};
    if (lstat(path->c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) {
        return "profile file is a link or not a plain file";
    }
    return nullptr;
}

}  // namespace rt::hostprog
