// Tests of the date and time plug-ins `datum` and `datum-time`.
#include <gtest/gtest.h>
#include <stdio.h>

#include <random>

#include "plugin_harness.h"

namespace rt {
namespace {

enum Direction { In, Out };

// One table row: plug-in, direction, source, target size in bytes and expected result code (1 for
// every refusal here).
struct DateCase {
    const char *plugin;
    Direction direction;
    const char *source;
    uint32_t size;
    const char *expected;  // target text on result 0
    int32_t result;
};

// Input reads day.month.year hour:minute:second and stores year-month-day hour:minute:second in 19
// fixed-width characters, so size 20 is the least that works and 19 fails. Output turns it back
// and is refused at 30. With two time numbers, the second is read as seconds: "24.12.2023 10:30"
// stores 10:00:30. datum-time stores the date 1899-12-30 and shows only the time.
const DateCase kDateCases[] = {
    {"datum", In, "24.12.2023 10:30:15", 32, "2023-12-24 10:30:15", 0},
    {"datum", In, " 1.2.1999 3:4:5", 32, "1999-02-01 03:04:05", 0},
    // No time: the year needs a blank behind it; 2023 is then too big for seconds.
    {"datum", In, "24.12.2023", 32, "0000-12-24 00:00:00", 0},
    // A rejected day keeps the position, so the seconds step reads it.
    {"datum", In, "32.01.2000 10:00:00", 32, "0000-01-01 00:00:32", 0},
    {"datum", In, "24.12.2023 10:30", 32, "2023-12-24 10:00:30", 0},
    {"datum", In, "31.13.2000 10:00:00", 32, "0000-01-31 00:00:13", 0},
    {"datum", In, "a.b.c", 32, "0000-01-01 00:00:00", 0},
    {"datum", In, "  24 . 12 . 2023   23:59:59", 32, "2023-12-24 23:59:59", 0},
    // A number too long for 32 bits is out of range, never wrapped into range.
    {"datum", In, "4294967320.12.2000 10:00:00", 32, "0000-01-01 00:00:00", 0},
    {"datum", In, "24.12.2023 10:30:15", 20, "2023-12-24 10:30:15", 0},
    // ISO dates, with or without a time; anything not exactly that form (a
    // month out of range, a trailing word) takes the typed reading.
    {"datum", In, "2024-01-31", 32, "2024-01-31 00:00:00", 0},
    {"datum", In, " 2024-1-5T07:08 ", 32, "2024-01-05 07:08:00", 0},
    {"datum", In, "2024-01-31 23:59:58", 32, "2024-01-31 23:59:58", 0},
    {"datum", In, "2024-13-01", 32, "0000-01-01 00:00:00", 0},
    {"datum", In, "2024-01-31 noon", 32, "2024-01-01 00:00:00", 0},
    {"datum", In, "24.12.2023 10:30:15", 19, "", 1},
    {"datum", Out, "2023-12-24 10:30:15", 31, "24.12.2023 10:30:15", 0},
    {"datum-time", In, "2024-01-31", 20, "1899-12-30 00:00:00", 0},
    {"datum", Out, "2023-12-24", 31, "01.12.2023 00:00:24", 0},
    {"datum", Out, "0000-01-01 00:00:00", 31, "01.01.0000 00:00:00", 0},
    {"datum", Out, "9999-12-31 23:59:59", 64, "31.12.9999 23:59:59", 0},
    // The shown form has 19 characters, yet the target must exceed 30 bytes.
    {"datum", Out, "2023-12-24 10:30:15", 30, "", 1},
    {"datum-time", In, "10:30:15", 20, "1899-12-30 10:30:15", 0},
    {"datum-time", In, "10:30", 20, "1899-12-30 10:00:30", 0},
    {"datum-time", In, "25:00:00", 20, "1899-12-30 00:00:25", 0},
    {"datum-time", In, "10:30:15", 19, "", 1},
    {"datum-time", Out, "1899-12-30 10:30:15", 31, "10:30:15", 0},
    {"datum-time", Out, "2023-12-24 08:05:09", 31, "08:05:09", 0},
    {"datum-time", Out, "1899-12-30 10:30:15", 30, "", 1},
};

TEST(DatePlugins, Examples) {
    for (const DateCase &c : kDateCases) {
        SCOPED_TRACE(std::string(c.plugin) + (c.direction == In ? " in: " : " out: ") + c.source);
        const LoadedPlugin &p = Plugin(c.plugin);
        ASSERT_NE(p.handle, nullptr) << p.error;
        Conversion r = c.direction == In ? Call(p.input, c.source, c.size) : Call(p.output, c.source, c.size);
        EXPECT_FALSE(r.overrun);
        EXPECT_EQ(r.result, c.result);
        // A refused conversion has no text to compare, so only the untouched flag is required of
        // it.
        if (c.result == 0) {
            EXPECT_TRUE(r.terminated);
            EXPECT_EQ(r.target, c.expected);
        } else {
            EXPECT_TRUE(r.untouched);
        }
    }
}

// With an empty source, both plug-ins must return 0 in both directions and leave every target byte
// zero, at sizes of 24 and 40 bytes.
TEST(DatePlugins, EmptySourceZeroFillsTheTarget) {
    for (const char *name : {"datum", "datum-time"}) {
        const LoadedPlugin &p = Plugin(name);
        ASSERT_NE(p.handle, nullptr) << p.error;
        // The braced list makes both calls before the loop starts, so each direction is checked on
        // its own Conversion.
        for (Conversion r : {Call(p.input, "", 24), Call(p.output, "", 40)}) {
            EXPECT_EQ(r.result, 0) << name;
            EXPECT_FALSE(r.overrun);
            for (char b : r.bytes) EXPECT_EQ(b, '\0') << name;
        }
    }
}

TEST(DatePlugins, NullPointersFail) {
    for (const char *name : {"datum", "datum-time"}) {
        const LoadedPlugin &p = Plugin(name);
        ASSERT_NE(p.handle, nullptr) << p.error;
        char source[] = "24.12.2023 10:30:15";
        char target[64];
        // Every null source or target gives 1 for both entry points of both plug-ins; the other
        // argument is a real buffer, so the null one is the only cause.
        EXPECT_EQ(p.input(nullptr, target, sizeof target), 1);
        EXPECT_EQ(p.input(source, nullptr, sizeof target), 1);
        EXPECT_EQ(p.output(nullptr, target, sizeof target), 1);
        EXPECT_EQ(p.output(source, nullptr, sizeof target), 1);
    }
}

// The fixed seed makes the 500 dates the same on every run, so a failure repeats.
TEST(DatePlugins, RoundTrips) {
    std::mt19937 rng(20231224);
    const LoadedPlugin &date = Plugin("datum");
    const LoadedPlugin &time = Plugin("datum-time");
    ASSERT_NE(date.handle, nullptr) << date.error;
    ASSERT_NE(time.handle, nullptr) << time.error;
    for (int i = 0; i < 500; ++i) {
        // The year runs from 1 to 9999, and the day from 1 to 31 in every month. So impossible
        // dates such as day 31 of month 2 must also pass unchanged: the test expects no check of
        // month lengths.
        int y = 1 + rng() % 9999, mo = 1 + rng() % 12, d = 1 + rng() % 31;
        int h = rng() % 24, mi = rng() % 60, s = rng() % 60;
        char typed[64], stored[64], shown[64];
        // The typed form has no leading zeros. For d=5, mo=3, y=7 and 9:4:1 it is "5.3.7 9:4:1",
        // which stores as "0007-03-05 09:04:01" and shows as "05.03.0007 09:04:01".
        snprintf(typed, sizeof typed, "%d.%d.%d %d:%d:%d", d, mo, y, h, mi, s);
        snprintf(stored, sizeof stored, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
        snprintf(shown, sizeof shown, "%02d.%02d.%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
        // Size 20 holds the 19 stored characters and a zero; it is the smallest size the table
        // accepts.
        Conversion in = Call(date.input, typed, 20);
        ASSERT_EQ(in.result, 0) << typed;
        ASSERT_EQ(in.target, stored) << typed;
        // 31 is the smallest output size the table accepts; 30 is refused.
        Conversion out = Call(date.output, in.target, 31);
        ASSERT_EQ(out.result, 0) << stored;
        ASSERT_EQ(out.target, shown) << stored;

        // The time plug-in gets only h:mi:s. It must store them on the fixed date 1899-12-30 and
        // show them back padded to two digits each.
        snprintf(typed, sizeof typed, "%d:%d:%d", h, mi, s);
        snprintf(stored, sizeof stored, "1899-12-30 %02d:%02d:%02d", h, mi, s);
        snprintf(shown, sizeof shown, "%02d:%02d:%02d", h, mi, s);
        in = Call(time.input, typed, 20);
        ASSERT_EQ(in.result, 0) << typed;
        ASSERT_EQ(in.target, stored) << typed;
        out = Call(time.output, in.target, 31);
        ASSERT_EQ(out.result, 0) << stored;
        ASSERT_EQ(out.target, shown) << stored;
    }
}

}  // namespace
}  // namespace rt
