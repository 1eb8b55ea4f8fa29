// path.cc - path conversion, splitting, joining and normalisation (see path.h).
#include "platform/path.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/text.h"

namespace rt {
namespace {

// Converts DOS-style paths to Unix form and splits, joins and normalises paths held in fixed-size
// char buffers. fnsplit and fnmerge are the building blocks: FNDos2Unix splits a converted path
// and merges it back without its drive, and fullpath walks the components against the working
// directory. FullFileName combines both: it normalises a placeholder file inside the directory to
// get that directory in absolute form, then places a bare name there. Every part copy goes through
// SetPart or AppendBounded, which cut at 254 bytes or at the end of the buffer.
constexpr size_t kPartMax = kMaxPathPart - 1;  // 254 bytes of text per part

void SetPart(char *out, const char *begin, size_t len) {
    if (out == nullptr) return;
    // Cutting at kPartMax keeps the text and its zero inside a kMaxPathPart output buffer.
    if (len > kPartMax) len = kPartMax;
    std::memcpy(out, begin, len);
    out[len] = 0;
}

bool HasWildcards(const char *s) {
    return s && (std::strchr(s, '*') || std::strchr(s, '?'));
}

// Appends at most `max` bytes of `part` to `out` (size bytes), bounded.
void AppendBounded(char *out, size_t size, const char *part, size_t max) {
    size_t len = std::strlen(out);
    size_t n = strnlen(part, max);
    // Shortens the copy to the room left; e.g. size 10 with out "abcdefgh" (8 bytes) and part
    // "xyz" gives n = 1 and "abcdefghx".
    if (len + n > size - 1) n = size - 1 - len;
    std::memcpy(out + len, part, n);
    out[len + n] = 0;
}

}  // namespace

int fnsplit(const char *path, char *drive, char *dir, char *name, char *ext) {
    SetPart(drive, "", 0);
    SetPart(dir, "", 0);
    SetPart(name, "", 0);
    SetPart(ext, "", 0);
    if (path == nullptr) return 0;
    std::string copy(path);
    int flags = 0;
    if (HasWildcards(copy.c_str())) flags |= FN_WILDCARDS;
    const char *p = copy.c_str();
    // A drive is recognised only by ':' as the second byte; e.g. "C:/a/b.txt" gives "C:", "/a/",
    // "b" and ".txt".
    if (copy.size() > 1 && copy[1] == ':') {
        SetPart(drive, p, 2);
        flags |= FN_DRIVE;
        p += 2;
    }
    const char *slash = std::strrchr(p, '/');
    const char *file = p;
    if (slash != nullptr) {
        file = slash + 1;
        SetPart(dir, p, size_t(file - p));
        flags |= FN_DIRECTORY;
    }
    // The dot is searched only in the file part, so "a.b/c" has no extension, while ".profile"
    // gives the extension ".profile" and no name.
    const char *dot = std::strrchr(file, '.');
    const char *end = file + std::strlen(file);
    if (dot != nullptr) {
        SetPart(ext, dot, size_t(end - dot));
        flags |= FN_EXTENSION;
        end = dot;
    }
    if (end > file) {
        SetPart(name, file, size_t(end - file));
        flags |= FN_FILENAME;
    }
    return flags;
}

int fnmerge(char *result, const char *drive, const char *dir, const char *name, const char *ext,
            size_t size) {
    if (result == nullptr || size == 0) return 0;
    result[0] = 0;
    int flags = 0;
    bool hasDrive = drive && drive[0];
    if (hasDrive) {
        AppendBounded(result, size, drive, kPartMax);
        flags |= FN_DRIVE;
    }
    if (dir && dir[0]) {
        AppendBounded(result, size, dir, kPartMax);
        size_t n = strnlen(dir, kPartMax);
        // Looks at the last byte within the 254-byte cut, the same bytes AppendBounded copied.
        if (dir[n - 1] != '/') AppendBounded(result, size, "/", 1);
        flags |= FN_DIRECTORY;
    }
    if (name && name[0]) {
        AppendBounded(result, size, name, kPartMax);
        flags |= FN_FILENAME;
    }
    if (ext && ext[0]) {
        AppendBounded(result, size, ext, kPartMax);
        flags |= FN_EXTENSION;
    }
    if (hasDrive && (HasWildcards(drive) || HasWildcards(dir) || HasWildcards(name) || HasWildcards(ext)))
        flags |= FN_WILDCARDS;
    return flags;
}

int FNDos2Unix(char *path) {
    if (path == nullptr) return 0;
    StripWS(path);
    for (char *p = path; *p; ++p)
        if (*p == '\\') *p = '/';
    char dir[kMaxPathPart], name[kMaxPathPart], ext[kMaxPathPart];
    // A null drive output drops the drive, and fnmerge below joins only directory, name and
    // extension.
    int flags = fnsplit(path, nullptr, dir, name, ext);
    // The joined path is never longer than the original: only the drive goes.
    size_t size = std::strlen(path) + 1;
    fnmerge(path, nullptr, dir, name, ext, size);
    return flags;
}

char *fullpath(char *result, const char *relative, size_t size) {
    if (result == nullptr || size < 2) return nullptr;
    std::string rel(relative ? relative : "");
    FNDos2Unix(rel.data());
    // FNDos2Unix shortens only through the zero byte, so the string's length is set again from it.
    rel.resize(std::strlen(rel.c_str()));

    std::string out(size, '\0');
    if (getcwd(out.data(), size - 1) == nullptr) return nullptr;
    out.resize(std::strlen(out.c_str()));
    // An absolute path starts from the root instead of the working directory.
    if (!rel.empty() && rel[0] == '/') out.assign(1, '/');

    size_t pos = 0;
    // Using <= also handles the component after the last '/'; e.g. cwd "/home" and "a/../b": "a"
    // gives "/home/a", ".." gives "/home", "b" gives "/home/b".
    while (pos <= rel.size()) {
        size_t next = rel.find('/', pos);
        if (next == std::string::npos) next = rel.size();
        std::string comp = rel.substr(pos, next - pos);
        pos = next + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            size_t last = out.rfind('/');
            if (last == std::string::npos) return nullptr;
            out.resize(last == 0 ? 1 : last);  // never climb above the root
            continue;
        }
        if (out.back() != '/') out += '/';
        out += comp;
        // The length is checked after each component, so a path too long for result is refused
        // before the copy.
        if (out.size() > size - 1) return nullptr;
    }
    std::memcpy(result, out.c_str(), out.size() + 1);
    std::memset(result + out.size(), 0, size - out.size());
    return result;
}

