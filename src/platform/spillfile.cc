// spillfile.cc - streams in memory that move into a temporary file when
// they grow (see spillfile.h). Built on the C library's custom streams, so
// that every reader and writer of a stdio stream works on it unchanged.
#include "platform/spillfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/tempfile.h"

namespace rt {
namespace {

struct Spill {
    std::string prefix;
    size_t limit = 0;
    std::string bytes;  // the content while in memory
    int fd = -1;        // the file after the spill
    uint64_t length = 0;
    uint64_t pos = 0;
};

// Moves the content into a new temporary file. False (errno set) when no
// file could be made or written.
bool MoveToFile(Spill *s) {
    const int fd = CreateUnnamedTempFile(s->prefix.c_str());
    if (fd < 0) return false;
    size_t done = 0;
    while (done < s->bytes.size()) {
        const ssize_t n = pwrite(fd, s->bytes.data() + done, s->bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += size_t(n);
    }
    if (ftruncate(fd, off_t(s->length)) != 0) {
        close(fd);
        return false;
    }
    s->fd = fd;
    std::string().swap(s->bytes);
    return true;
}

ssize_t SpillRead(void *cookie, char *buf, size_t size) {
    Spill *s = static_cast<Spill *>(cookie);
    if (s->fd >= 0) {
        ssize_t n;
        do n = pread(s->fd, buf, size, off_t(s->pos));
        while (n < 0 && errno == EINTR);
        if (n > 0) s->pos += uint64_t(n);
        return n;
    }
    if (s->pos >= s->length) return 0;
    const size_t n = size_t(std::min<uint64_t>(size, s->length - s->pos));
    std::memcpy(buf, s->bytes.data() + s->pos, n);
    s->pos += n;
    return ssize_t(n);
}

ssize_t SpillWrite(void *cookie, const char *buf, size_t size) {
    Spill *s = static_cast<Spill *>(cookie);
    if (size == 0) return 0;
    const uint64_t end = s->pos + size;
    if (s->fd < 0 && end > s->limit && !MoveToFile(s)) return 0;
    if (s->fd >= 0) {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(s->fd, buf + done, size - done, off_t(s->pos + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        s->pos += done;
        if (s->pos > s->length) s->length = s->pos;
        return ssize_t(done);
    }
    try {
        // Bytes between the old end and the position read as zeros.
        if (end > s->bytes.size()) s->bytes.resize(size_t(end), '\0');
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return 0;
    }
    std::memcpy(&s->bytes[size_t(s->pos)], buf, size);
    s->pos = end;
    if (end > s->length) s->length = end;
    return ssize_t(size);
}

int SpillSeek(void *cookie, off64_t *offset, int whence) {
    Spill *s = static_cast<Spill *>(cookie);
    int64_t base;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = int64_t(s->pos); break;
        case SEEK_END: base = int64_t(s->length); break;
        default: errno = EINVAL; return -1;
    }
    if ((*offset < 0 && -*offset > base) || (*offset > 0 && *offset > INT64_MAX - base)) {
        errno = EINVAL;
        return -1;
    }
    s->pos = uint64_t(base + *offset);
    *offset = off64_t(s->pos);
    return 0;
}

int SpillClose(void *cookie) {
    Spill *s = static_cast<Spill *>(cookie);
    const int rc = s->fd >= 0 ? close(s->fd) : 0;
    delete s;
    return rc;
}

}  // namespace

int OpenSpillFile(const char *prefix, size_t spillBytes, FILE **out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    Spill *s = new (std::nothrow) Spill;
    if (s == nullptr) return -1;
    s->prefix = prefix != nullptr ? prefix : "";
    s->limit = spillBytes;
    const cookie_io_functions_t io{SpillRead, SpillWrite, SpillSeek, SpillClose};
    *out = fopencookie(s, "w+", io);
    if (*out == nullptr) {
        delete s;
        return -1;
    }
    return 0;
}

}  // namespace rt
