// Tests of the number plug-ins `nummer`, `nummer-wide` and `qvlong`.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "plugin_harness.h"

namespace rt {
namespace {

enum Direction { In, Out };

struct NumberCase {
    const char *plugin;
    Direction direction;
    // Strings rather than char pointers, so rows can be built with Stored, Repeat and the digit
    // constants and can hold "\r\n".
    std::string source;
    uint32_t size;
    std::string expected;  // target text on result 0
    int32_t result;
};

// The layout of a decimal plug-in's stored form.
struct Layout {
    // The stored width is intDigits + 1 + decDigits: 21 + 1 + 20 = 42 characters for nummer, so
    // input needs 43 bytes. nummer-wide takes 41 + 1 + 40 = 82 characters and 83 bytes.
    const char *plugin;
    int intDigits, decDigits;
};
const Layout kNummer = {"nummer", 21, 20};
const Layout kWide = {"nummer-wide", 41, 40};

// Mirrors a digit: '0' and '9' swap, and '3' becomes '6' ('0' + '9' - '3' = 48 + 57 - 51 = 54).
char Complement(char c) {
    return static_cast<char>('0' + '9' - c);
}

// The stored form of a typed digit text, built the plain way: integer part
// padded with '0' in front, decimals padded behind; for a negative number every
// digit complemented and the first character replaced by '-'.
std::string Stored(const Layout &l, std::string typed) {
    // Callers pass only texts that fit the layout. For "-123,45" in nummer, the padded text is 18
    // zeros, "123", the comma, "45" and 18 zeros. Complementing gives
    // "99999999999999999876,54999999999999999999", and the '-' then overwrites the first '9'. That
    // first column is why a negative value gets one integer digit less: "-" with 21 digits is
    // refused in the table.
    bool negative = !typed.empty() && typed[0] == '-';
    if (negative) typed.erase(0, 1);
    size_t comma = typed.find(',');
    std::string whole = typed.substr(0, comma);
    std::string decimals = comma == std::string::npos ? "" : typed.substr(comma + 1);
    std::string s = std::string(l.intDigits - whole.size(), '0') + whole + "," + decimals +
                    std::string(l.decDigits - decimals.size(), '0');
    if (negative) {
        for (char &c : s) {
            if (c != ',') c = Complement(c);
        }
        // '-' (45) sorts below every digit ('0' is 48), so under strcmp stored negatives come
        // before all other values. Complemented digits reverse the order among negatives: -5 ends
        // in '4' and -4 ends in '5'.
        s[0] = '-';
    }
    return s;
}

// The readable form of a typed digit text: no leading zeros before the
// integer digits (but one '0' before a comma), no trailing decimal zeros.
std::string Canonical(std::string typed) {
    // "007" gives "7", ",5" gives "0,5", "12," gives "12", "" gives "0" and "-0,50" gives "-0,5";
    // a typed minus is kept.
    bool negative = !typed.empty() && typed[0] == '-';
    if (negative) typed.erase(0, 1);
    size_t comma = typed.find(',');
    std::string whole = typed.substr(0, comma);
    std::string decimals = comma == std::string::npos ? "" : typed.substr(comma + 1);
    // find_first_not_of is npos when the part is all zeros. The whole part is then erased and set
    // back to "0" below.
    whole.erase(
        0, whole.find_first_not_of('0') == std::string::npos ? whole.size() : whole.find_first_not_of('0'));
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    if (whole.empty()) whole = "0";
    return (negative ? "-" : "") + whole + (decimals.empty() ? "" : "," + decimals);
}

// Numeric comparison of two canonical texts: -1, 0 or 1.
int CompareNumbers(const std::string &a, const std::string &b) {
    // Inputs must be non-empty canonical texts. With no leading zeros, a longer integer part means
    // a larger magnitude ("100" against "99": 3 digits against 2 gives 1), and parts of equal
    // length compare as text.
    bool na = a[0] == '-', nb = b[0] == '-';
    if (na != nb) return na ? -1 : 1;
    auto magnitude = [](std::string s) {
        if (s[0] == '-') s.erase(0, 1);
        size_t comma = s.find(',');
        std::string whole = s.substr(0, comma);
        std::string decimals = comma == std::string::npos ? "" : s.substr(comma + 1);
        return std::make_pair(whole, decimals);
    };
    auto [wa, da] = magnitude(a);
    auto [wb, db] = magnitude(b);
    int c = 0;
    if (wa.size() != wb.size()) {
        c = wa.size() < wb.size() ? -1 : 1;
    } else if (wa != wb) {
        c = wa < wb ? -1 : 1;
    } else if (da != db) {
        c = da < db ? -1 : 1;  // no trailing zeros, so plain text order is numeric order
    }
    // For two negatives the larger magnitude is the smaller number, so the sign of c flips.
    return na ? -c : c;
}

// Turns strcmp's result, whose size is not fixed, into -1, 0 or 1 so it can be compared with
// CompareNumbers.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

std::string Repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// 21 digits fill nummer's integer part for a positive value; 20 fill a negative value's integer
// part or the decimals. Joined, they give the 41 integer digits of nummer-wide.
const std::string kDigits21 = "123456789012345678901";
const std::string kDigits20 = "12345678901234567890";

std::vector<NumberCase> DecimalCases() {
    // Input is refused with 1 when there is one digit too many in either part, or when the size is
    // below width + 1 (42 and even 0 are refused for nummer). Output needs room for sign, digits
    // and a zero: "123,45" fits in 7 and "-123,45" needs 8. A point is stored like a digit, and
    // output of a text without a comma keeps its zeros.
    std::vector<NumberCase> cases = {
        {"nummer", In, "123,45", 43, "000000000000000000123,45000000000000000000", 0},
        {"nummer", In, "-123,45", 43, "-99999999999999999876,54999999999999999999", 0},
        {"nummer", In, "0,5", 43, "000000000000000000000,50000000000000000000", 0},
        {"nummer", In, "", 43, "000000000000000000000,00000000000000000000", 0},
        {"nummer", In, "123,45\r\n", 43, "000000000000000000123,45000000000000000000", 0},
        {"nummer", In, "007", 43, Stored(kNummer, "7"), 0},
        {"nummer", In, "12,", 43, Stored(kNummer, "12"), 0},
        {"nummer", In, ",5", 43, Stored(kNummer, "0,5"), 0},
        {"nummer", In, "-0,5", 43, Stored(kNummer, "-0,5"), 0},
        // A point is no decimal separator: it is stored like a digit.
        {"nummer", In, "1.5", 43, "0000000000000000001.5,00000000000000000000", 0},
        {"nummer", In, kDigits21, 43, Stored(kNummer, kDigits21), 0},
        {"nummer", In, kDigits21 + "2", 43, "", 1},
        {"nummer", In, "-" + kDigits20, 43, Stored(kNummer, "-" + kDigits20), 0},
        {"nummer", In, "-" + kDigits21, 43, "", 1},
        {"nummer", In, "1," + kDigits20, 43, Stored(kNummer, "1," + kDigits20), 0},
        {"nummer", In, "1," + kDigits20 + "1", 43, "", 1},
        {"nummer", In, "123,45", 42, "", 1},
        {"nummer", In, "123,45", 0, "", 1},
        {"nummer-wide", In, "123,45", 83, Stored(kWide, "123,45"), 0},
        {"nummer-wide", In, "-123,45", 83, Stored(kWide, "-123,45"), 0},
        {"nummer-wide", In, "", 83, Repeat("0", 41) + "," + Repeat("0", 40), 0},
        {"nummer-wide", In, kDigits21 + kDigits20, 83, Stored(kWide, kDigits21 + kDigits20), 0},
        {"nummer-wide", In, kDigits21 + kDigits21, 83, "", 1},
        {"nummer-wide", In, "-" + kDigits20 + kDigits20, 83, Stored(kWide, "-" + kDigits20 + kDigits20), 0},
        {"nummer-wide", In, "-" + kDigits21 + kDigits20, 83, "", 1},
        {"nummer-wide", In, "0," + kDigits20 + kDigits20, 83, Stored(kWide, "0," + kDigits20 + kDigits20), 0},
        {"nummer-wide", In, "0," + kDigits21 + kDigits20, 83, "", 1},
        {"nummer-wide", In, "1", 82, "", 1},

        {"nummer", Out, "  000000000000000000000,00000000000000000000  ", 8, "0", 0},
        {"nummer", Out, "000000000000000000123,45000000000000000000", 8, "123,45", 0},
        {"nummer", Out, "-99999999999999999876,54999999999999999999", 8, "-123,45", 0},
        {"nummer", Out, "000000000000000000000,50000000000000000000", 8, "0,5", 0},
        {"nummer", Out, "000000000000000000123,45000000000000000000\r\n", 8, "123,45", 0},
        {"nummer", Out, "000000000000000000100,00000000000000000000", 8, "100", 0},
        {"nummer", Out, "-99999999999999999999,99999999999999999999", 8, "-0", 0},
        {"nummer", Out, "", 8, "0", 0},
        {"nummer", Out, "   ", 8, "0", 0},
        // A text without a comma keeps its trailing zeros: they are not decimals.
        {"nummer", Out, "100", 8, "100", 0},
        {"nummer", Out, "000", 8, "0", 0},
        // The target must hold sign, digits and zero byte; else failure, never a cut.
        {"nummer", Out, "000000000000000000123,45000000000000000000", 7, "123,45", 0},
        {"nummer", Out, "000000000000000000123,45000000000000000000", 6, "", 1},
        {"nummer", Out, "-99999999999999999876,54999999999999999999", 8, "-123,45", 0},
        {"nummer", Out, "-99999999999999999876,54999999999999999999", 7, "", 1},
        {"nummer", Out, "000000000000000000000,00000000000000000000", 1, "", 1},
        {"nummer", Out, "000000000000000000000,00000000000000000000", 0, "", 1},
        {"nummer-wide", Out, Stored(kWide, "-123,45"), 8, "-123,45", 0},
        {"nummer-wide", Out, Stored(kWide, "0,5"), 8, "0,5", 0},
        {"nummer-wide", Out, Stored(kWide, ""), 8, "0", 0},
        {"nummer-wide", Out, Stored(kWide, kDigits21 + kDigits20), 42, kDigits21 + kDigits20, 0},
        {"nummer-wide", Out, Stored(kWide, kDigits21 + kDigits20), 41, "", 1},
    };
    return cases;
}

// qvlong stores 11 characters: '0' and ten digits for a non-negative value, or '-' and the
// complemented ten digits for a negative one, so "-2147483648" stores "-7852516351". Input needs
// size 12 (11 gives 3). Output needs room for the text and its zero, so "123" fits in 4 and "-123"
// does not. The table expects unparsable text to give result 0 with a 17-character message as the
// target.
const std::vector<NumberCase> kLongCases = {
    {"qvlong", In, "123", 12, "00000000123", 0},
    {"qvlong", In, "-123", 12, "-9999999876", 0},
    {"qvlong", In, "abc", 32, "format: src error", 0},
    {"qvlong", In, "0", 12, "00000000000", 0},
    {"qvlong", In, " +42xyz", 12, "00000000042", 0},
    {"qvlong", In, "2147483647", 12, "02147483647", 0},
    {"qvlong", In, "-2147483648", 12, "-7852516351", 0},
    {"qvlong", In, "", 12, "", 0},
    {"qvlong", In, "-", 32, "format: src error", 0},
    // Outside the signed 32-bit range: refused, not wrapped or clamped.
    {"qvlong", In, "2147483648", 12, "", 1},
    {"qvlong", In, "-2147483649", 12, "", 1},
    {"qvlong", In, "99999999999999999999999999", 12, "", 1},
    {"qvlong", In, "123", 11, "", 3},
    // The message needs 18 bytes: a 12-byte target is too small for it.
    {"qvlong", In, "abc", 12, "", 3},
    {"qvlong", Out, "-9999999876", 12, "-123", 0},
    {"qvlong", Out, "00000000123", 12, "123", 0},
    {"qvlong", Out, "-7852516351", 12, "-2147483648", 0},
    {"qvlong", Out, "02147483647", 12, "2147483647", 0},
    {"qvlong", Out, "00000000000", 2, "0", 0},
    {"qvlong", Out, "000000001234567", 12, "123", 0},  // only the first 11 characters count
    {"qvlong", Out, "", 1, "", 0},
    {"qvlong", Out, "", 0, "", 4},
    {"qvlong", Out, "xyz", 32, "format: src error", 0},
    {"qvlong", Out, "xyz", 17, "", 4},
    {"qvlong", Out, "00000000123", 4, "123", 0},
    {"qvlong", Out, "00000000123", 3, "", 4},
    {"qvlong", Out, "-9999999876", 4, "", 4},
};

// Used for both tables. Unlike the bool and date tests, a refusal here may also leave an empty
// text, and every row checks that a carriage return in the source is still there after the call.
void RunCases(const std::vector<NumberCase> &cases) {
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + (c.direction == In ? " in: " : " out: ") + c.source + " size " +
                     std::to_string(c.size));
        const LoadedPlugin &p = Plugin(c.plugin);
        ASSERT_NE(p.handle, nullptr) << p.error;
        Conversion r = c.direction == In ? Call(p.input, c.source, c.size) : Call(p.output, c.source, c.size);
        EXPECT_FALSE(r.overrun);
        EXPECT_EQ(r.result, c.result);
        if (c.result == 0) {
            EXPECT_TRUE(r.terminated);
            EXPECT_EQ(r.target, c.expected);
        } else {
            // At most an empty text, never a cut value.
            EXPECT_TRUE(r.untouched || r.target.empty());
        }
        // A carriage return replaced for the conversion is put back.
        EXPECT_EQ(r.sourceBytes.find('\r') == std::string::npos, c.source.find('\r') == std::string::npos);
    }
}

