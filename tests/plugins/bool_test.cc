// Tests of the truth-value plug-ins `bool`, `bool-en` and `bool-ja`.
#include <gtest/gtest.h>

#include "plugin_harness.h"

namespace rt {
namespace {

// Picks the entry point a case calls: In uses p.input, Out uses p.output.
enum Direction { In, Out };

struct BoolCase {
    const char *plugin;
    Direction direction;
    const char *source;
    // Target size in bytes passed to the call. The table shows that input needs at least 2 (one
    // character and its zero; "ja" at 1 fails). Output is refused at 7 even when the word and its
    // zero would fit, as for "Nein".
    uint32_t size;
    const char *expected;  // target text on result 0
    // 0 on success; every refusal in this table is 1.
    int32_t result;
};

const BoolCase kBoolCases[] = {
    {"bool", In, "ja", 2, "1", 0},       {"bool", In, "Nein", 2, "0", 0},
    {"bool", In, "x", 2, "", 1},         {"bool", In, "Wahr", 8, "1", 0},
    {"bool", In, "falsch", 8, "0", 0},   {"bool", In, "1", 2, "1", 0},
    {"bool", In, "0", 2, "0", 0},        {"bool", In, "", 8, "", 1},
    {"bool", In, "yes", 8, "", 1},       {"bool", In, "ja", 1, "", 1},
    {"bool-en", In, "Wahr", 8, "", 1},  // W is no English letter
    {"bool-en", In, "yes", 2, "1", 0},   {"bool-en", In, "True", 2, "1", 0},
    {"bool-en", In, "no", 2, "0", 0},    {"bool-en", In, "false", 2, "0", 0},
    {"bool-en", In, "ja", 2, "", 1},     {"bool-ja", In, "Ja", 2, "1", 0},
    {"bool-ja", In, "wahr", 2, "1", 0},  {"bool-ja", In, "Nein", 2, "0", 0},
    {"bool-ja", In, "yes", 2, "", 1},    {"bool", Out, "1", 8, "Wahr", 0},
    {"bool", Out, "0", 8, "Falsch", 0},  {"bool", Out, "2", 8, "", 1},
    {"bool", Out, "", 8, "", 1},         {"bool", Out, "1", 7, "", 1},
    {"bool", Out, "10", 8, "Wahr", 0},  // only the first character counts
    {"bool-en", Out, "1", 8, "True", 0}, {"bool-en", Out, "0", 8, "False", 0},
    {"bool-en", Out, "T", 8, "", 1},     {"bool-ja", Out, "1", 8, "Ja", 0},
    {"bool-ja", Out, "0", 8, "Nein", 0}, {"bool-ja", Out, "0", 7, "", 1},
};

TEST(BoolPlugins, Examples) {
    for (const BoolCase &c : kBoolCases) {
        // SCOPED_TRACE labels each failure with the row's plug-in, direction, source and size,
        // since the table has no row numbers.
        SCOPED_TRACE(std::string(c.plugin) + (c.direction == In ? " in: " : " out: ") + c.source + " size " +
                     std::to_string(c.size));
        const LoadedPlugin &p = Plugin(c.plugin);
        // A null handle means the library did not load; p.error gives the reason, and the ASSERT
        // ends the test.
        ASSERT_NE(p.handle, nullptr) << p.error;
        Conversion r = c.direction == In ? Call(p.input, c.source, c.size) : Call(p.output, c.source, c.size);
        EXPECT_FALSE(r.overrun);
        EXPECT_EQ(r.result, c.result);
        // Only successful rows have a text to compare; a refused row only needs the untouched flag
        // from Call.
        if (c.result == 0) {
            EXPECT_TRUE(r.terminated);
            EXPECT_EQ(r.target, c.expected);
        } else {
            EXPECT_TRUE(r.untouched);
        }
    }
}

// The entry points are called directly with a real buffer on the other side, so each 1 comes from
// the single null argument. All four calls must fail for each of the three plug-ins.
TEST(BoolPlugins, NullPointersFail) {
    for (const char *name : {"bool", "bool-en", "bool-ja"}) {
        const LoadedPlugin &p = Plugin(name);
        ASSERT_NE(p.handle, nullptr) << p.error;
        char source[] = "1";
        char target[16];
        EXPECT_EQ(p.input(nullptr, target, sizeof target), 1) << name;
        EXPECT_EQ(p.input(source, nullptr, sizeof target), 1) << name;
        EXPECT_EQ(p.output(nullptr, target, sizeof target), 1) << name;
        EXPECT_EQ(p.output(source, nullptr, sizeof target), 1) << name;
    }
}

// Each plug-in's own words must survive a round trip. Input at size 2 gives the stored character,
// and output at size 8 must give back exactly the same word, letter case included.
TEST(BoolPlugins, RoundTrips) {
    struct Words {
        const char *plugin, *trueWord, *falseWord;
    };
    for (Words w : {Words{"bool", "Wahr", "Falsch"}, Words{"bool-en", "True", "False"},
                    Words{"bool-ja", "Ja", "Nein"}}) {
        const LoadedPlugin &p = Plugin(w.plugin);
        ASSERT_NE(p.handle, nullptr) << p.error;
        for (const char *word : {w.trueWord, w.falseWord}) {
            Conversion in = Call(p.input, word, 2);
            ASSERT_EQ(in.result, 0) << w.plugin << " " << word;
            // The stored text from input is fed straight back as the output's source.
            Conversion out = Call(p.output, in.target, 8);
            ASSERT_EQ(out.result, 0);
            EXPECT_EQ(out.target, word) << w.plugin;
        }
    }
}

}  // namespace
}  // namespace rt
