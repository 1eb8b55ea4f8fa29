// tempnames.h - temporary files that must keep a name until they are renamed
// or removed (a profile file being rewritten, a database file being built):
// their names are removed when a signal ends the process.
//
// A file used only through its descriptor loses its name at once instead
// (see the client's temporary files); these are the ones that cannot. While
// at least one name is registered, SIGTERM, SIGINT, SIGHUP and SIGPIPE have
// a handler that removes every registered name and then ends the process by
// the same signal, as it would have ended. A signal whose disposition the
// program has set itself (a handler, or ignored) is left alone. Nothing can
// act on SIGKILL: a name kept across it stays, which is why files that can
// do without their names give them up.
#ifndef RT_PLATFORM_TEMPNAMES_H
#define RT_PLATFORM_TEMPNAMES_H

namespace rt {

// Registers a temporary file's name (an absolute path, or one relative to a
// working directory that does not change meanwhile). Best effort: false when
// the name is too long or the table is full.
bool RegisterTempName(const char *path);

// Forgets a registered name: call it right after the file was renamed or
// removed.
void ForgetTempName(const char *path);

}  // namespace rt

#endif  // RT_PLATFORM_TEMPNAMES_H
