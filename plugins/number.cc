// Number conversion plug-ins.
//
// Built three times, chosen by RT_NUMBER_KIND:
//   1  `nummer`: decimal numbers stored in 42 characters, 21 integer digits,
//      a comma at index 21 and 20 decimals;
//   2  `nummer-wide`: the same with 41 and 40 digits, 82 characters;
//   3  `qvlong`: signed 32-bit integers stored in 11 characters.
// In every stored form byte-wise comparison of two texts orders them as the
// numbers they stand for: a positive number is padded with '0', a negative one
// starts with '-' (which sorts before '0') and carries the nine's complements
// of its digits, so a larger magnitude gives a smaller text.
//
// Texts that do not fit the stored form are refused, never cut. Every write
// into the target is bounded by its size. No state is kept and nothing is
// allocated.
#include <stdint.h>
#include <string.h>

#include "plugin_text.h"
#include "retrieval/plugin.h"

#ifndef RT_NUMBER_KIND
#error "RT_NUMBER_KIND must be 1 (nummer), 2 (nummer-wide) or 3 (qvlong)"
#endif

#define RT_EXPORT extern "C" __attribute__((visibility("default")))

namespace rt {
namespace {

#if RT_NUMBER_KIND == 1 || RT_NUMBER_KIND == 2

#if RT_NUMBER_KIND == 1
constexpr int kIntDigits = 21;
constexpr int kDecDigits = 20;
constexpr char kPositive[] = "000000000000000000000,00000000000000000000";
constexpr char kNegative[] = "-99999999999999999999,99999999999999999999";
#else
constexpr int kIntDigits = 41;
constexpr int kDecDigits = 40;
constexpr char kPositive[] =
    "00000000000000000000000000000000000000000,0000000000000000000000000000000000000000";
constexpr char kNegative[] =
    "-9999999999999999999999999999999999999999,9999999999999999999999999999999999999999";
#endif
constexpr int kWidth = kIntDigits + 1 + kDecDigits;
static_assert(sizeof kPositive == kWidth + 1 && sizeof kNegative == kWidth + 1);
static_assert(kPositive[kIntDigits] == ',' && kNegative[kIntDigits] == ',');

// Typed "[-]digits[,decimals]" to the stored form. A comma keeps the
// template's character at its place; every other character is stored as it
// stands (or complemented, for a negative number), so the integer part ends
// right before the stored comma.
int32_t Encode(const char *text, char *target, uint32_t size) {
    target[0] = '\0';
    if (size <= static_cast<uint32_t>(kWidth)) return 1;
    bool negative = (*text == '-');
    if (negative) ++text;
    size_t len = strlen(text);
    size_t n = strcspn(text, ",");
    // A negative number keeps index 0 for its sign. Refuse what does not fit.
    size_t maxInt = negative ? kIntDigits - 1 : kIntDigits;
    if (n > maxInt || len - n > static_cast<size_t>(kDecDigits) + 1) return 1;
    memcpy(target, negative ? kNegative : kPositive, kWidth + 1);
    char *out = target + (kIntDigits - n);
    for (const char *p = text; *p != '\0'; ++p, ++out) {
        if (*p == ',') continue;
        *out = negative ? NinesComplement(*p) : *p;
    }
    return 0;
}

// Stored form to "[-]digits[,decimals]" without insignificant zeros. Works on
// the text between begin and end (the source stays as it is); `negative`
// reads the first character as '0' and complements the digits after it.
int32_t Decode(const char *s, size_t end, char *target, uint32_t size) {
    size_t begin = 0;
    while (begin < end && s[begin] == ' ') ++begin;
    while (end > begin + 1 && s[end - 1] == ' ') --end;
    if (begin == end) return PutText(target, size, "0") ? 0 : 1;
    const bool negative = (s[begin] == '-');
    const size_t signAt = begin;
    auto at = [&](size_t i) -> char {
        char c = s[i];
        if (!negative) return c;
        if (i == signAt) return '0';
        return (c >= '0' && c <= '9') ? NinesComplement(c) : c;
    };
    size_t i = begin;
    while (i < end && at(i) == '0') ++i;
    if (i > begin && i < end && at(i) == ',') --i;  // keep one '0' before the comma
    // Trailing zeros are insignificant only behind a comma.
    if (memchr(s + i, ',', end - i) != nullptr) {
        while (end > i && at(end - 1) == '0') --end;
        if (end > i && at(end - 1) == ',') --end;
    }
    size_t len = end - i;
    if (len == 0) {  // all zeros without a comma
        return PutText(target, size, negative ? "-0" : "0") ? 0 : 1;
    }
    size_t need = (negative ? 1 : 0) + len + 1;
    if (need > size) return 1;
    char *out = target;
    if (negative) *out++ = '-';
    for (size_t k = i; k < end; ++k) *out++ = at(k);
    *out = '\0';
    return 0;
}

// Length of the text up to its first carriage return (or its end). The text
// is converted as if it ended there.
size_t LineLength(const char *s) {
    return strcspn(s, "\r");
}

#else  // qvlong

constexpr int kWidth = 11;
constexpr char kNullMessage[] = "format: src = NULL";
constexpr char kErrorMessage[] = "format: src error";

// Result codes of this plug-in.
constexpr int32_t kOutOfRange = 1;   // the typed number is no signed 32-bit integer
constexpr int32_t kNullTarget = 2;   // no target
constexpr int32_t kTargetSmall = 3;  // FormatInput: target below 12 bytes or too small for its text
constexpr int32_t kNoFit = 4;        // FormatOutput: the result does not fit the target

#endif

}  // namespace
}  // namespace rt

