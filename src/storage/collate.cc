// collate.cc - collation form, its reversal and key comparison over explicit
// collation and upper-case tables.
#include "storage/collate.h"

#include <cstdint>
#include <cstring>

namespace rt {

void CapsTabInit(uint8_t capsTab[kCapsTabSize]) {
    for (size_t i = 0; i < kCapsTabSize; ++i) capsTab[i] = uint8_t(i);
    for (int c = 'a'; c <= 'z'; ++c) capsTab[c] = uint8_t(c - 'a' + 'A');
    // Lower-case letters of the OEM code page and their capitals.
    static const uint8_t kOem[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                      {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
    for (const auto &p : kOem) capsTab[p[0]] = p[1];
}

void CmpTabInit(uint8_t cmpTab[kCmpTabSize]) {
    for (size_t i = 0; i < 256; ++i) {
        cmpTab[2 * i] = uint8_t(i);
        cmpTab[2 * i + 1] = 0;
    }
}

uint8_t CstmCaps(const uint8_t capsTab[kCapsTabSize], uint8_t c) { return capsTab[c]; }

namespace {

// Copies src unchanged, cut to size - 1, terminated (memmove: may overlap).
size_t CopyCut(char *dst, size_t size, const char *src, size_t len) {
    size_t n = len < size - 1 ? len : size - 1;
    if (n) std::memmove(dst, src, n);
    dst[n] = '\0';
    return n;
}

}  // namespace

size_t Char2DblChar(const uint8_t cmpTab[kCmpTabSize], char *dst, size_t size, const char *src,
                    size_t len) {
    if (size == 0) return 0;
    if (size > kCollateMaxLen || len > kCollateMaxLen) return CopyCut(dst, size, src, len);
    // The output can be longer than the input, so an in-place call works on a
    // copy of the source.
    char copy[kCollateMaxLen + 1];
    const auto s0 = reinterpret_cast<uintptr_t>(src), d0 = reinterpret_cast<uintptr_t>(dst);
    if (s0 < d0 + size && d0 < s0 + len) {
        std::memcpy(copy, src, len);
        src = copy;
    }
    size_t out = 0;
    for (size_t i = 0; i < len && out < size - 1; ++i) {
        uint8_t c = uint8_t(src[i]);
        uint8_t p = cmpTab[2 * c], s = cmpTab[2 * c + 1];
        if (p == 0) break;
        dst[out++] = char(p);
        if (s != 0 && out < size - 1) dst[out++] = char(s);
    }
    dst[out] = '\0';
    return out;
}

size_t DblChar2Char(const uint8_t cmpTab[kCmpTabSize], char *dst, size_t size, const char *src,
                    size_t len) {
    if (size == 0) return 0;
    if (size > kCollateMaxLen || len > kCollateMaxLen) return CopyCut(dst, size, src, len);
    // The output is never longer than the input, so writing behind the read
    // position is safe even in place.
    size_t out = 0, i = 0;
    while (i < len && out < size - 1) {
        int found = -1;
        if (i + 1 < len) {
            uint8_t a = uint8_t(src[i]), b = uint8_t(src[i + 1]);
            for (int c = 0; c < 256; ++c) {
                if (cmpTab[2 * c + 1] != 0 && cmpTab[2 * c] == a && cmpTab[2 * c + 1] == b) {
                    found = c;
                    break;
                }
            }
        }
        if (found >= 0) {
            dst[out++] = char(found);
            i += 2;
        } else {
            dst[out++] = src[i++];
        }
    }
    dst[out] = '\0';
    return out;
}

int CstmCmp(const uint8_t cmpTab[kCmpTabSize], const char *a, const char *b) {
    if (!*a) return *b ? -1 : 0;
    if (!*b) return 1;
    char fa[kCollateArea], fb[kCollateArea];
    size_t la = Char2DblChar(cmpTab, fa, sizeof fa, a, std::strlen(a));
    size_t lb = Char2DblChar(cmpTab, fb, sizeof fb, b, std::strlen(b));
    size_t n = la < lb ? la : lb;
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = uint8_t(fa[i]), y = uint8_t(fb[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

int Compare(const uint8_t cmpTab[kCmpTabSize], const char *a, const char *b) {
    return CstmCmp(cmpTab, a, b);
}

}  // namespace rt
