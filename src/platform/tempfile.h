// tempfile.h - names and creation of temporary files.
//
// A temporary file is named lead + prefix + tail in the temporary directory,
// for example /tmp/QVrtr123.456: the lead is "QV" (or the two-letter
// application tag set by the retrieval library), the prefix at most three
// bytes, the tail two groups of three decimal digits. Every name is created
// exclusively: the file exists and belongs to the caller when the call
// returns, so two processes never share one and a name planted beforehand is
// never used. The tail is random, not taken from the clock.
#ifndef RT_PLATFORM_TEMPFILE_H
#define RT_PLATFORM_TEMPFILE_H

#include <cstddef>
#include <cstdio>

namespace rt {

// Buffer size for a temporary file name (248 characters + zero).
constexpr size_t kTempNameSize = 249;

// There are no drive letters: always 0.
int GetTempDrive(int anything = 0);

// Sets the application tag whose two letters, when it is exactly two letters
// A-Z (case ignored), replace the lead "QV"; null or anything else keeps "QV".
// Set by the retrieval library when a client starts.
void SetTempFileLead(const char *appTag);

// The temporary directory with its trailing '/': $TMP, else $TEMP, else /tmp,
// one trailing '/' removed; /tmp when that directory does not exist.
void GetTempDirectory(char *result, size_t size);

// Creates a new, empty temporary file exclusively (mode 0600) and stores its
// name in `result` (`size` bytes). `drive` and `unique` are not used. Returns
// 0 on success; on failure (no file could be created in the temporary
// directory, or the name does not fit) stores the empty text and returns -1.
int GetTempFileName(int drive, const char *prefix, unsigned unique, char *result,
                    size_t size = kTempNameSize);

// Creates a temporary file as GetTempFileName does and removes its name at
// once: the file lives only in the returned descriptor (read and write,
// close-on-exec) and is gone when it is closed, however the process ends.
// Returns the descriptor or -1.
int CreateUnnamedTempFile(const char *prefix);

}  // namespace rt

#endif  // RT_PLATFORM_TEMPFILE_H
