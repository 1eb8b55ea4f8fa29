// outfile.h - what every part of the builder shares for its output: build
// failures (thrown inside the builder, turned into the message by
// BuildDatabase), quoting and paths for messages and INI files, and output
// files written under temporary names that are renamed only when the whole
// build has succeeded.
#ifndef RT_TOOLS_BUILD_OUTFILE_H
#define RT_TOOLS_BUILD_OUTFILE_H

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tempfiles.h"

namespace rt::build {

// Internal failure; caught in BuildDatabase and turned into the message.
struct Fail {
    std::string msg;
};
[[noreturn]] inline void Throw(std::string msg) { throw Fail{std::move(msg)}; }

inline std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

inline std::string JoinPath(const std::string &dir, const std::string &name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// p made absolute (from the working folder) and normalised.
std::string AbsPath(const std::string &p);

// An output file under a temporary name next to its final path.

class OutFile {
public:
    OutFile(std::string finalPath, uint64_t maxPos) : final_(std::move(finalPath)), maxPos_(maxPos) {
        tmp_ = final_ + ".tmp" + std::to_string(getpid());
        slot_ = RegisterTempFile(tmp_);
        f_ = std::fopen(tmp_.c_str(), "wb");
        if (!f_) {
            ForgetTempFile(slot_);
            Throw("cannot create " + Quote(tmp_) + ": " + std::strerror(errno));
        }
        std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    }
    ~OutFile() {
        if (f_) std::fclose(f_);
        if (!committed_) std::remove(tmp_.c_str());
        ForgetTempFile(slot_);
    }
    void Write(const void *p, size_t n) {
        if (n == 0) return;
        if (std::fwrite(p, 1, n, f_) != n) Throw("cannot write " + Quote(tmp_) + ": " + std::strerror(errno));
        pos_ += n;
    }
    void Write(const std::string &s) { Write(s.data(), s.size()); }
    void Zeros(size_t n) {
        static const char z[4096] = {};
        while (n) {
            size_t k = std::min(n, sizeof z);
            Write(z, k);
            n -= k;
        }
    }
    // Writes n bytes at pos, inside what is already written; the file
    // position stays at the end.
    void WriteAt(uint64_t pos, const void *p, size_t n) {
        if (pos + n > pos_) Throw("cannot write past the end of " + Quote(tmp_));
        if (std::fflush(f_) != 0 || pwrite(fileno(f_), p, n, off_t(pos)) != ssize_t(n))
            Throw("cannot write " + Quote(tmp_) + ": " + std::strerror(errno));
    }
    uint64_t pos() const { return pos_; }
    // Checks that a position about to be stored fits in 32 bits.
    uint32_t Pos32(const char *what) const {
        if (pos_ > maxPos_) Throw(std::string(what) + " position beyond 4 GiB (32 bits) in " + Quote(final_));
        return uint32_t(pos_);
    }
    // Writes out what is buffered and syncs the file to disk before it is
    // closed: the database replaces the old one only once all of it is on
    // disk (replace.h).
    void Close() {
        if (!f_) return;
        const bool ok = std::fflush(f_) == 0 && (fsync(fileno(f_)) == 0 || errno == EINVAL);
        const int saved = errno;
        const bool closed = std::fclose(f_) == 0;
        f_ = nullptr;
        if (!ok || !closed) Throw("cannot write " + Quote(tmp_) + ": " + std::strerror(ok ? errno : saved));
    }
    // The file now belongs to the commit record: it is neither removed at
    // the end nor by the signal handler.
    void Keep() {
        committed_ = true;
        ForgetTempFile(slot_);
        slot_ = -1;
    }
    const std::string &path() const { return final_; }
    const std::string &tmpPath() const { return tmp_; }

private:
    std::string final_, tmp_;
    std::FILE *f_ = nullptr;
    uint64_t pos_ = 0;
    uint64_t maxPos_;
    bool committed_ = false;
    int slot_ = -1;
};

}  // namespace rt::build

#endif  // RT_TOOLS_BUILD_OUTFILE_H
