// coding.h - the one place where numbers meet bytes in database files.
//
// Database files store 16-, 24- and 32-bit numbers in the byte order named by
// the document file (little- or big-endian). Every reader and writer of the
// file formats goes through these helpers; nothing casts file bytes onto
// structs. ByteReader is a bounds-checked cursor over a buffer: a read past
// the end sets its failed flag and yields 0 instead of touching memory.
#ifndef RT_STORAGE_CODING_H
#define RT_STORAGE_CODING_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace rt {

// Byte order of a database: little-endian (least significant byte first) or
// big-endian (most significant byte first).
enum class ByteOrder : uint8_t { Little = 0, Big = 1 };

inline uint16_t Load16(const uint8_t *p, ByteOrder o) {
    return o == ByteOrder::Little ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]);
}

inline uint32_t Load24(const uint8_t *p, ByteOrder o) {
    return o == ByteOrder::Little ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16)
                                  : (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
}

inline uint32_t Load32(const uint8_t *p, ByteOrder o) {
    return o == ByteOrder::Little ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                        (uint32_t(p[3]) << 24)
                                  : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                        (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void Store16(uint8_t *p, uint16_t v, ByteOrder o) {
    if (o == ByteOrder::Little) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    } else {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    }
}

inline void Store24(uint8_t *p, uint32_t v, ByteOrder o) {
    if (o == ByteOrder::Little) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    } else {
        p[0] = uint8_t(v >> 16);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v);
    }
}

inline void Store32(uint8_t *p, uint32_t v, ByteOrder o) {
    if (o == ByteOrder::Little) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    } else {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    }
}

// The machine's own byte order.
constexpr ByteOrder kMachineOrder = std::endian::native == std::endian::big ? ByteOrder::Big : ByteOrder::Little;

// Converts one n-byte number (a longer one is cut to 16 bytes when they differ) between the order o and the
// machine's: reverses its bytes when the orders differ, copies otherwise.
// Source and destination may be the same or overlap.
inline void ConvertNumber(const void *src, void *dst, size_t n, ByteOrder o) {
    if (o == kMachineOrder) {
        if (src != dst) std::memmove(dst, src, n);
        return;
    }
    const uint8_t *s = static_cast<const uint8_t *>(src);
    if (n > 16) n = 16;
    uint8_t tmp[16];
    for (size_t i = 0; i < n; ++i) tmp[i] = s[n - 1 - i];
    std::memcpy(dst, tmp, n);
}

// Converts an array of 16-bit numbers (`bytes` bytes) between the order o
// and the machine's. Source and destination may be the same.
inline void ConvertWords16(const void *src, void *dst, size_t bytes, ByteOrder o) {
    const uint8_t *s = static_cast<const uint8_t *>(src);
    uint8_t *d = static_cast<uint8_t *>(dst);
    if (o == kMachineOrder) {
        if (s != d) std::memmove(d, s, bytes);
        return;
    }
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t a = s[i], b = s[i + 1];
        d[i] = b;
        d[i + 1] = a;
    }
}

// Bounds-checked reading over a byte buffer the caller owns. Once a read
// runs past the end, ok() stays false and every further read yields zeros.
class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size, ByteOrder order = ByteOrder::Little)
        : data_(data), size_(size), order_(order) {}

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    ByteOrder order() const { return order_; }

    // Moves the cursor to an absolute offset; beyond the end fails.
    bool Seek(size_t offset) {
        if (!ok_ || offset > size_) return ok_ = false;
        pos_ = offset;
        return true;
    }
    bool Skip(size_t n) { return Need(n) ? (pos_ += n, true) : false; }

    uint8_t U8() { return Need(1) ? data_[pos_++] : 0; }
    uint16_t U16() { return Need(2) ? Take(2, Load16(data_ + pos_, order_)) : 0; }
    uint32_t U24() { return Need(3) ? Take(3, Load24(data_ + pos_, order_)) : 0; }
    uint32_t U32() { return Need(4) ? Take(4, Load32(data_ + pos_, order_)) : 0; }

    // Copies n bytes into dst; on failure dst is left untouched.
    bool Bytes(void *dst, size_t n) {
        if (!Need(n)) return false;
        for (size_t i = 0; i < n; ++i) static_cast<uint8_t *>(dst)[i] = data_[pos_ + i];
        pos_ += n;
        return true;
    }
    // A view of the next n bytes (empty on failure).
    std::string_view View(size_t n) {
        if (!Need(n)) return {};
        std::string_view v(reinterpret_cast<const char *>(data_ + pos_), n);
        pos_ += n;
        return v;
    }

private:
    bool Need(size_t n) {
        if (ok_ && n <= size_ - pos_) return true;
        ok_ = false;
        return false;
    }
    template <typename T> T Take(size_t n, T v) {
        pos_ += n;
        return v;
    }

    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    ByteOrder order_;
    bool ok_ = true;
};

// Appending numbers to a growing byte string in a database's order.
class ByteWriter {
public:
    explicit ByteWriter(ByteOrder order = ByteOrder::Little) : order_(order) {}
    ByteOrder order() const { return order_; }
    std::string &bytes() { return out_; }
    const std::string &bytes() const { return out_; }
    size_t size() const { return out_.size(); }

    void U8(uint8_t v) { out_.push_back(char(v)); }
    void U16(uint16_t v) { Put<2>(v, Store16); }
    void U24(uint32_t v) { Put<3>(v, Store24); }
    void U32(uint32_t v) { Put<4>(v, Store32); }
    void Bytes(const void *p, size_t n) { out_.append(static_cast<const char *>(p), n); }
    void Text(std::string_view s) { out_.append(s); }
    void Zeros(size_t n) { out_.append(n, '\0'); }
    // Overwrites a number at an earlier offset (for sizes known only later).
    void Patch16(size_t at, uint16_t v) { Store16(Raw(at), v, order_); }
    void Patch32(size_t at, uint32_t v) { Store32(Raw(at), v, order_); }

private:
    template <size_t N, typename V, typename F> void Put(V v, F store) {
        uint8_t b[N];
        store(b, v, order_);
        out_.append(reinterpret_cast<const char *>(b), N);
    }
    uint8_t *Raw(size_t at) { return reinterpret_cast<uint8_t *>(&out_[at]); }

    ByteOrder order_;
    std::string out_;
};

}  // namespace rt

#endif  // RT_STORAGE_CODING_H
