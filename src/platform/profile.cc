// profile.cc - INI-style profile files (see profile.h).
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>

#include "platform/tempnames.h"
#include "platform/text.h"

namespace rt {
namespace {

// Opens a profile file for reading: only a regular file of at most
// kProfileMaxBytes. A device, a pipe or a directory is treated as missing, so
// that a settings file such as /dev/zero can never keep a reader busy.
// O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
FILE *OpenProfile(const char *path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(kProfileMaxBytes)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FILE *f = fdopen(fd, "r");
    if (f == nullptr) close(fd);
    return f;
}

// One physical piece of a line: up to kProfileLineSize-1 bytes, ending after
// a line feed or where the buffer is full. `len` counts every byte read, also
// zero bytes inside the line, so that a rewrite copies the line exactly.
struct LinePiece {
    char text[kProfileLineSize];
    size_t len = 0;
};

bool ReadPiece(FILE *f, LinePiece *p) {
    p->len = 0;
    while (p->len < kProfileLineSize - 1) {
        int c = getc_unlocked(f);
        if (c == EOF) break;
        p->text[p->len++] = char(c);
        if (c == '\n') break;
    }
    p->text[p->len] = 0;
    return p->len > 0;
}

// True when the line is the header of `section`: '[', the name over its whole
// length (case ignored) and ']'.
bool IsSectionHeader(const char *line, const char *section, size_t slen) {
    return line[0] == '[' && strncasecmp(line + 1, section, slen) == 0 && line[1 + slen] == ']';
}

// The line's key is `key` when the line starts with it (case ignored),
// followed by blanks and '='. Returns where the value starts (after the '='
// and its blanks), or null. The reader and the writer both use this, so a
// value written is the one read back.
const char *ValueOfKey(const char *line, const char *key, size_t klen) {
    if (strncasecmp(line, key, klen) != 0) return nullptr;
    const char *p = line + klen;
    while (*p == ' ') ++p;
    if (*p != '=') return nullptr;
    ++p;
    while (*p == ' ') ++p;
    return p;
}

// Copies `src` into `buffer` (size > 0): at most size-1 bytes, the rest of
// the buffer zero-filled, the last byte zero.
void CopyZeroFilled(char *buffer, int32_t size, const char *src) {
    // memmove: callers may pass their buffer as the default.
    size_t n = strnlen(src, size_t(size) - 1);
    std::memmove(buffer, src, n);
    std::memset(buffer + n, 0, size_t(size) - n);
}

// Writes `text` as a line of its own: a line feed first when the previous
// output did not end one.
bool PutLine(FILE *out, bool *atLineStart, const char *fmt, const char *a, const char *b) {
    if (!*atLineStart && std::fputc('\n', out) == EOF) return false;
    int rc = b ? std::fprintf(out, fmt, a, b) : std::fprintf(out, fmt, a);
    *atLineStart = true;
    return rc >= 0;
}

bool PutPiece(FILE *out, bool *atLineStart, const LinePiece &p) {
    if (p.len == 0) return true;
    *atLineStart = p.text[p.len - 1] == '\n';
    return std::fwrite(p.text, 1, p.len, out) == p.len;
}

// Copies the rest of `in` to `out` unchanged.
bool CopyRest(FILE *in, FILE *out, LinePiece *line, bool *atLineStart) {
    while (ReadPiece(in, line))
        if (!PutPiece(out, atLineStart, *line)) return false;
    return !std::ferror(in);
}

// Writes the new file content: `in` with the key set, into `out`.
bool RewriteProfile(FILE *in, FILE *out, const char *section, const char *key, const char *value) {
    LinePiece line;
    bool atLineStart = true;
    size_t slen = std::strlen(section), klen = std::strlen(key);
    bool found = false;
    while (!found && ReadPiece(in, &line)) {
        if (!PutPiece(out, &atLineStart, line)) return false;
        found = IsSectionHeader(line.text, section, slen);
    }
    if (std::ferror(in)) return false;
    if (!found && !PutLine(out, &atLineStart, "[%s]\n", section, nullptr)) return false;
    while (ReadPiece(in, &line)) {
        if (ValueOfKey(line.text, key, klen) != nullptr) {
            return PutLine(out, &atLineStart, "%s=%s\n", key, value) &&
                   CopyRest(in, out, &line, &atLineStart);
        }
        if (line.text[0] == '[') {
            return PutLine(out, &atLineStart, "%s=%s\n", key, value) && PutPiece(out, &atLineStart, line) &&
                   CopyRest(in, out, &line, &atLineStart);
        }
        if (!PutPiece(out, &atLineStart, line)) return false;
    }
    if (std::ferror(in)) return false;
    return PutLine(out, &atLineStart, "%s=%s\n", key, value);
}

}  // namespace

namespace {

// Parsed profile files. A file is read and split into lines once; a later
// call costs a stat of the path, and the file is read again only when that
// stat shows another file or a change (size, modification or status-change
// time). Inside one library request (ProfileRequestBegin/End) a file is
// checked once, at its first use in the request. A file modified within
// kRacySeconds of its reading may be modified again without a visible change
// of its modification time (file systems keep it at a coarse grain), so such
// a file is read again at each check until it has aged. The cache lives from
// the first read until the process ends; WritePrivateProfileString drops the
// entry of the file it rewrites.
constexpr time_t kRacySeconds = 2;
constexpr size_t kCacheEntries = 8;
// Larger files are read at each call, never kept.
constexpr off_t kCacheMaxFileSize = off_t(1) << 20;

struct CachedProfile {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool racy = true;
    uint64_t lastUse = 0;
    uint64_t checkedInRequest = 0;  // request number of the last check, 0 none
    // The lines as the reader sees them: each piece of at most
    // kProfileLineSize-1 bytes, cut at its first zero byte, trailing
    // whitespace removed.
    std::vector<std::string> lines;
};

struct ProfileCache {
    CachedProfile entries[kCacheEntries];
    size_t used = 0;
    uint64_t clock = 0;
    // Library requests under way (ProfileRequestBegin/End) and the number of
    // the current one; an entry checked during it is not checked again.
    int requestDepth = 0;
    uint64_t request = 0;
};

ProfileCache &Cache() {
    static ProfileCache cache;
    return cache;
}

bool SameFile(const CachedProfile &e, const struct stat &st) {
    return e.dev == st.st_dev && e.ino == st.st_ino && e.size == st.st_size &&
           e.mtime.tv_sec == st.st_mtim.tv_sec && e.mtime.tv_nsec == st.st_mtim.tv_nsec &&
           e.ctime.tv_sec == st.st_ctim.tv_sec && e.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

void DropCached(const char *path) {
    ProfileCache &c = Cache();
    for (size_t i = 0; i < c.used; ++i)
        if (c.entries[i].path == path) {
            c.entries[i] = std::move(c.entries[c.used - 1]);
            c.entries[--c.used] = CachedProfile();
            return;
        }
}

// Splits the file into the lines the reader sees, exactly as reading it
// piece by piece would.
void ReadLines(FILE *f, std::vector<std::string> *lines) {
    LinePiece piece;
    while (ReadPiece(f, &piece)) {
        StripWS(piece.text);
        lines->emplace_back(piece.text);
    }
}

// The lines of the file `path`, from the cache or read now; null when the
// file cannot be opened. `scratch` holds the lines of a file too large to keep.
const std::vector<std::string> *ProfileLines(const char *path, std::vector<std::string> *scratch) {
    ProfileCache &c = Cache();
    if (c.requestDepth > 0) {
        for (size_t i = 0; i < c.used; ++i) {
            CachedProfile &e = c.entries[i];
            if (e.checkedInRequest == c.request && e.path == path) {
                e.lastUse = ++c.clock;
                return &e.lines;
            }
        }
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        DropCached(path);
        return nullptr;
    }
    CachedProfile *e = nullptr;
    for (size_t i = 0; i < c.used && e == nullptr; ++i)
        if (c.entries[i].path == path) e = &c.entries[i];
    if (e != nullptr && !e->racy && SameFile(*e, st)) {
        e->lastUse = ++c.clock;
        e->checkedInRequest = c.requestDepth > 0 ? c.request : 0;
        return &e->lines;
    }
    FILE *f = OpenProfile(path);
    if (f == nullptr) {
        DropCached(path);
        return nullptr;
    }
    // The times of the file that was opened, not of the one the path named
    // a moment before.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kCacheMaxFileSize) {
        DropCached(path);
        scratch->clear();
        ReadLines(f, scratch);
        std::fclose(f);
        return scratch;
    }
    if (e == nullptr) {
        if (c.used < kCacheEntries) {
            e = &c.entries[c.used++];
        } else {
            e = &c.entries[0];
            for (size_t i = 1; i < c.used; ++i)
                if (c.entries[i].lastUse < e->lastUse) e = &c.entries[i];
        }
        e->path = path;
    }
    e->lines.clear();
    ReadLines(f, &e->lines);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        *scratch = std::move(e->lines);
        DropCached(path);
        return scratch;
    }
    e->dev = st.st_dev;
    e->ino = st.st_ino;
    e->size = st.st_size;
    e->mtime = st.st_mtim;
    e->ctime = st.st_ctim;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    e->racy = st.st_mtim.tv_sec + kRacySeconds >= now.tv_sec;
    e->lastUse = ++c.clock;
    e->checkedInRequest = c.requestDepth > 0 ? c.request : 0;
    return &e->lines;
}

// Lists the key names of the section whose header is lines[from-1].
void ListKeys(const std::vector<std::string> &lines, size_t from, char *buffer, size_t size) {
    size_t pos = 0;
    for (size_t l = from; l < lines.size(); ++l) {
        const char *t = lines[l].c_str();
        if (t[0] == 0 || t[0] == ';') continue;
        if (t[0] == '[') break;
        size_t n = 0;
        while (t[n] != 0 && t[n] != '=') ++n;
        // A name is stored only while more than two bytes stay free; one that
        // does not fit ends the list in the last two bytes of the buffer.
        size_t i = 0;
        while (i < n && size - pos > 2) buffer[pos++] = t[i++];
        if (i < n || size - pos < 2) {
            if (size >= 2) buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return;
        }
        buffer[pos++] = 0;
    }
    buffer[pos < size ? pos : size - 1] = 0;
}

}  // namespace