TEST(NumberPlugins, DecimalExamples) {
    RunCases(DecimalCases());
}

TEST(NumberPlugins, LongExamples) {
    RunCases(kLongCases);
}

TEST(NumberPlugins, CarriageReturnIsPutBack) {
    const LoadedPlugin &p = Plugin("nummer");
    ASSERT_NE(p.handle, nullptr) << p.error;
    // The conversion stops at the "\r", so "rest" does not change the value. Yet the source bytes
    // must be exactly as before, after a refusal and for output too.
    Conversion in = Call(p.input, "-1,5\r\nrest", 43);
    EXPECT_EQ(in.result, 0);
    EXPECT_EQ(in.sourceBytes, "-1,5\r\nrest");
    Conversion refused = Call(p.input, kDigits21 + "9\r\n", 43);
    EXPECT_EQ(refused.result, 1);
    EXPECT_EQ(refused.sourceBytes, kDigits21 + "9\r\n");
    Conversion out = Call(p.output, in.target + "\r\n", 43);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.target, "-1,5");
    EXPECT_EQ(out.sourceBytes, in.target + "\r\n");
}

TEST(NumberPlugins, NullPointers) {
    char source[] = "123";
    char target[64];
    for (const char *name : {"nummer", "nummer-wide"}) {
        const LoadedPlugin &p = Plugin(name);
        ASSERT_NE(p.handle, nullptr) << p.error;
        EXPECT_EQ(p.input(nullptr, target, sizeof target), 1) << name;
        EXPECT_EQ(p.input(source, nullptr, sizeof target), 1) << name;
        EXPECT_EQ(p.output(nullptr, target, sizeof target), 1) << name;
        EXPECT_EQ(p.output(source, nullptr, sizeof target), 1) << name;
    }
    // qvlong reports a missing source as a message text with result 0, a
    // missing target with result 2, and never writes past the target.
    const LoadedPlugin &q = Plugin("qvlong");
    ASSERT_NE(q.handle, nullptr) << q.error;
    // Both entry points fit FormatInputFn, so one loop checks input and output alike.
    for (FormatInputFn fn : {q.input, q.output}) {
        memset(target, 'x', sizeof target);
        // A null source with a usable target gives result 0 and the 18-character message "format:
        // src = NULL" as the target.
        EXPECT_EQ(fn(nullptr, target, sizeof target), 0);
        EXPECT_STREQ(target, "format: src = NULL");
        EXPECT_EQ(fn(nullptr, nullptr, sizeof target), 2);
        EXPECT_EQ(fn(source, nullptr, sizeof target), 2);
        memset(target, 'x', sizeof target);
        // The message needs 19 bytes with its zero, so at 18 the call must fail and leave even the
        // first byte unchanged.
        EXPECT_NE(fn(nullptr, target, 18), 0);
        EXPECT_EQ(target[0], 'x');
    }
    // The failure codes differ by direction, 3 for input and 4 for output, as in the table.
    EXPECT_EQ(q.input(nullptr, target, 18), 3);
    EXPECT_EQ(q.output(nullptr, target, 18), 4);
}

