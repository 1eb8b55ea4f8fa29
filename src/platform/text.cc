// text.cc - small text helpers of the platform layer (see text.h).
#include "platform/text.h"

#include <cstdio>
#include <cstring>

namespace rt {
namespace {

// The longest text the blank trimmers accept.
constexpr size_t kMaxBlankText = 65535;

// Only the bytes a-z are folded onto A-Z, so letters outside ASCII compare as they stand.
inline unsigned char Fold(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

}  // namespace

int strcasecmp(const char *a, const char *b) {
    const auto *p = reinterpret_cast<const unsigned char *>(a);
    const auto *q = reinterpret_cast<const unsigned char *>(b);
    for (;; ++p, ++q) {
        // Returns the unfolded difference: "a" against "B" differs after folding ('A' vs 'B') and
        // gives 97 - 66 = 31.
        if (Fold(*p) != Fold(*q)) return int(*p) - int(*q);
        // Folded bytes are equal here, so a zero in one text means both texts end together.
        if (*p == 0) return 0;
    }
}

int strncasecmp(const char *a, const char *b, size_t n) {
    const auto *p = reinterpret_cast<const unsigned char *>(a);
    const auto *q = reinterpret_cast<const unsigned char *>(b);
    for (; n > 0; --n, ++p, ++q) {
        if (Fold(*p) != Fold(*q)) return int(*p) - int(*q);
        if (*p == 0) return 0;
    }
    // All n bytes matched without reaching an end, so the texts count as equal.
    return 0;
}

char *strrev(char *s) {
    if (s == nullptr) return s;
    size_t n = std::strlen(s);
    // Swaps from both ends until they meet; the middle byte of an odd length stays, and lengths 0
    // and 1 skip the loop.
    for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
        char t = s[i];
        s[i] = s[j - 1];
        s[j - 1] = t;
    }
    return s;
}

void ScanRBlanks(char *s) {
    if (s == nullptr) return;
    // Scanning at most one byte past the limit detects an over-long text without reading its whole
    // length.
    size_t n = strnlen(s, kMaxBlankText + 1);
    if (n > kMaxBlankText) return;
    while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
}

void ScanLBlanks(char *s) {
    if (s == nullptr) return;
    if (strnlen(s, kMaxBlankText + 1) > kMaxBlankText) return;
    // Reversing turns the leading blanks into trailing ones: "  ab" becomes "ba  ", then "ba",
    // then "ab" again.
    strrev(s);
    ScanRBlanks(s);
    strrev(s);
}

void ScanOffBlanks(char *s) {
    ScanRBlanks(s);
    ScanLBlanks(s);
}

void StripWS(char *s) {
    if (s == nullptr) return;
    size_t n = std::strlen(s);
    while (n > 0 && IsTrailingWS(s[n - 1])) s[--n] = 0;
}

void WriteStringLine(const char *s) {
    // Checking at most 256 bytes is enough to reject a text of 256 characters or more; the text is
    // written without an added newline.
    if (s == nullptr || s[0] == 0 || strnlen(s, 256) > 255) return;
    std::fputs(s, stderr);
    std::fflush(stderr);
}

}  // namespace rt
