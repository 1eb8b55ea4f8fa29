// utf8.cc - UTF-8 to and from the two 8-bit character sets (ANSI =
// Windows-1252, OEM = code page 850), for callers that speak UTF-8.
//
// A UTF-8 database (charSet 2) needs no conversion: its texts are checked
// and copied.
//
// Each set is a table of 128 code points for the bytes 0x80..0xFF (below
// 0x80 both are ASCII); the reverse direction searches that table. Every
// byte has its own code point, Windows-1252's unassigned bytes included
// (they stand for the C1 controls of the same value), so both directions are
// exact inverses. Characters outside the set are refused, never replaced.
#include <cstring>

#include "retrieval/utf8.h"
#include "service/codepage.h"
#include "unicode/utf8_text.h"

namespace {

const uint16_t kAnsiHigh[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

const uint16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// A letter and a combining accent that together are a letter of one of the
// sets; text typed on some systems arrives decomposed.
struct Composition {
    uint16_t base, mark, letter;
};
const Composition kCompositions[] = {
    {0x0041, 0x0300, 0x00C0}, {0x0041, 0x0301, 0x00C1}, {0x0041, 0x0302, 0x00C2}, {0x0041, 0x0303, 0x00C3},
    {0x0041, 0x0308, 0x00C4}, {0x0041, 0x030A, 0x00C5}, {0x0043, 0x0327, 0x00C7}, {0x0045, 0x0300, 0x00C8},
    {0x0045, 0x0301, 0x00C9}, {0x0045, 0x0302, 0x00CA}, {0x0045, 0x0308, 0x00CB}, {0x0049, 0x0300, 0x00CC},
    {0x0049, 0x0301, 0x00CD}, {0x0049, 0x0302, 0x00CE}, {0x0049, 0x0308, 0x00CF}, {0x004E, 0x0303, 0x00D1},
    {0x004F, 0x0300, 0x00D2}, {0x004F, 0x0301, 0x00D3}, {0x004F, 0x0302, 0x00D4}, {0x004F, 0x0303, 0x00D5},
    {0x004F, 0x0308, 0x00D6}, {0x0053, 0x030C, 0x0160}, {0x0055, 0x0300, 0x00D9}, {0x0055, 0x0301, 0x00DA},
    {0x0055, 0x0302, 0x00DB}, {0x0055, 0x0308, 0x00DC}, {0x0059, 0x0301, 0x00DD}, {0x0059, 0x0308, 0x0178},
    {0x005A, 0x030C, 0x017D}, {0x0061, 0x0300, 0x00E0}, {0x0061, 0x0301, 0x00E1}, {0x0061, 0x0302, 0x00E2},
    {0x0061, 0x0303, 0x00E3}, {0x0061, 0x0308, 0x00E4}, {0x0061, 0x030A, 0x00E5}, {0x0063, 0x0327, 0x00E7},
    {0x0065, 0x0300, 0x00E8}, {0x0065, 0x0301, 0x00E9}, {0x0065, 0x0302, 0x00EA}, {0x0065, 0x0308, 0x00EB},
    {0x0069, 0x0300, 0x00EC}, {0x0069, 0x0301, 0x00ED}, {0x0069, 0x0302, 0x00EE}, {0x0069, 0x0308, 0x00EF},
    {0x006E, 0x0303, 0x00F1}, {0x006F, 0x0300, 0x00F2}, {0x006F, 0x0301, 0x00F3}, {0x006F, 0x0302, 0x00F4},
    {0x006F, 0x0303, 0x00F5}, {0x006F, 0x0308, 0x00F6}, {0x0073, 0x030C, 0x0161}, {0x0075, 0x0300, 0x00F9},
    {0x0075, 0x0301, 0x00FA}, {0x0075, 0x0302, 0x00FB}, {0x0075, 0x0308, 0x00FC}, {0x0079, 0x0301, 0x00FD},
    {0x0079, 0x0308, 0x00FF}, {0x007A, 0x030C, 0x017E},
};

const uint16_t *HighTable(uint16_t charSet) { return charSet != 0 ? kAnsiHigh : kOemHigh; }

int EncodeCodePoint(uint16_t charSet, uint32_t u) { return rt::CodePageByte(charSet, u); }

// Decodes one UTF-8 character at s[i] (n bytes in all): its code point and
// length, or length 0 when the bytes there are not UTF-8.
size_t DecodeUtf8(const unsigned char *s, size_t i, size_t n, uint32_t *u) {
    return rt::Utf8Decode(std::string_view(reinterpret_cast<const char *>(s), n), i, u);
}

uint32_t Compose(uint32_t base, uint32_t mark) {
    for (const Composition &c : kCompositions)
        if (c.base == base && c.mark == mark) return c.letter;
    return 0;
}

size_t EncodeUtf8(uint32_t u, char out[3]) {
    if (u < 0x80) {
        out[0] = char(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = char(0xC0 | (u >> 6));
        out[1] = char(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (u >> 12));
    out[1] = char(0x80 | ((u >> 6) & 0x3F));
    out[2] = char(0x80 | (u & 0x3F));
    return 3;
}

}  // namespace

int rt::CodePageByte(uint16_t charSet, uint32_t cp) {
    if (cp < 0x80) return int(cp);
    const uint16_t *t = HighTable(charSet);
    for (int i = 0; i < 128; ++i)
        if (t[i] == cp) return 0x80 + i;
    return -1;
}

extern "C" uint32_t RTCharSetCodePoint(uint16_t charSet, unsigned char b) {
    if (charSet == RT_CHARSET_UTF8) return b < 0x80 ? b : 0xFFFD;
    return b < 0x80 ? b : HighTable(charSet)[b - 0x80];
}

extern "C" int RTUtf8ToCharSet(uint16_t charSet, const char *src, char *dst, size_t dstSize, size_t *badOffset,
                               uint32_t *badChar) {
    if (src == nullptr) src = "";
    if (dst == nullptr) dstSize = 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const size_t n = std::strlen(src);
    size_t i = 0, o = 0;
    int rc = RT_UTF8_Ok;
    if (charSet == RT_CHARSET_UTF8) {
        size_t bad = 0;
        size_t take = n;
        if (!rt::Utf8Valid(std::string_view(src, n), &bad)) {
            if (badOffset != nullptr) *badOffset = bad;
            if (badChar != nullptr) *badChar = 0;
            rc = RT_UTF8_Malformed;
            take = bad;
        }
        if (dstSize > 0) {
            const size_t fit = rt::Utf8CutLen(std::string_view(src, take), dstSize - 1);
            if (fit < take) rc = RT_UTF8_BufShort;
            std::memmove(dst, src, fit);
            dst[fit] = '\0';
        } else if (take > 0) {
            rc = RT_UTF8_BufShort;
        }
        return rc;
    }
    while (i < n) {
        uint32_t u = 0;
        const size_t len = DecodeUtf8(s, i, n, &u);
        if (len == 0) {
            if (badOffset != nullptr) *badOffset = i;
            if (badChar != nullptr) *badChar = 0;
            rc = RT_UTF8_Malformed;
            break;
        }
        size_t used = len;
        uint32_t next = 0;
        if (i + len < n) {
            const size_t nextLen = DecodeUtf8(s, i + len, n, &next);
            const uint32_t composed = nextLen != 0 ? Compose(u, next) : 0;
            if (composed != 0) {
                u = composed;
                used += nextLen;
            }
        }
        const int b = EncodeCodePoint(charSet, u);
        if (b < 0) {
            if (badOffset != nullptr) *badOffset = i;
            if (badChar != nullptr) *badChar = u;
            rc = RT_UTF8_NotInSet;
            break;
        }
        if (o + 1 >= dstSize) {
            rc = RT_UTF8_BufShort;
            break;
        }
        dst[o++] = char(b);
        i += used;
    }
    if (dstSize > 0) dst[o] = '\0';
    return rc;
}

extern "C" size_t RTCharSetToUtf8(uint16_t charSet, const char *src, size_t n, char *dst, size_t dstSize) {
    if (charSet == RT_CHARSET_UTF8) {
        // Already UTF-8: copied, cut where a character would not fit.
        if (dst != nullptr && dstSize > 0) {
            const size_t fit = rt::Utf8CutLen(std::string_view(src, n), dstSize - 1);
            std::memmove(dst, src, fit);
            dst[fit] = '\0';
        }
        return n;
    }
    size_t total = 0, o = 0;
    bool full = dst == nullptr || dstSize == 0;
    for (size_t i = 0; i < n; ++i) {
        char piece[3];
        const size_t len = EncodeUtf8(RTCharSetCodePoint(charSet, static_cast<unsigned char>(src[i])), piece);
        total += len;
        if (!full && o + len < dstSize) {
            std::memcpy(dst + o, piece, len);
            o += len;
        } else {
            full = true;
        }
    }
    if (dst != nullptr && dstSize > 0) dst[o] = '\0';
    return total;
}
