// file.h - buffered file access with whole-call success flags.
//
// The rest of the system reaches files through these functions only. They
// return 1 for success and 0 for failure (QVDeleteFile alone follows the
// operating system: 0 success, -1 failure). Streams are C library streams; a
// null stream is accepted everywhere and counts as failure.
#ifndef RT_PLATFORM_FILE_H
#define RT_PLATFORM_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace rt {

// Open modes: read, read and write, create or truncate, append.
extern const char *const ReadMode;       // "rb"
extern const char *const ReadWriteMode;  // "r+b"
extern const char *const NewMode;        // "w+b"
extern const char *const AppendMode;     // "a+b"

// Opens `name` with `mode`; stores the stream in *out (null on failure). An
// empty name fails without an attempt.
int OpenFileX(const char *name, const char *mode, FILE **out);
// Closes the stream; null is ignored. Returns 1 when the close succeeded.
int CloseFileX(FILE *f);
// The number of streams CloseFileX has closed: a stream pointer kept from
// before a change of this number may name another file now.
uint64_t ClosedStreamCount();
// Seeks relative to origin 0 (start), 1 (current position) or 2 (end).
int FileSeek(FILE *f, int64_t offset, int origin);
// The current offset; 0 on failure.
int64_t FilePos(FILE *f);
// The size of the file `name` in bytes; 0 when missing, unreadable or not a
// regular file.
int64_t FileLength(const char *name);
// 1 only when exactly `count` bytes were read / written.
int QVReadFile(void *buffer, size_t count, FILE *f);
// Reads up to `count` bytes at offset `pos` of the stream's file without
// moving its position: one positioned read of the file descriptor (the
// stream's buffer is neither used nor disturbed, so the stream must not hold
// unwritten data). *got receives the bytes read, fewer only at the end of
// the file. Returns 1 unless the read failed.
int ReadFileAt(FILE *f, uint64_t pos, void *buffer, size_t count, size_t *got);
// The length of the stream's file in bytes; 0 when it cannot be told.
uint64_t StreamLength(FILE *f);
int QVWriteFile(const void *buffer, size_t count, FILE *f);
// Makes the stream's file at least `length` bytes long; the added bytes read
// as zeros. A regular file grows without writing them (a hole), so that a
// record far from the data before it costs no writes. The position is at the
// end of the file afterwards. Returns 1, or 0 on a failure.
int ExtendFile(FILE *f, uint64_t length);

// Reads one text line into `buffer` (`size` bytes): at most size-1 bytes, up
// to and including a line feed; trailing CR, LF and zero bytes are removed.
// Returns 1 when at least one byte was read from the stream, else 0 (also for
// size 0 or 1). A longer line arrives in pieces; after a final line feed one
// more call yields 1 with an empty text before the call that yields 0.
int ReadLine(char *buffer, size_t size, FILE *f);
// Writes the text and a line feed; 1 when both writes were complete.
int WriteLine(const char *text, FILE *f);
// 1 when the stream's end-of-file indicator is set.
int EndOfFile(FILE *f);

// 1 when the name is not empty and the file can be opened for reading.
int FileExists(const char *name);
// 1 when the directory can be opened for listing.
int DirExists(const char *path);

// File attributes do not exist here: reading always yields 32 (archive),
// setting changes nothing; both note that in the protocol log and return 1.
int GetFileAttribute(const char *name, uint32_t *attribute);
int SetFileAttribute(const char *name, uint32_t attribute);

// Access and modification time in seconds since 1970-01-01 00:00 UTC.
struct FileTimes {
    uint32_t access;
    uint32_t modification;
};
int QVGetFileTime(const char *name, FileTimes *times);
int QVSetFileTime(const char *name, const FileTimes *times);

// Removes a file: 0 on success, -1 on failure.
int QVDeleteFile(const char *name);
int RenameFile(const char *oldName, const char *newName);

}  // namespace rt

#endif  // RT_PLATFORM_FILE_H
