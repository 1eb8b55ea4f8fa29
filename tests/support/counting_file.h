// counting_file.h - a read-only stdio stream over a byte string that counts
// the library's positioned reads: each one is a seek from the start followed
// by a read (the stream has no descriptor, so the platform reads it through
// stdio, and the stream is unbuffered so that every seek is passed on).
#ifndef RT_TESTS_SUPPORT_COUNTING_FILE_H
#define RT_TESTS_SUPPORT_COUNTING_FILE_H

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace rt::test {

struct CountingFile {
    std::string bytes;
    size_t pos = 0;
    int reads = 0;

    // The stream over `bytes`; null when it cannot be made. The caller
    // closes it and keeps this object alive until then.
    std::FILE *Open() {
        cookie_io_functions_t io{Read, nullptr, Seek, nullptr};
        std::FILE *f = fopencookie(this, "r", io);
        if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }

private:
    static ssize_t Read(void *c, char *buf, size_t n) {
        auto *f = static_cast<CountingFile *>(c);
        size_t k = std::min(n, f->bytes.size() - std::min(f->pos, f->bytes.size()));
        std::memcpy(buf, f->bytes.data() + f->pos, k);
        f->pos += k;
        return ssize_t(k);
    }
    static int Seek(void *c, off64_t *off, int whence) {
        auto *f = static_cast<CountingFile *>(c);
        if (whence == SEEK_SET) ++f->reads;
        off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(f->pos) : off64_t(f->bytes.size());
        if (base + *off < 0) return -1;
        f->pos = size_t(base + *off);
        *off = off64_t(f->pos);
        return 0;
    }
};

}  // namespace rt::test

#endif  // RT_TESTS_SUPPORT_COUNTING_FILE_H
