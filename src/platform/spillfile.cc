// spillfile.cc - streams in memory that move into a temporary file when
// they grow (see spillfile.h). Built on the C library's custom streams, so
// that every reader and writer of a stdio stream works on it unchanged.
//
// In memory the bytes are kept in pages of kPage bytes, made when a byte of
// them is first written; a page never written reads as zeros, so that the
// holes of the result store (a small record at the start of a block the
// size of a bit set) take no memory.
#include "platform/spillfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/tempfile.h"

namespace rt {
namespace {

constexpr size_t kPage = 4096;

struct Spill {
    std::string prefix;
    size_t limit = 0;
    std::map<uint64_t, std::unique_ptr<uint8_t[]>> pages;  // by page number
    int fd = -1;                                            // the file after the spill
    uint64_t length = 0;
    uint64_t pos = 0;
};

// The open spill streams, so that ExtendSpillFile can tell its own.
struct Registry {
    std::mutex lock;
    std::vector<std::pair<FILE *, Spill *>> open;
};
Registry &Streams() {
    static Registry *r = new Registry;  // lives to the end of the process
    return *r;
}

Spill *Find(FILE *f) {
    Registry &r = Streams();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const auto &e : r.open)
        if (e.first == f) return e.second;
    return nullptr;
}

bool WriteAllAt(int fd, const uint8_t *p, size_t n, uint64_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = pwrite(fd, p + done, n - done, off_t(at + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

// Moves the content into a new temporary file. False (errno set) when no
// file could be made or written.
bool MoveToFile(Spill *s) {
    const int fd = CreateUnnamedTempFile(s->prefix.c_str());
    if (fd < 0) return false;
    bool ok = ftruncate(fd, off_t(s->length)) == 0;
    for (const auto &[page, bytes] : s->pages) {
        if (!ok) break;
        const uint64_t at = page * kPage;
        if (at >= s->length) break;
        ok = WriteAllAt(fd, bytes.get(), size_t(std::min<uint64_t>(kPage, s->length - at)), at);
    }
    if (!ok) {
        close(fd);
        return false;
    }
    s->fd = fd;
    s->pages.clear();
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
    for (size_t done = 0; done < n;) {
        const uint64_t at = s->pos + done;
        const size_t in = size_t(at % kPage), take = std::min(n - done, kPage - in);
        auto it = s->pages.find(at / kPage);
        if (it == s->pages.end())
            std::memset(buf + done, 0, take);
        else
            std::memcpy(buf + done, it->second.get() + in, take);
        done += take;
    }
    s->pos += n;
    return ssize_t(n);
}

ssize_t SpillWrite(void *cookie, const char *buf, size_t size) {
    Spill *s = static_cast<Spill *>(cookie);
    if (size == 0) return 0;
    if (s->fd < 0) {
        // Pages this write adds; past the limit the stream moves to a file.
        size_t fresh = 0;
        for (uint64_t p = s->pos / kPage; p <= (s->pos + size - 1) / kPage; ++p)
            fresh += s->pages.count(p) == 0 ? 1 : 0;
        if ((s->pages.size() + fresh) * kPage > s->limit && !MoveToFile(s)) return 0;
    }
    if (s->fd >= 0) {
        if (!WriteAllAt(s->fd, reinterpret_cast<const uint8_t *>(buf), size, s->pos)) return 0;
    } else {
        try {
            for (size_t done = 0; done < size;) {
                const uint64_t at = s->pos + done;
                const size_t in = size_t(at % kPage), put = std::min(size - done, kPage - in);
                std::unique_ptr<uint8_t[]> &page = s->pages[at / kPage];
                if (!page) page.reset(new uint8_t[kPage]());
                std::memcpy(page.get() + in, buf + done, put);
                done += put;
            }
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            return 0;
        }
    }
    s->pos += size;
    if (s->pos > s->length) s->length = s->pos;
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
    if ((*offset < 0 && *offset < -base) || (*offset > 0 && *offset > INT64_MAX - base)) {
        errno = EINVAL;
        return -1;
    }
    s->pos = uint64_t(base + *offset);
    *offset = off64_t(s->pos);
    return 0;
}

int SpillClose(void *cookie) {
    Spill *s = static_cast<Spill *>(cookie);
    {
        Registry &r = Streams();
        std::lock_guard<std::mutex> hold(r.lock);
        for (size_t i = 0; i < r.open.size(); ++i) {
            if (r.open[i].second == s) {
                r.open.erase(r.open.begin() + long(i));
                break;
            }
        }
    }
    const int rc = s->fd >= 0 ? close(s->fd) : 0;
    delete s;
    return rc;
}

}  // namespace

size_t gResultStoreSpillBytes = kSpillBytes;

size_t ResultStoreSpillBytes() { return gResultStoreSpillBytes; }

void SetResultStoreSpillBytes(size_t bytes) { gResultStoreSpillBytes = bytes; }

int OpenSpillFile(const char *prefix, size_t spillBytes, FILE **out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    Spill *s = new (std::nothrow) Spill;
    if (s == nullptr) return -1;
    s->prefix = prefix != nullptr ? prefix : "";
    s->limit = spillBytes;
    const cookie_io_functions_t io{SpillRead, SpillWrite, SpillSeek, SpillClose};
    FILE *f = fopencookie(s, "w+", io);
    if (f == nullptr) {
        delete s;
        return -1;
    }
    try {
        Registry &r = Streams();
        std::lock_guard<std::mutex> hold(r.lock);
        r.open.emplace_back(f, s);
    } catch (const std::bad_alloc &) {
        std::fclose(f);
        return -1;
    }
    *out = f;
    return 0;
}

int ExtendSpillFile(FILE *f, uint64_t length) {
    Spill *s = Find(f);
    if (s == nullptr) return -1;
    if (std::fflush(f) != 0) return 0;
    if (length > s->length) {
        if (s->fd >= 0 && ftruncate(s->fd, off_t(length)) != 0) return 0;
        s->length = length;
    }
    return fseeko(f, 0, SEEK_END) == 0 ? 1 : 0;
}

}  // namespace rt