// Random typed numbers of every digit count that fits, some with leading zeros.
std::vector<std::string> RandomDecimals(const Layout &l, std::mt19937 &rng, int count) {
    // A negative value gets at most intDigits - 1 integer digits, since the sign takes the first
    // stored column. Lengths of 0 give texts such as "" or ",5". An all-zero negative such as "-"
    // or "-0,0" is skipped and drawn again.
    std::vector<std::string> values;
    while (static_cast<int>(values.size()) < count) {
        bool negative = rng() % 2;
        int wholeLen = rng() % ((negative ? l.intDigits - 1 : l.intDigits) + 1);
        int decLen = rng() % (l.decDigits + 1);
        // Short numbers more often, so that many pairs differ only far right.
        if (rng() % 2) wholeLen = wholeLen % 4;
        std::string s = negative ? "-" : "";
        bool nonzero = false;
        for (int i = 0; i < wholeLen; ++i) {
            char d = static_cast<char>('0' + rng() % 10);
            nonzero |= d != '0';
            s += d;
        }
        if (decLen > 0) s += ',';
        for (int i = 0; i < decLen; ++i) {
            char d = static_cast<char>('0' + rng() % 10);
            nonzero |= d != '0';
            s += d;
        }
        if (negative && !nonzero) continue;  // "-0" is no number of its own
        values.push_back(s);
    }
    return values;
}