char *FullFileName(char *name, const char *dir, size_t size) {
    if (name == nullptr || size < 2) return nullptr;
    std::string d(dir ? dir : "");
    d.resize(d.size() + 1);  // room for AppendBackSlash
    FNDos2Unix(d.data());
    d.resize(std::strlen(d.c_str()));
    std::string n(name);
    FNDos2Unix(n.data());
    n.resize(std::strlen(n.c_str()));

    // The directory made absolute, through a placeholder file name in it.
    std::string probe = d;
    if (!probe.empty() && probe.back() != '/') probe += '/';
    // The placeholder makes fullpath normalise the directory; fnsplit then takes it back with its
    // trailing '/', e.g. cwd "/srv" and dir "data" give "/srv/data/".
    probe += "x.x";
    char abs[kMaxPath];
    if (fullpath(abs, probe.c_str(), sizeof abs) == nullptr) return nullptr;
    char absDir[kMaxPathPart];
    fnsplit(abs, nullptr, absDir, nullptr, nullptr);

    char drv[kMaxPathPart], ndir[kMaxPathPart], nname[kMaxPathPart], next[kMaxPathPart];
    fnsplit(n.c_str(), drv, ndir, nname, next);
    // Only a bare name goes into dir; a relative directory part is left to fullpath, which
    // resolves it against the working directory.
    if (ndir[0] == 0) std::strcpy(ndir, absDir);
    char joined[2 * kMaxPath];
    fnmerge(joined, drv, ndir, nname, next, sizeof joined);
    std::string full(size, '\0');
    // The result is built apart from name, so that name stays unchanged when fullpath fails.
    if (fullpath(full.data(), joined, size) == nullptr) return nullptr;
    std::memcpy(name, full.c_str(), std::strlen(full.c_str()) + 1);
    return name;
}

void AppendBackSlash(char *path, size_t size) {
    if (path == nullptr) return;
    size_t len = strnlen(path, size);
    // Needs room for '/' and the zero byte; strnlen bounded by size stops at an unterminated
    // buffer.
    if (len == 0 || len + 2 > size || path[len - 1] == '/') return;
    path[len] = '/';
    path[len + 1] = 0;
}

void KillBackSlash(char *path) {
    if (path == nullptr) return;
    size_t len = std::strlen(path);
    // Only one '/' goes, so "/" becomes empty and "a//" becomes "a/".
    if (len > 0 && path[len - 1] == '/') path[len - 1] = 0;
}

}  // namespace rt