void ProfileRequestBegin() {
    ProfileCache &c = Cache();
    if (c.requestDepth++ == 0) ++c.request;
}

void ProfileRequestEnd() {
    ProfileCache &c = Cache();
    if (c.requestDepth > 0) --c.requestDepth;
}

int32_t GetPrivateProfileString(const char *section, const char *key, const char *def, char *buffer,
                                int32_t size, const char *path) {
    if (size <= 0 || buffer == nullptr) return -1;
    CopyZeroFilled(buffer, size, def ? def : "");
    if (section == nullptr || path == nullptr) return 0;
    std::vector<std::string> scratch;
    const std::vector<std::string> *lines = ProfileLines(path, &scratch);
    if (lines == nullptr) return 0;

    size_t slen = std::strlen(section);
    size_t l = 0;
    while (l < lines->size() && !IsSectionHeader((*lines)[l].c_str(), section, slen)) ++l;
    if (l == lines->size()) return 0;
    ++l;
    if (key == nullptr) {
        ListKeys(*lines, l, buffer, size_t(size));
        return 0;
    }
    size_t klen = std::strlen(key);
    for (; l < lines->size(); ++l) {
        const char *t = (*lines)[l].c_str();
        if (t[0] == '[') break;
        const char *p = ValueOfKey(t, key, klen);
        if (p == nullptr) continue;
        CopyZeroFilled(buffer, size, p);
        break;
    }
    return 0;
}

