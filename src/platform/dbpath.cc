// dbpath.cc - finding a database's INI file from a folder or file path (see
// dbpath.h).
#include "platform/dbpath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/options.h"

namespace rt {

namespace {

// Needs more than the four characters of the extension and compares without regard to case, so
// "books.INI" counts but a file named just ".ini" does not.
bool EndsWithIni(const std::string &name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".ini") == 0;
}

// The INI files of folder dir other than the options file, sorted.
std::vector<std::string> IniFilesIn(const std::string &dir) {
    std::vector<std::string> found;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return found;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        // The options file is left out under any spelling of its case, so it can never be taken
        // for a database's own INI file.
        if (!EndsWithIni(name) || strcasecmp(name.c_str(), kRetrieveIni) == 0) continue;
        struct stat st {};
        // stat follows symbolic links, so a link to a regular INI file counts; folders and other
        // kinds of entry with an INI name are skipped.
        if (stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(name);
    }
    closedir(d);
    return found;
}

}  // namespace

// *out is cleared first, so every result other than Ok leaves all three texts empty.
DbPathResult LocateDatabase(const char *path, DatabaseLocation *out) {
    *out = DatabaseLocation{};
    if (path == nullptr || *path == 0) return DbPathResult::NotFound;
    // Checked before realpath, whose output buffer holds only PATH_MAX bytes.
    if (std::strlen(path) >= PATH_MAX) return DbPathResult::TooLong;
    char real[PATH_MAX];
    // realpath makes a relative path absolute and resolves links; a missing path fails here.
    if (realpath(path, real) == nullptr) return DbPathResult::NotFound;
    struct stat st {};
    if (stat(real, &st) != 0) return DbPathResult::NotFound;

    std::string ini;
    if (S_ISDIR(st.st_mode)) {
        std::string dir = real;
        const size_t slash = dir.find_last_of('/');
        const std::string own = dir.substr(slash + 1) + ".ini";
        // For the root folder the folder text becomes empty, so joining it with "/" yields "/name"
        // rather than "//name".
        if (dir == "/") dir.clear();
        struct stat ist {};
        if (!own.empty() && stat((dir + "/" + own).c_str(), &ist) == 0 && S_ISREG(ist.st_mode)) {
            ini = dir + "/" + own;
        } else {
            const std::vector<std::string> files = IniFilesIn(dir.empty() ? "/" : dir);
            if (files.empty()) return DbPathResult::NoIni;
            // Several candidates give no choice, even when only one of them is really a database.
            if (files.size() > 1) return DbPathResult::SeveralIni;
            ini = dir + "/" + files[0];
        }
    } else if (S_ISREG(st.st_mode)) {
        ini = real;
    } else {
        return DbPathResult::NotFound;
    }

    // iniFile holds 256 bytes, so a path of 256 bytes or more is refused rather than cut short.
    if (ini.size() >= sizeof out->iniFile) return DbPathResult::TooLong;
    const size_t slash = ini.find_last_of('/');
    std::string base = ini.substr(slash + 1);
    // A file given directly need not end in ".ini"; its whole name then becomes the database name.
    if (EndsWithIni(base)) base.resize(base.size() - 4);
    if (base.empty()) return DbPathResult::NotFound;
    std::snprintf(out->iniFile, sizeof out->iniFile, "%s", ini.c_str());
    // Example: /data/books/books.ini gives options file /data/books/retrieve.ini and name "books";
    // an INI file in the root folder gives "/retrieve.ini".
    std::snprintf(out->optionsFile, sizeof out->optionsFile, "%s/%s", ini.substr(0, slash).c_str(), kRetrieveIni);
    std::snprintf(out->name, sizeof out->name, "%s", base.c_str());
    return DbPathResult::Ok;
}

}  // namespace rt
