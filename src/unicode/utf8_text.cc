// utf8_text.cc - characters of UTF-8 text (see utf8_text.h).
#include "unicode/utf8_text.h"

#include <algorithm>

namespace rt {

// The lead byte's top bits choose the length and keep its payload bits, and each continuation byte
// adds six more. For example, "é" is C3 A9: C3 & 0xE0 is 0xC0, so the length is 2 and v starts at
// 0x03; A9 gives (0x03 << 6) | 0x29 = 0xE9.
size_t Utf8Decode(std::string_view s, size_t i, uint32_t *cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t v;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        v = c & 0x07;
    } else {
        // A continuation byte (0x80..0xBF) or a byte from 0xF8 up, 0xFF among them, cannot start a
        // character.
        return 0;
    }
    // This refuses a sequence cut short by the end before any continuation byte is read. The
    // caller's i < s.size() keeps the subtraction from wrapping.
    if (s.size() - i < len) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        v = (v << 6) | (d & 0x3F);
    }
    // This is the smallest code point each length may carry. A smaller value is an over-long form,
    // e.g. C0 80 decodes to 0, below 0x80, and is refused, as are the surrogates D800..DFFF and
    // values beyond 10FFFF.
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kLeast[len] || (v >= 0xD800 && v < 0xE000) || v > 0x10FFFF) return 0;
    *cp = v;
    return len;
}

size_t Utf8CharLen(std::string_view s, size_t i) {
    uint32_t cp;
    const size_t n = Utf8Decode(s, i, &cp);
    // A malformed byte counts as one character, so every loop built on this advances by at least
    // one byte.
    return n ? n : 1;
}

// The code point's range picks the byte count; U+20AC, below 0x10000, gives the three bytes E2 82
// AC.
void Utf8Append(uint32_t cp, std::string *out) {
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

bool Utf8Valid(std::string_view s, size_t *badOffset) {
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        const size_t n = Utf8Decode(s, i, &cp);
        if (n == 0) {
            if (badOffset) *badOffset = i;
            return false;
        }
        i += n;
    }
    return true;
}

size_t Utf8Count(std::string_view s) {
    size_t count = 0;
    // "a\xC3\xA9\xFF" counts 3: a, é and the stray 0xFF.
    for (size_t i = 0; i < s.size(); i += Utf8CharLen(s, i)) ++count;
    return count;
}

size_t Utf8Offset(std::string_view s, size_t chars) {
    size_t i = 0;
    // The loop stops at the end of s even when characters remain to be skipped.
    for (; i < s.size() && chars > 0; --chars) i += Utf8CharLen(s, i);
    return i;
}

size_t Utf8CutLen(std::string_view s, size_t maxBytes) {
    if (maxBytes >= s.size()) return s.size();
    size_t i = 0;
    while (i < s.size()) {
        const size_t n = Utf8CharLen(s, i);
        // The scan stops before a character that would cross maxBytes. "aé" (3 bytes) cut at 2
        // gives 1.
        if (i + n > maxBytes) break;
        i += n;
    }
    return i;
}

void Utf8Reverse(char *s, size_t n) {
    // Each character is reversed in itself first, then the whole text, which
    // puts the characters in reverse order with their bytes in order again.
    const std::string_view v(s, n);
    for (size_t i = 0; i < n;) {
        const size_t len = Utf8CharLen(v, i);
        // A malformed byte has length 1, so this leaves it as it is.
        std::reverse(s + i, s + i + len);
        i += len;
    }
    std::reverse(s, s + n);
}

}  // namespace rt