TEST(NumberPlugins, DecimalStoredFormsSortAsNumbersAndReadBack) {
    std::mt19937 rng(4242);
    for (const Layout &l : {kNummer, kWide}) {
        SCOPED_TRACE(l.plugin);
        const LoadedPlugin &p = Plugin(l.plugin);
        ASSERT_NE(p.handle, nullptr) << p.error;
        std::vector<std::string> typed = RandomDecimals(l, rng, 400);
        // Adds the edge values: zero, the empty text, the most negative and the largest values
        // that fit, and the smallest positive and negative decimals.
        typed.insert(typed.end(),
                     {"0", "", "-" + std::string(l.intDigits - 1, '9'), std::string(l.intDigits, '9'),
                      "0," + std::string(l.decDigits - 1, '0') + "1",
                      "-0," + std::string(l.decDigits - 1, '0') + "1"});
        std::vector<std::string> stored, canonical;
        // 42 for nummer and 82 for nummer-wide; input gets one byte more for the zero, output two.
        const uint32_t width = l.intDigits + 1 + l.decDigits;
        for (const std::string &t : typed) {
            Conversion in = Call(p.input, t, width + 1);
            ASSERT_EQ(in.result, 0) << t;
            ASSERT_EQ(in.target.size(), width) << t;
            ASSERT_EQ(in.target, Stored(l, t)) << t;
            Conversion out = Call(p.output, in.target, width + 2);
            ASSERT_EQ(out.result, 0) << t;
            ASSERT_EQ(out.target, Canonical(t)) << t;
            stored.push_back(in.target);
            canonical.push_back(Canonical(t));
        }
        // Every ordered pair is compared, i == j included: with 406 values that is 406 × 406 =
        // 164,836 checks per layout.
        for (size_t i = 0; i < typed.size(); ++i) {
            for (size_t j = 0; j < typed.size(); ++j) {
                ASSERT_EQ(Sign(strcmp(stored[i].c_str(), stored[j].c_str())),
                          CompareNumbers(canonical[i], canonical[j]))
                    << typed[i] << " vs " << typed[j];
            }
        }
    }
}

