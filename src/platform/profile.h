// profile.h - INI-style profile files: read a value, list the keys of a
// section, set a value.
//
// All configuration lives in profile files (retrieve.ini, the database INI
// files, the command server's settings file). A file is parsed once per
// process and kept; a later call checks it with a stat (inside one library
// request only the first call does) and parses it again when it has changed.
//
// Format: a line "[name]..." starts a section; "key=value" is a key line; a
// line starting with ';' is a comment. Section and key names are compared
// case-insensitively (ASCII letters only). Values keep quotes and ';'.
#ifndef RT_PLATFORM_PROFILE_H
#define RT_PLATFORM_PROFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rt {

// Bytes of one line read (a longer physical line is seen as several lines).
constexpr size_t kProfileLineSize = 4096;

// Largest profile file read or rewritten. A path that names anything but a
// regular file of at most this size counts as a missing file.
constexpr size_t kProfileMaxBytes = size_t(4) << 20;

// Reads the value of `key` in `section` of the file `path` into `buffer`
// (`size` bytes, always zero-terminated and zero-filled after the text).
// With a null key, stores the list of key names of the section instead: each
// name followed by a zero byte, the list ended by an empty name.
// The buffer holds `def` (cut to size-1 bytes) when the file, section or key
// is missing. Returns -1 when size is not positive (buffer untouched), else 0.
int32_t GetPrivateProfileString(const char *section, const char *key, const char *def, char *buffer,
                                int32_t size, const char *path);

// Sets `key` of `section` to `value` in the file `path`, creating the file,
// the section or the key line as needed and keeping every other byte of the
// file. The file is rewritten through a temporary copy "<path>.<pid in hex>"
// that replaces it by one atomic rename. Returns 0 on success, -1 on failure
// (a null argument, an I/O error, a path naming an existing file that is not
// a regular file of at most kProfileMaxBytes); on failure the file is unchanged.
int32_t WritePrivateProfileString(const char *section, const char *key, const char *value, const char *path);

// Marks one library request (RTFunction brackets every call with them;
// they nest). Inside a request each profile file is checked for changes
// once, at its first use; outside, at every call. A file changed while a
// request runs takes effect at the next request, or at once when this
// process changed it through WritePrivateProfileString.
void ProfileRequestBegin();
void ProfileRequestEnd();

// Splits a key list filled by GetPrivateProfileString (null key) into its
// names, reading at most `size` bytes of `list`.
std::vector<std::string> SplitKeyList(const char *list, size_t size);

// Convenience form: the key names of a section, read through a list buffer
// of `listSize` bytes (keys that do not fit are not seen, as with the buffer).
std::vector<std::string> GetProfileKeys(const char *section, const char *path, size_t listSize = 2048);

}  // namespace rt

#endif  // RT_PLATFORM_PROFILE_H
