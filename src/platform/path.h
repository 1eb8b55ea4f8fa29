// path.h - path conversion, splitting, joining and normalisation.
//
// File names may still arrive in DOS form (drive letters, backslashes);
// FNDos2Unix turns them into Unix paths. fnsplit and fnmerge take a path
// apart and put it together; fullpath and FullFileName make a path absolute
// and drop "." and ".." components. Every output is bounded by its buffer.
#ifndef RT_PLATFORM_PATH_H
#define RT_PLATFORM_PATH_H

#include <cstddef>

namespace rt {

// Buffer size of a path built by fullpath or FullFileName (255 bytes + zero).
constexpr size_t kMaxPath = 256;
// Buffer size of one component filled in by fnsplit (254 bytes + zero).
constexpr size_t kMaxPathPart = 255;
// Buffer size assumed by AppendBackSlash (paths up to 511 bytes).
constexpr size_t kMaxSlashPath = 512;

// Component flags returned by fnsplit and fnmerge.
enum : int {
    FN_WILDCARDS = 1,  // '*' or '?'
    FN_EXTENSION = 2,
    FN_FILENAME = 4,
    FN_DIRECTORY = 8,
    FN_DRIVE = 16,
};

// Splits `path` into drive ("C:"), directory (up to and including the last
// '/'), name and extension (from the last dot of the file part, dot
// included). Each output may be null; each must hold kMaxPathPart bytes and
// gets at most 254 bytes. Missing parts are empty. Returns the flags.
int fnsplit(const char *path, char *drive, char *dir, char *name, char *ext);

// Joins drive, directory (a '/' added when it lacks one), name and extension
// into `result` (`size` bytes); each part is cut at 254 bytes and the whole at
// size-1. Null parts are left out. Returns the flags of the parts given; the
// wildcard flag only when a drive is given.
int fnmerge(char *result, const char *drive, const char *dir, const char *name, const char *ext,
            size_t size = kMaxPath);

// Converts a DOS path in place: trailing white space removed, backslashes
// turned into '/', a drive prefix dropped. Returns the flags of fnsplit.
int FNDos2Unix(char *path);

// The absolute, normalised form of `relative` (DOS form accepted) in
// `result` (`size` bytes): resolved against the working directory, "."
// dropped, ".." removing the previous component, never ending in '/' except
// for the root. ".." at the root stays at the root; empty components are
// skipped. Returns result, or null when the working directory cannot be read
// or the path does not fit.
char *fullpath(char *result, const char *relative, size_t size);

// Makes `name` (kMaxPath bytes, or `size`) absolute in place: a bare file
// name goes into `dir` (itself made absolute); a name with a directory part is
// resolved against the working directory. Returns name, or null when the
// path cannot be built (name then unchanged).
char *FullFileName(char *name, const char *dir, size_t size = kMaxPath);

// Appends '/' unless the path is empty, ends in '/' already, or the buffer
// (`size` bytes) has no room.
void AppendBackSlash(char *path, size_t size = kMaxSlashPath);
// Removes one trailing '/'.
void KillBackSlash(char *path);

}  // namespace rt

#endif  // RT_PLATFORM_PATH_H