int32_t WritePrivateProfileString(const char *section, const char *key, const char *value, const char *path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr) return -1;
    DropCached(path);

    FILE *in = OpenProfile(path);
    if (in == nullptr) {
        // Only a file that does not exist is created; an existing file that
        // cannot be read is never truncated.
        if (errno != ENOENT) return -1;
        FILE *out = std::fopen(path, "w");
        if (out == nullptr) return -1;
        bool ok = std::fprintf(out, "[%s]\n", section) >= 0 && std::fprintf(out, "%s=%s\n", key, value) >= 0;
        ok = (std::fclose(out) == 0) && ok;
        return ok ? 0 : -1;
    }

    std::string tmpName(std::strlen(path) + 10, '\0');
    std::snprintf(tmpName.data(), tmpName.size(), "%s.%08x", path, unsigned(getpid()));
    tmpName.resize(std::strlen(tmpName.c_str()));
    FILE *out = std::fopen(tmpName.c_str(), "w");
    if (out == nullptr) {
        std::fclose(in);
        return -1;
    }
    // The copy keeps its name until the rename; a signal meanwhile removes it.
    RegisterTempName(tmpName.c_str());
    // The new file keeps the permission bits of the one it replaces.
    struct stat st;
    if (fstat(fileno(in), &st) == 0) fchmod(fileno(out), st.st_mode & 07777);

    bool ok = RewriteProfile(in, out, section, key, value);
    std::fclose(in);
    ok = (std::fflush(out) == 0) && ok;
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) {
        // A failed copy never replaces the file: the original stays as it was.
        std::remove(tmpName.c_str());
        ForgetTempName(tmpName.c_str());
        return -1;
    }
    // One rename replaces the file, so a reader finds either the old or the
    // new content, never no file. If the rename fails, the new content stays
    // in the temporary file beside the original.
    const int rc = std::rename(tmpName.c_str(), path) == 0 ? 0 : -1;
    ForgetTempName(tmpName.c_str());
    return rc;
}

std::vector<std::string> SplitKeyList(const char *list, size_t size) {
    std::vector<std::string> names;
    if (list == nullptr) return names;
    size_t pos = 0;
    while (pos < size && list[pos] != 0) {
        size_t n = strnlen(list + pos, size - pos);
        names.emplace_back(list + pos, n);
        pos += n + 1;
    }
    return names;
}

std::vector<std::string> GetProfileKeys(const char *section, const char *path, size_t listSize) {
    if (listSize < 2 || listSize > 0x7fffffff) return {};
    std::vector<char> buf(listSize);
    GetPrivateProfileString(section, nullptr, "", buf.data(), int32_t(listSize), path);
    return SplitKeyList(buf.data(), listSize);
}

}  // namespace rt
