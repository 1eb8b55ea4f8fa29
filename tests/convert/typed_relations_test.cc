// Relations on typed prefixes, checked against the records themselves. For
// every plug-in family whose stored form orders its values (32-bit
// integers, decimal numbers of both widths, dates with time, times of day) a
// database is built from random records and searched through RTFunction
// with =, <, <=, >, >=, ranges and truncated keys, all typed as a user types
// them; every hit count must equal the count taken directly from the typed
// values of the records by a comparison of the values themselves, which
// knows nothing of stored forms. Negative numbers, zero, the limits of each
// type, values shared by several records (also written differently) and
// keys between the stored values are part of every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "retrieval/retrieval.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

int Sign(long long v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int Uniform(std::mt19937 &rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

std::string RandomDigits(std::mt19937 &rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + Uniform(rng, 0, 9));
    return s;
}

// --- Decimal numbers "[-]digits[,decimals]" ---

struct Decimal {
    bool negative = false;
    std::string whole;     // without leading zeros
    std::string fraction;  // without trailing zeros
};

Decimal ParseDecimal(const std::string &text) {
    Decimal d;
    size_t i = 0;
    if (!text.empty() && text[0] == '-') {
        d.negative = true;
        i = 1;
    }
    const size_t comma = text.find(',', i);
    d.whole = text.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
    d.fraction = comma == std::string::npos ? "" : text.substr(comma + 1);
    d.whole.erase(0, d.whole.find_first_not_of('0'));
    while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
    if (d.whole.empty() && d.fraction.empty()) d.negative = false;
    return d;
}

int CompareDecimals(const std::string &x, const std::string &y) {
    const Decimal a = ParseDecimal(x), b = ParseDecimal(y);
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int c = 0;
    if (a.whole.size() != b.whole.size())
        c = a.whole.size() < b.whole.size() ? -1 : 1;
    else if (int w = a.whole.compare(b.whole); w != 0)
        c = Sign(w);
    else
        c = Sign(a.fraction.compare(b.fraction));
    return a.negative ? -c : c;
}

// A random decimal of at most `whole` integer digits (one less when
// negative: the sign takes a place of the stored form) and `decimals`
// decimals; small integers often, so that values repeat, sometimes written
// with a zero decimal.
std::string DrawDecimal(std::mt19937 &rng, int whole, int decimals) {
    const int kind = Uniform(rng, 0, 9);
    std::string t;
    if (kind < 4) {
        t = std::to_string(Uniform(rng, -20, 20));
        if (Uniform(rng, 0, 2) == 0) t += ",0";
    } else {
        const bool negative = Uniform(rng, 0, 1) == 1;
        const int w = Uniform(rng, 0, kind < 7 ? 4 : (negative ? whole - 1 : whole));
        const int f = Uniform(rng, 0, kind < 7 ? 3 : decimals);
        t = (negative ? "-" : "") + (w > 0 ? RandomDigits(rng, w) : std::string("0"));
        if (f > 0) t += "," + RandomDigits(rng, f);
    }
    // Zero is written without a sign: "-0" has a stored form of its own.
    if (ParseDecimal(t).whole.empty() && ParseDecimal(t).fraction.empty()) t = "0";
    return t;
}

std::vector<std::string> DecimalLimits(int whole, int decimals) {
    const std::string tiny = "0," + std::string(decimals - 1, '0') + "1";
    return {std::string(whole, '9') + "," + std::string(decimals, '9'),
            "-" + std::string(whole - 1, '9') + "," + std::string(decimals, '9'),
            "0",
            tiny,
            "-" + tiny,
            "1",
            "-1"};
}

// --- 32-bit integers ---

int CompareIntegers(const std::string &x, const std::string &y) {
    return Sign(std::stoll(x) - std::stoll(y));
}

std::string DrawInteger(std::mt19937 &rng) {
    if (Uniform(rng, 0, 9) < 4) {
        const int v = Uniform(rng, -20, 20);
        // Leading zeros are another way to write the same value.
        return (v > 0 && Uniform(rng, 0, 2) == 0 ? "00" : "") + std::to_string(v);
    }
    return std::to_string(std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(rng));
}

// --- Dates with time "d.m.y h:m:s" and times of day "h:m:s" ---

struct Moment {
    int v[6];  // year, month, day, hour, minute, second
};

int CompareMoments(const Moment &a, const Moment &b) {
    for (int i = 0; i < 6; ++i)
        if (a.v[i] != b.v[i]) return a.v[i] < b.v[i] ? -1 : 1;
    return 0;
}

Moment ParseDate(const std::string &t) {
    Moment m{};
    std::sscanf(t.c_str(), "%d.%d.%d %d:%d:%d", &m.v[2], &m.v[1], &m.v[0], &m.v[3], &m.v[4], &m.v[5]);
    return m;
}

Moment ParseTime(const std::string &t) {
    Moment m{};
    std::sscanf(t.c_str(), "%d:%d:%d", &m.v[3], &m.v[4], &m.v[5]);
    return m;
}

// A time of day, often one of a few, written with or without leading zeros.
std::string DrawClock(std::mt19937 &rng, bool padded) {
    static const int kCommon[][3] = {{0, 0, 0}, {10, 30, 15}, {23, 59, 59}};
    int h, m, s;
    if (Uniform(rng, 0, 1) == 0) {
        const int *c = kCommon[Uniform(rng, 0, 2)];
        h = c[0], m = c[1], s = c[2];
    } else {
        h = Uniform(rng, 0, 23), m = Uniform(rng, 0, 59), s = Uniform(rng, 0, 59);
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, padded ? "%02d:%02d:%02d" : "%d:%d:%d", h, m, s);
    return buf;
}

std::string DrawDate(std::mt19937 &rng) {
    static const int kYears[] = {1999, 2000, 2023, 2024};
    const int year = Uniform(rng, 0, 9) < 6 ? kYears[Uniform(rng, 0, 3)] : Uniform(rng, 1, 9999);
    const int month = Uniform(rng, 1, 12);
    const int day = Uniform(rng, 0, 1) == 0 ? 24 : Uniform(rng, 1, 31);
    const bool padded = Uniform(rng, 0, 1) == 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, padded ? "%02d.%02d.%04d " : "%d.%d.%d ", day, month, year);
    return buf + DrawClock(rng, padded);
}

