// plugin_path.h - where a conversion plug-in named without a folder is found.
//
// A database INI file names its plug-ins in section FORMAT, usually by file
// name alone (libdatum.so). Such a name is never handed to the dynamic
// loader's own search (which would take LD_LIBRARY_PATH, the system's library
// folders or, through an empty path entry, the current directory): it is
// looked up in a fixed list of folders that belong to the installation, and
// the loader gets the full path of the first regular file found.
#ifndef RT_CONVERT_PLUGIN_PATH_H
#define RT_CONVERT_PLUGIN_PATH_H

#include <string>
#include <vector>

namespace rt {

// The folders searched, in order, without duplicates:
//  1. the folder of the running program (programs and plug-ins side by side,
//     as in a build tree);
//  2. for the shared library, its own folder (library and plug-ins side by
//     side, as in a build tree);
//  3. the installed plug-in folder, found from where the library's code is:
//     next to the shared library (its folder plus RT_PLUGIN_DIR_FROM_LIB), or
//     for a program linked with the static library from the program's folder
//     (plus RT_PLUGIN_DIR_FROM_BIN), so that a moved installation still
//     finds its plug-ins;
//  4. the plug-in folder the library was configured for (RT_PLUGIN_DIR).
std::vector<std::string> PluginFolders();

// Full path of the plug-in file `name` (a name without '/') in the first of
// PluginFolders that holds it as a regular file; empty when none does.
std::string FindPlugin(const char *name);

}  // namespace rt

#endif