#if RT_NUMBER_KIND == 1 || RT_NUMBER_KIND == 2

RT_EXPORT int32_t FormatInput(char *source, char *target, uint32_t targetSize) {
    if (source == nullptr || target == nullptr || targetSize == 0) return 1;
    // Convert only up to the first carriage return; put it back afterwards.
    char *cr = strchr(source, '\r');
    if (cr != nullptr) *cr = '\0';
    int32_t result = rt::Encode(source, target, targetSize);
    if (cr != nullptr) *cr = '\r';
    return result;
}

RT_EXPORT int32_t FormatOutput(char *source, char *target, uint32_t targetSize) {
    if (source == nullptr || target == nullptr || targetSize == 0) return 1;
    return rt::Decode(source, rt::LineLength(source), target, targetSize);
}

#else  // qvlong

RT_EXPORT int32_t FormatInput(char *source, char *target, uint32_t targetSize) {
    if (source == nullptr) {
        if (target == nullptr) return rt::kNullTarget;
        return rt::PutText(target, targetSize, rt::kNullMessage) ? 0 : rt::kTargetSmall;
    }
    if (target == nullptr) return rt::kNullTarget;
    if (targetSize < rt::kWidth + 1) return rt::kTargetSmall;
    if (*source == '\0') {
        target[0] = '\0';
        return 0;
    }
    int64_t value = 0;
    if (!rt::ScanDecimal(source, &value)) {
        return rt::PutText(target, targetSize, rt::kErrorMessage) ? 0 : rt::kTargetSmall;
    }
    if (value < INT32_MIN || value > INT32_MAX) return rt::kOutOfRange;
    // The magnitude padded to 11 digits; a negative number puts '-' in front
    // and complements the other ten.
    char digits[20];
    int n = rt::PutDigits(digits, value < 0 ? -value : value, rt::kWidth);
    if (n != rt::kWidth) return rt::kOutOfRange;
    if (value < 0) {
        digits[0] = '-';
        for (int i = 1; i < rt::kWidth; ++i) digits[i] = rt::NinesComplement(digits[i]);
    }
    memcpy(target, digits, rt::kWidth);
    target[rt::kWidth] = '\0';
    return 0;
}

RT_EXPORT int32_t FormatOutput(char *source, char *target, uint32_t targetSize) {
    if (source == nullptr) {
        if (target == nullptr) return rt::kNullTarget;
        return rt::PutText(target, targetSize, rt::kNullMessage) ? 0 : rt::kNoFit;
    }
    if (target == nullptr) return rt::kNullTarget;
    if (*source == '\0') {
        if (targetSize == 0) return rt::kNoFit;
        target[0] = '\0';
        return 0;
    }
    // At most the first 11 characters, complemented behind a leading '-'.
    char text[rt::kWidth + 1];
    size_t len = strnlen(source, rt::kWidth);
    memcpy(text, source, len);
    text[len] = '\0';
    if (text[0] == '-') {
        for (size_t i = 1; i < len; ++i) text[i] = rt::NinesComplement(text[i]);
    }
    int64_t value = 0;
    if (!rt::ScanDecimal(text, &value)) {
        return rt::PutText(target, targetSize, rt::kErrorMessage) ? 0 : rt::kNoFit;
    }
    char shown[24];
    char *p = shown;
    if (value < 0) *p++ = '-';
    p += rt::PutDigits(p, value < 0 ? -value : value, 1);
    *p = '\0';
    return rt::PutText(target, targetSize, shown) ? 0 : rt::kNoFit;
}

#endif