TEST(NumberPlugins, LongStoredFormsSortAsNumbersAndReadBack) {
    const LoadedPlugin &p = Plugin("qvlong");
    ASSERT_NE(p.handle, nullptr) << p.error;
    std::mt19937 rng(777);
    // Both ends of the signed 32-bit range, plus the points where the digit count changes.
    std::vector<int64_t> values = {INT32_MIN, INT32_MIN + 1, -1000000000, -10,           -1,       0, 1, 9,
                                   10,        999999999,     1000000000,  INT32_MAX - 1, INT32_MAX};
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-2000, 2000);
    // Odd i draws from the full range and even i from -2000 to 2000, so both near neighbours and
    // far-apart values occur.
    for (int i = 0; i < 300; ++i) values.push_back(i % 2 ? any(rng) : small(rng));
    std::vector<std::string> stored;
    for (int64_t v : values) {
        std::string typed = std::to_string(v);
        Conversion in = Call(p.input, typed, 12);
        ASSERT_EQ(in.result, 0) << typed;
        ASSERT_EQ(in.target.size(), 11u) << typed;
        Conversion out = Call(p.output, in.target, 12);
        ASSERT_EQ(out.result, 0) << in.target;
        // The read-back text must equal std::to_string exactly: no leading zeros, and the '-'
        // kept.
        ASSERT_EQ(out.target, typed);
        stored.push_back(in.target);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t j = 0; j < values.size(); ++j) {
            // The expected value is the three-way comparison of the numbers themselves.
            ASSERT_EQ(Sign(strcmp(stored[i].c_str(), stored[j].c_str())),
                      (values[i] > values[j]) - (values[i] < values[j]))
                << values[i] << " vs " << values[j];
        }
    }
}

}  // namespace
}  // namespace rt
