// Small text helpers shared by the conversion plug-ins.
//
// The plug-ins depend on nothing but these helpers and a few C string
// functions: no allocation, no state, no C++ library. Numbers are read by
// hand instead of with sscanf so that an over-long digit string can never wrap
// around into a plausible value; it saturates instead and is then rejected by
// the caller's range check.
#ifndef RT_PLUGINS_PLUGIN_TEXT_H
#define RT_PLUGINS_PLUGIN_TEXT_H

#include <stdint.h>
#include <string.h>

namespace rt {
namespace {

// Largest magnitude ScanDecimal keeps exactly; anything above saturates here.
constexpr int64_t kScanLimit = 1000000000000000000LL;  // 10^18

// Reads a decimal integer the way the "%d" and "%ld" conversions of scanf do:
// leading white space, an optional sign, then at least one digit; reading stops
// at the first other character. Returns false when no digit follows. Values
// beyond +-10^18 come back as +-10^18.
inline bool ScanDecimal(const char *text, int64_t *value) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int digit = *p - '0';
        v = (v > (kScanLimit - digit) / 10) ? kScanLimit : v * 10 + digit;
    }
    *value = negative ? -v : v;
    return true;
}

// Nine's complement of one character: '0' and '9', '1' and '8' ... exchange
// places. Applied to any byte, as the stored forms require.
inline char NinesComplement(char c) {
    return static_cast<char>(105 - static_cast<unsigned char>(c));
}

// Writes value (0 <= value) with at least width digits, '0' in front, at dst.
// Returns the number of characters written; dst needs room for 20.
inline int PutDigits(char *dst, int64_t value, int width) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 20);
    int pad = width > n ? width - n : 0;
    for (int i = 0; i < pad; ++i) dst[i] = '0';
    for (int i = 0; i < n; ++i) dst[pad + i] = digits[n - 1 - i];
    return pad + n;
}

// Copies text with its terminating zero into target when it fits into size
// bytes; returns false and writes nothing otherwise.
inline bool PutText(char *target, uint32_t size, const char *text) {
    size_t len = strlen(text);
    if (len >= size) return false;
    memcpy(target, text, len + 1);
    return true;
}

}  // namespace
}  // namespace rt

#endif  // RT_PLUGINS_PLUGIN_TEXT_H
