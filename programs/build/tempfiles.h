// tempfiles.h - the temporary files of a running build (new output files
// under their temporary names, run files), kept in a table so that they can
// be removed when the process is ended by a signal. Removal on success and
// failure is left to the owners (OutFile, RunFile); the table only covers
// the path that skips them.
#ifndef RT_TOOLS_BUILD_TEMPFILES_H
#define RT_TOOLS_BUILD_TEMPFILES_H

#include <string>

namespace rt::build {

// Enters path into the table; returns its slot, or -1 when the table is
// full (the file is then only removed by its owner).
int RegisterTempFile(const std::string &path);
// Takes a slot out of the table (slot -1 is ignored).
void ForgetTempFile(int slot);
// Removes every file in the table; safe to call from a signal handler.
void RemoveTempFiles();
// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT that remove the
// files in the table and then end the process by the same signal.
void RemoveTempFilesOnSignal();

}  // namespace rt::build

#endif  // RT_TOOLS_BUILD_TEMPFILES_H
