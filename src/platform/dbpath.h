// dbpath.h - where a database given by its path lives.
//
// A database may be named by its folder (as retrieval-build leaves it) or by
// its database INI file, relative to the working directory or absolute. This
// module turns such a path into the absolute path of the INI file, the
// options file beside it and the database's name, so that the database can
// be opened from any working directory.
#ifndef RT_PLATFORM_DBPATH_H
#define RT_PLATFORM_DBPATH_H

#include <cstddef>

namespace rt {

// Where a database lives. Each path is absolute and at most 255 bytes.
struct DatabaseLocation {
    char iniFile[256] = {};      // the database INI file
    char optionsFile[512] = {};  // retrieve.ini in the INI file's folder (it may not exist)
    char name[256] = {};         // the INI file's name without ".ini"
};

enum class DbPathResult {
    Ok,
    NotFound,    // the path does not exist, or is neither a folder nor a file
    NoIni,       // a folder without a database INI file
    SeveralIni,  // a folder with several, none named like the folder
    TooLong,     // a path beyond 255 bytes
};

// Resolves `path`. A folder D gives D/NAME.ini when D's last component is
// NAME and that file exists, else its one file ending in ".ini" other than
// retrieve.ini. A file is taken as the INI file itself.
DbPathResult LocateDatabase(const char *path, DatabaseLocation *out);

}  // namespace rt

#endif  // RT_PLATFORM_DBPATH_H
