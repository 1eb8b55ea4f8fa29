// plugin_path.h - where conversion plug-ins may be loaded from.
//
// A database is data, not code, so the library name a database INI file
// gives is never handed to the dynamic loader as it stands:
// - a name without a folder ("libdatum.so") is looked for only in the
//   program's own folder, the folder of the retrieval library, the
//   installed plug-in folder as seen from those two, and the plug-in folder
//   of the installed prefix (the configured one, which installing the
//   static library rewrites to the prefix installed to); never in the
//   current directory or the loader's search path;
// - a name with a folder loads only when that folder (symbolic links and
//   ".." resolved) is one of those folders or one the administrator lists
//   in retrieve.ini, section OPTION, key PLUGINDIRS (folders separated by
//   ':'; none by default).
// The outcome of the last refused or failed load is kept for messages.
#ifndef RT_PLATFORM_PLUGIN_PATH_H
#define RT_PLATFORM_PLUGIN_PATH_H

#include <string>

namespace rt {

// The file to load for the plug-in `name`, as a full path, or false when the
// name is refused (empty, no such file in the plug-in folders, a folder
// that is not allowed); *why then says which.
bool ResolvePluginPath(const char *name, std::string *path, std::string *why);

// Remembers the plug-in name of a load that failed and why, for the caller's
// messages; kept until the next failure.
void NoteFailedPlugin(const char *name, const std::string &why);

// The name and the reason of the last failed plug-in load ("" before any).
const char *FailedPluginName();
const char *FailedPluginReason();

}  // namespace rt

#endif  // RT_PLATFORM_PLUGIN_PATH_H
