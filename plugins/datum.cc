// Date and time conversion plug-in.
//
// Built twice: as `datum` (dates with time; typed "day.month.year h:m:s",
// stored "year-month-day h:m:s"; the ISO forms "year-month-day" and
// "year-month-dayThh:mm[:ss]" are read as well) and, with RT_DATUM_TIME defined, as
// `datum-time` (time of day only; stored with the date 1899-12-30, shown as
// "h:m:s").
//
// Both directions read up to six numbers from the source in a fixed order of
// steps. Each step but the last looks for its separator, writes a zero byte
// over it and reads a number in front of it; a number that is missing keeps
// its start value, one out of range takes the step's fallback. A rejected
// number leaves the position where it was, so the later steps see only that
// piece of text and the last step (seconds) reads it. The converters never
// fail on bad text; they fail only on a null pointer or a target too small.
// No state is kept and nothing is allocated.
#include <stdint.h>
#include <string.h>

#include "plugin_text.h"
#include "retrieval/plugin.h"

namespace rt {
namespace {

// The six numbers of a date with time, in the order of the output.
struct DateTime {
    int year, month, day, hour, minute, second;
};

// One reading step: the separator behind the number (0 for the last step,
// which reads to the end of the text), the accepted range and the fallback.
struct Step {
    char separator;
    int low, high, fallback;
    int DateTime::*number;
};

void RunStep(char **position, const Step &step, DateTime *dt) {
    char *p = *position;
    while (*p == ' ') ++p;
    int64_t value = 0;
    if (step.separator == 0) {
        if (ScanDecimal(p, &value)) {
            dt->*step.number =
                (value >= step.low && value <= step.high) ? static_cast<int>(value) : step.fallback;
        }
        return;
    }
    char *sep = strchr(p, step.separator);
    if (sep == nullptr) return;
    *sep = '\0';
    if (!ScanDecimal(p, &value)) return;
    if (value >= step.low && value <= step.high) {
        dt->*step.number = static_cast<int>(value);
        *position = sep + 1;
    } else {
        dt->*step.number = step.fallback;
    }
}

void RunSteps(char *source, const Step *steps, int count, DateTime *dt) {
    char *position = source;
    for (int i = 0; i < count; ++i) RunStep(&position, steps[i], dt);
}

#ifdef RT_DATUM_TIME
constexpr DateTime kStart = {1899, 12, 30, 0, 0, 0};
#else
constexpr DateTime kStart = {0, 1, 1, 0, 0, 0};
#endif

// Typed form "day.month.year hour:minute:second". Each variant of the
// plug-in uses one of the two typed forms.
[[maybe_unused]] constexpr Step kTypedDate[] = {
    {'.', 1, 31, 1, &DateTime::day},  {'.', 1, 12, 1, &DateTime::month},  {' ', 1, 9999, 0, &DateTime::year},
    {':', 0, 23, 0, &DateTime::hour}, {':', 0, 59, 0, &DateTime::minute}, {0, 0, 59, 0, &DateTime::second},
};
// Typed form of a time of day "hour:minute:second".
[[maybe_unused]] constexpr Step kTypedTime[] = {
    {':', 0, 23, 0, &DateTime::hour},
    {':', 0, 59, 0, &DateTime::minute},
    {0, 0, 59, 0, &DateTime::second},
};
// Stored form "year-month-day hour:minute:second".
constexpr Step kStored[] = {
    {'-', 1, 9999, 0, &DateTime::year}, {'-', 1, 12, 1, &DateTime::month},  {' ', 1, 31, 1, &DateTime::day},
    {':', 0, 23, 0, &DateTime::hour},   {':', 0, 59, 0, &DateTime::minute}, {0, 0, 59, 0, &DateTime::second},
};

// Every number lies in 0..9999, so the widths below are exact: the stored
// form has 19 characters, the shown date 19 and the shown time 8.
char *Put(char *dst, int value, int width, char after) {
    dst += PutDigits(dst, value, width);
    *dst = after;
    return dst + 1;
}

void PutStored(const DateTime &dt, char *target) {  // "%04d-%02d-%02d %02d:%02d:%02d"
    char *p = Put(target, dt.year, 4, '-');
    p = Put(p, dt.month, 2, '-');
    p = Put(p, dt.day, 2, ' ');
    p = Put(p, dt.hour, 2, ':');
    p = Put(p, dt.minute, 2, ':');
    Put(p, dt.second, 2, '\0');
}

void PutShown(const DateTime &dt, char *target) {
#ifdef RT_DATUM_TIME
    char *p = target;  // "%02d:%02d:%02d"
#else
    char *p = Put(target, dt.day, 2, '.');  // "%02d.%02d.%04d %02d:%02d:%02d"
    p = Put(p, dt.month, 2, '.');
    p = Put(p, dt.year, 4, ' ');
#endif
    p = Put(p, dt.hour, 2, ':');
    p = Put(p, dt.minute, 2, ':');
    Put(p, dt.second, 2, '\0');
}

#ifndef RT_DATUM_TIME
// Reads n digits (1..max) at *p into *value.
bool Digits(const char **p, int min, int max, int *value) {
    int v = 0, k = 0;
    while (k < max && **p >= '0' && **p <= '9') v = v * 10 + (*(*p)++ - '0'), ++k;
    *value = v;
    return k >= min;
}

// The ISO form "year-month-day", optionally followed by 'T' or a blank and
// "hour:minute" or "hour:minute:second", with every number in range; a text
// that is not exactly that is left to the typed form.
bool ReadIso(const char *s, DateTime *dt) {
    while (*s == ' ') ++s;
    DateTime d = {0, 1, 1, 0, 0, 0};
    if (!Digits(&s, 4, 4, &d.year) || *s++ != '-' || !Digits(&s, 1, 2, &d.month) || *s++ != '-' ||
        !Digits(&s, 1, 2, &d.day))
        return false;
    if (*s == 'T' || (*s == ' ' && s[1] >= '0' && s[1] <= '9')) {
        ++s;
        if (!Digits(&s, 1, 2, &d.hour) || *s++ != ':' || !Digits(&s, 1, 2, &d.minute)) return false;
        if (*s == ':' && (++s, !Digits(&s, 1, 2, &d.second))) return false;
    }
    while (*s == ' ') ++s;
    if (*s != '\0' || d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.hour > 23 ||
        d.minute > 59 || d.second > 59)
        return false;
    *dt = d;
    return true;
}
#endif

// Sizes the target must have: at least 20 bytes to store, more than 30 to show.
constexpr uint32_t kStoredSize = 20;
constexpr uint32_t kShownSizeAbove = 30;

}  // namespace
}  // namespace rt

extern "C" __attribute__((visibility("default"))) int32_t FormatInput(char *source, char *target,
                                                                      uint32_t targetSize) {
    if (source == nullptr || target == nullptr || targetSize < rt::kStoredSize) return 1;
    if (*source == '\0') {
        memset(target, 0, targetSize);
        return 0;
    }
    rt::DateTime dt = rt::kStart;
#ifdef RT_DATUM_TIME
    rt::RunSteps(source, rt::kTypedTime, 3, &dt);
#else
    if (!rt::ReadIso(source, &dt)) rt::RunSteps(source, rt::kTypedDate, 6, &dt);
#endif
    rt::PutStored(dt, target);
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t FormatOutput(char *source, char *target,
                                                                       uint32_t targetSize) {
    if (source == nullptr || target == nullptr || targetSize <= rt::kShownSizeAbove) return 1;
    if (*source == '\0') {
        memset(target, 0, targetSize);
        return 0;
    }
    rt::DateTime dt = rt::kStart;
    rt::RunSteps(source, rt::kStored, 6, &dt);
    rt::PutShown(dt, target);
    return 0;
}