// --- The families ---

struct Family {
    const char *name;
    const char *plugin;
    std::vector<std::string> limits;
    std::function<std::string(std::mt19937 &)> draw;
    std::function<int(const std::string &, const std::string &)> compare;
    bool quoted;  // typed values hold blanks: keys are written in double quotes
};

void PrintTo(const Family &f, std::ostream *os) {
    *os << f.name;
}

std::vector<Family> Families() {
    return {
        {"nummer", RT_PLUGIN_NUMMER, DecimalLimits(21, 20),
         [](std::mt19937 &r) { return DrawDecimal(r, 21, 20); }, CompareDecimals, false},
        {"nummer-wide", RT_PLUGIN_NUMMER_WIDE, DecimalLimits(41, 40),
         [](std::mt19937 &r) { return DrawDecimal(r, 41, 40); }, CompareDecimals, false},
        {"qvlong",
         RT_PLUGIN_QVLONG,
         {"-2147483648", "2147483647", "0", "-1", "1"},
         DrawInteger,
         CompareIntegers,
         false},
        {"datum",
         RT_PLUGIN_DATUM,
         {"01.01.0001 00:00:00", "31.12.9999 23:59:59"},
         DrawDate,
         [](const std::string &a, const std::string &b) {
             return CompareMoments(ParseDate(a), ParseDate(b));
         },
         true},
        {"datum-time",
         RT_PLUGIN_DATUM_TIME,
         {"00:00:00", "23:59:59"},
         [](std::mt19937 &r) { return DrawClock(r, Uniform(r, 0, 1) == 0); },
         [](const std::string &a, const std::string &b) {
             return CompareMoments(ParseTime(a), ParseTime(b));
         },
         true},
    };
}

uint32_t Call(uint16_t op, ParmStruct *b) {
    return RTFunction(RT_SERVICE_RETRIEVAL, op, b);
}

class TypedRelations : public ::testing::TestWithParam<Family> {};

