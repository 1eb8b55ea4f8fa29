// file.cc - buffered file access (see file.h).
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/protocol.h"
#include "platform/spillfile.h"

namespace rt {

// Every mode carries "b"; POSIX streams make no text translation either way.
const char *const ReadMode = "rb";
const char *const ReadWriteMode = "r+b";
const char *const NewMode = "w+b";
const char *const AppendMode = "a+b";

// *out is nulled before the checks, so on any failure after the first check the caller sees a null
// stream.
int OpenFileX(const char *name, const char *mode, FILE **out) {
    if (out == nullptr) return 0;
    *out = nullptr;
    if (name == nullptr || name[0] == 0 || mode == nullptr) return 0;
    *out = std::fopen(name, mode);
    return *out != nullptr;
}

namespace {
// Streams closed by CloseFileX; lives for the process.
uint64_t gClosedStreams = 0;
}  // namespace

int CloseFileX(FILE *f) {
    if (f == nullptr) return 0;
    // Counted before fclose, because the stream is released even when the close reports an error.
    ++gClosedStreams;
    return std::fclose(f) == 0;
}

uint64_t ClosedStreamCount() { return gClosedStreams; }

int FileSeek(FILE *f, int64_t offset, int origin) {
    if (f == nullptr) return 0;
    // Any origin other than 0, 1 or 2 fails without seeking.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return 0;
    return fseeko(f, off_t(offset), whence) == 0;
}

int64_t FilePos(FILE *f) {
    if (f == nullptr) return 0;
    off_t pos = ftello(f);
    // A failed ftello reads as offset 0, the same as the start of the file.
    return pos < 0 ? 0 : int64_t(pos);
}

int64_t FileLength(const char *name) {
    FILE *f = nullptr;
    if (!OpenFileX(name, ReadMode, &f)) return 0;
    struct stat st;
    int64_t len = 0;
    // Devices and pipes report length 0 because the regular-file test fails before any seek.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && FileSeek(f, 0, 2)) len = FilePos(f);
    std::fclose(f);
    return len;
}

int QVReadFile(void *buffer, size_t count, FILE *f) {
    if (f == nullptr || (buffer == nullptr && count > 0)) return 0;
    // Items of one byte make fread return the byte count, so a short read at the end of the file
    // yields 0.
    return std::fread(buffer, 1, count, f) == count;
}

int ReadFileAt(FILE *f, uint64_t pos, void *buffer, size_t count, size_t *got) {
    *got = 0;
    // Offsets above INT64_MAX are refused because off_t is signed.
    if (f == nullptr || (buffer == nullptr && count > 0) || pos > uint64_t(INT64_MAX)) return 0;
    const int fd = fileno(f);
    if (fd < 0) {
        // A stream without a descriptor (a memory stream) is read through stdio.
        if (!FileSeek(f, int64_t(pos), 0)) return 0;
        *got = std::fread(buffer, 1, count, f);
        // For a memory stream a short read is still success when it stopped at the end of the
        // stream.
        return *got == count || std::feof(f) ? 1 : 0;
    }
    uint8_t *p = static_cast<uint8_t *>(buffer);
    while (*got < count) {
        // pread leaves the descriptor's offset alone; the loop goes on after partial reads and
        // retries a read interrupted by a signal.
        const ssize_t n = pread(fd, p + *got, count - *got, off_t(pos + *got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        // Zero bytes means end of file: *got stays below count and the result is still 1.
        if (n == 0) break;
        *got += size_t(n);
    }
    return 1;
}

uint64_t StreamLength(FILE *f) {
    if (f == nullptr) return 0;
    struct stat st;
    const int fd = fileno(f);
    // For a regular file fstat gives the length without touching the stream; otherwise the seek to
    // the end moves the stream's position.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return uint64_t(st.st_size);
    if (!FileSeek(f, 0, 2)) return 0;
    return uint64_t(FilePos(f));
}

int QVWriteFile(const void *buffer, size_t count, FILE *f) {
    if (f == nullptr || (buffer == nullptr && count > 0)) return 0;
    return std::fwrite(buffer, 1, count, f) == count;
}

int ExtendFile(FILE *f, uint64_t length) {
    if (f == nullptr || length > uint64_t(INT64_MAX)) return 0;
    // A non-negative result from ExtendSpillFile is taken as the answer; only a negative one falls
    // through to the general code.
    const int spill = ExtendSpillFile(f, length);
    if (spill >= 0) return spill;
    if (!FileSeek(f, 0, 2)) return 0;
    const int64_t end = FilePos(f);
    if (end < 0) return 0;
    // A file already long enough is left as it is: this never shrinks a file.
    if (uint64_t(end) >= length) return 1;
    struct stat st;
    const int fd = fileno(f);
    // The stream is flushed first, so buffered bytes reach the file before ftruncate sets its
    // size.
    if (fd >= 0 && std::fflush(f) == 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ftruncate(fd, off_t(length)) == 0)
        return FileSeek(f, 0, 2);
    // Not a regular file with a descriptor: the zeros are written.
    static const uint8_t zeros[4096] = {0};
    // Example: end 1000 and length 10000 write 4096, 4096 and then 808 zero bytes.
    for (uint64_t missing = length - uint64_t(end); missing > 0;) {
        const size_t n = size_t(missing < sizeof zeros ? missing : sizeof zeros);
        if (std::fwrite(zeros, 1, n, f) != n) return 0;
        missing -= n;
    }
    return 1;
}

int ReadLine(char *buffer, size_t size, FILE *f) {
    if (size == 0 || buffer == nullptr) return 0;
    size_t n = 0;
    bool readSome = false;
    if (f != nullptr) {
        // Stops when size-1 bytes are stored, the end-of-file flag is set, or the last stored byte
        // is a line feed.
        while (n < size - 1 && !std::feof(f) && (n == 0 || buffer[n - 1] != '\n')) {
            int c = std::getc(f);
            readSome = true;
            if (c == EOF) {
                // End of file, or a read error: either ends the line.
                buffer[n++] = 0;
                break;
            }
            buffer[n++] = char(c);
        }
    }
    buffer[n] = 0;
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == 0)) buffer[--n] = 0;
    // readSome is set before the EOF test, so a call that finds only the end of file still returns
    // 1; the end-of-file flag it sets makes the next call return 0.
    return readSome;
}

int WriteLine(const char *text, FILE *f) {
    if (f == nullptr || text == nullptr) return 0;
    size_t len = std::strlen(text);
    bool ok = std::fwrite(text, 1, len, f) == len;
    // The line feed is written even when the text was not, but the result is then 0.
    return (std::fputc('\n', f) != EOF) && ok;
}

int EndOfFile(FILE *f) {
    return f != nullptr && std::feof(f);
}

int FileExists(const char *name) {
    if (name == nullptr || name[0] == 0) return 0;
    FILE *f = std::fopen(name, "r");
    if (f == nullptr) return 0;
    std::fclose(f);
    return 1;
}

int DirExists(const char *path) {
    if (path == nullptr || path[0] == 0) return 0;
    DIR *d = opendir(path);
    if (d == nullptr) return 0;
    closedir(d);
    return 1;
}

int GetFileAttribute(const char * /*name*/, uint32_t *attribute) {
    // 32 is the value the header names as archive.
    if (attribute) *attribute = 32;
    ErrorFmt(0, "GetFileAttribute not supported in UNIX version\n");
    return 1;
}

int SetFileAttribute(const char * /*name*/, uint32_t /*attribute*/) {
    ErrorFmt(0, "SetFileAttribute not supported in UNIX version\n");
    return 1;
}

int QVGetFileTime(const char *name, FileTimes *times) {
    struct stat st;
    if (name == nullptr || times == nullptr || stat(name, &st) != 0) return 0;
    // Times are cut to 32 bits.
    times->access = uint32_t(st.st_atime);
    times->modification = uint32_t(st.st_mtime);
    return 1;
}

int QVSetFileTime(const char *name, const FileTimes *times) {
    if (name == nullptr || times == nullptr) return 0;
    struct timespec ts[2];
    ts[0].tv_sec = time_t(times->access);
    ts[0].tv_nsec = 0;
    ts[1].tv_sec = time_t(times->modification);
    ts[1].tv_nsec = 0;
    // Flags 0 follows symbolic links; the nanosecond parts are set to zero.
    return utimensat(AT_FDCWD, name, ts, 0) == 0;
}

int QVDeleteFile(const char *name) {
    if (name == nullptr) return -1;
    // Any nonzero result of remove becomes -1.
    return std::remove(name) == 0 ? 0 : -1;
}

int RenameFile(const char *oldName, const char *newName) {
    if (oldName == nullptr || newName == nullptr) return 0;
    return std::rename(oldName, newName) == 0;
}

}  // namespace rt
