// profile.cc - INI-style profile files (see profile.h).
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Copies `src` into `buffer` (size > 0): at most size-1 bytes, the rest of
// the buffer zero-filled, the last byte zero.
void CopyZeroFilled(char *buffer, int32_t size, const char *src) {
    // memmove: callers may pass their buffer as the default.
    size_t n = strnlen(src, size_t(size) - 1);
    std::memmove(buffer, src, n);
    std::memset(buffer + n, 0, size_t(size) - n);
}

// Lists the key names of the section whose header was just read.
void ReadKeyList(FILE *f, LinePiece *line, char *buffer, size_t size) {
    size_t pos = 0;
    while (ReadPiece(f, line)) {
        StripWS(line->text);
        const char *t = line->text;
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
        if (strncasecmp(line.text, key, klen) == 0 && line.text[klen] == '=') {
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

int32_t GetPrivateProfileString(const char *section, const char *key, const char *def, char *buffer,
                                int32_t size, const char *path) {
    if (size <= 0 || buffer == nullptr) return -1;
    CopyZeroFilled(buffer, size, def ? def : "");
    if (section == nullptr || path == nullptr) return 0;
    FILE *f = OpenProfile(path);
    if (f == nullptr) return 0;

    LinePiece line;
    size_t slen = std::strlen(section);
    bool inSection = false;
    while (!inSection && ReadPiece(f, &line)) {
        StripWS(line.text);
        inSection = IsSectionHeader(line.text, section, slen);
    }
    if (inSection && key == nullptr) {
        ReadKeyList(f, &line, buffer, size_t(size));
    } else if (inSection) {
        size_t klen = std::strlen(key);
        while (ReadPiece(f, &line)) {
            StripWS(line.text);
            const char *t = line.text;
            if (t[0] == '[') break;
            if (strncasecmp(t, key, klen) != 0) continue;
            const char *p = t + klen;
            while (*p == ' ') ++p;
            if (*p != '=') continue;
            ++p;
            while (*p == ' ') ++p;
            CopyZeroFilled(buffer, size, p);
            break;
        }
    }
    std::fclose(f);
    return 0;
}

int32_t WritePrivateProfileString(const char *section, const char *key, const char *value, const char *path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr) return -1;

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