TEST_P(TypedRelations, HitCountsEqualTheRecords) {
    const Family &family = GetParam();
    std::mt19937 rng(20261213);
    constexpr int kRecords = 150;
    std::vector<std::string> values;
    std::string records;
    for (int i = 0; i < kRecords; ++i) {
        // Every tenth record has no value: "all values" is not "all documents".
        if (i % 10 == 9) {
            records += "N: without value\n\n";
            continue;
        }
        const std::string v = i < int(family.limits.size()) ? family.limits[i] : family.draw(rng);
        values.push_back(v);
        records += "V: " + v + "\nN: record\n\n";
    }
    auto db = test::MakeFixtureDb(records, {"V=V"}, [&](build::BuildDesc &d) {
        d.fields[0].plugin.path = family.plugin;
        d.prefixes[0].plugin.path = family.plugin;
        d.lineLen = 128;  // room for the 82 characters of the widest stored form
    });
    ASSERT_TRUE(db->ok()) << db->error;
    test::ScopedChdir here(db->dir);
    ParmStruct init{};
    init.ptr[0] = const_cast<char *>(db->name.c_str());
    init.us[0] = 1;
    ASSERT_EQ(Call(CmdInit, &init), 0u) << init.us[0];

    // Keys: the limits, values of the records and fresh values, which mostly
    // fall between the stored ones.
    std::vector<std::string> keys = family.limits;
    for (int i = 0; i < 12; ++i) keys.push_back(values[size_t(Uniform(rng, 0, int(values.size()) - 1))]);
    for (int i = 0; i < 12; ++i) keys.push_back(family.draw(rng));

    auto typed = [&](const std::string &k) { return family.quoted ? "\"" + k + "\"" : k; };
    auto count = [&](const std::function<bool(const std::string &)> &hit) {
        uint32_t n = 0;
        for (const std::string &v : values) n += hit(v) ? 1 : 0;
        return n;
    };
    struct Query {
        std::string text;
        uint32_t expected;
    };
    std::vector<Query> queries;
    queries.push_back({"V=*", uint32_t(values.size())});
    for (const std::string &k : keys) {
        auto cmp = [&](const std::string &v) { return family.compare(v, k); };
        queries.push_back({"V=" + typed(k), count([&](auto &v) { return cmp(v) == 0; })});
        queries.push_back({"V<" + typed(k), count([&](auto &v) { return cmp(v) < 0; })});
        queries.push_back({"V<=" + typed(k), count([&](auto &v) { return cmp(v) <= 0; })});
        queries.push_back({"V>" + typed(k), count([&](auto &v) { return cmp(v) > 0; })});
        queries.push_back({"V>=" + typed(k), count([&](auto &v) { return cmp(v) >= 0; })});
        // Stored forms have a fixed width: the stored forms that begin with
        // the key's own are those of the value itself.
        queries.push_back({"V=" + typed(k) + "*", count([&](auto &v) { return cmp(v) == 0; })});
    }
    for (int i = 0; i < 20; ++i) {
        const std::string &a = keys[size_t(Uniform(rng, 0, int(keys.size()) - 1))];
        const std::string &b = keys[size_t(Uniform(rng, 0, int(keys.size()) - 1))];
        // A range whose second key is the smaller one finds nothing.
        queries.push_back({"V=" + typed(a) + " BIS " + typed(b), count([&](auto &v) {
                               return family.compare(v, a) >= 0 && family.compare(v, b) <= 0;
                           })});
    }

    int failures = 0;
    for (const Query &q : queries) {
        std::string text = q.text;
        ParmStruct b{};
        b.ptr[0] = text.data();
        Call(CmdFind, &b);
        EXPECT_EQ(b.us[0], 0) << family.name << ": " << q.text;
        EXPECT_EQ(b.ul[1], q.expected) << family.name << ": " << q.text;
        if ((b.us[0] != 0 || b.ul[1] != q.expected) && ++failures >= 10) break;
    }
    ParmStruct exit{};
    Call(CmdExit, &exit);
}

INSTANTIATE_TEST_SUITE_P(Families, TypedRelations, ::testing::ValuesIn(Families()),
                         [](const ::testing::TestParamInfo<Family> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace rt
