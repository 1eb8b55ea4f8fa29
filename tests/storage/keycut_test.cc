// Cutting values into keys, and the INI forms of the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/keycut.h"

namespace rt {
namespace {

// Word characters of a plain ASCII table plus two 8-bit letters (0xE9 and
// its capital 0xC9).
struct Tables {
    uint8_t caps[256];
    // Two bytes per character; the test below sets the second byte of a character's pair to give
    // it a weight of its own.
    uint8_t cmp[512] = {};
    bool word[256];
    Tables() {
        // Lower-case ASCII maps to its capital and every other byte maps to itself, except 0xE9,
        // which maps to 0xC9.
        for (int c = 0; c < 256; ++c) caps[c] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
        caps[0xE9] = 0xC9;
        MakeWordChars(caps, cmp, word);
    }
};

// The static table is built once and shared by every call; the keys are reduced to their text so
// cases compare as plain strings.
std::vector<std::string> Cut(std::string_view v, CutRule r) {
    static Tables t;
    std::vector<CutKey> keys;
    CutKeys(v, r, t.word, &keys);
    std::vector<std::string> out;
    for (auto &k : keys) out.push_back(k.text);
    return out;
}

TEST(KeyCutTest, CutsByEachRule) {
    const CutRule words{KeyCut::Words, ','}, whole{KeyCut::Whole, ','}, items{KeyCut::Items, ';'};
    struct Case {
        const char *value;
        CutRule rule;
        std::vector<std::string> keys;
    } cases[] = {
        {"Schleswig-Holstein", words, {"Schleswig", "Holstein"}},
        {"C\xF4te d'Ivoire", words, {"C", "te", "d", "Ivoire"}},  // 0xF4 is no letter of the test table
        {"caf\xE9 role::program 1.19-1", words, {"caf\xE9", "role", "program", "1", "19", "1"}},
        {"  --  ", words, {}},
        {"  libc6-dev \t", whole, {"libc6-dev"}},
        {"two\rlines", whole, {"two lines"}},
        {" \t ", whole, {}},
        {"a; b ;;c\rd", items, {"a", "b", "c", "d"}},
        {"a,b", items, {"a,b"}},
    };
    // On a failure the value is printed, so the failing case can be identified.
    for (const auto &c : cases) EXPECT_EQ(Cut(c.value, c.rule), c.keys) << c.value;
}

TEST(KeyCutTest, KeysKnowWhereTheyStand) {
    Tables t;
    std::vector<CutKey> keys;
    // "ab" starts at offset 2 after two spaces, and "cd" at offset 5 after the hyphen.
    CutKeys("  ab-cd", CutRule{KeyCut::Words, ','}, t.word, &keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].start, 2u);
    EXPECT_EQ(keys[1].start, 5u);
}

TEST(KeyCutTest, EightBitLettersAreWordCharacters) {
    Tables t;
    EXPECT_TRUE(t.word[0xE9]);
    EXPECT_TRUE(t.word[0xC9]);  // the capital of a letter
    EXPECT_FALSE(t.word[0xF4]);
    EXPECT_FALSE(t.word[static_cast<unsigned char>('-')]);
    // A byte with a collation weight of its own is a letter too.
    t.cmp[2 * 0xF4 + 1] = 3;
    bool w[256];
    MakeWordChars(t.caps, t.cmp, w);
    EXPECT_TRUE(w[0xF4]);
}

TEST(KeyCutTest, RulesAndWordCharactersRoundTripThroughTheirText) {
    for (CutRule r : {CutRule{KeyCut::Words, ','}, CutRule{KeyCut::Whole, ','}, CutRule{KeyCut::Items, ';'},
                      CutRule{KeyCut::Items, char(0xB6)}}) {
        // It starts as a rule different from the ones tested, so a parse that set nothing would
        // fail the comparison. The separator is compared only for Items rules.
        CutRule back{KeyCut::Whole, 'x'};
        ASSERT_TRUE(ParseCutRuleText(CutRuleText(r), &back)) << CutRuleText(r);
        EXPECT_EQ(back.cut, r.cut);
        if (r.cut == KeyCut::Items) {
            EXPECT_EQ(back.separator, r.separator);
        }
    }
    CutRule r;
    // Each of these is rejected: an empty text, an unknown word, a missing or empty separator,
    // separators 0 and 256, a non-numeric one, and a four-digit one.
    for (const char *bad : {"", "word", "items", "items,", "items,0", "items,256", "items,x", "items,1234"})
        EXPECT_FALSE(ParseCutRuleText(bad, &r)) << bad;

    Tables t;
    bool back[256];
    ASSERT_TRUE(ParseWordCharsText(WordCharsText(t.word), back));
    for (int c = 0; c < 256; ++c) EXPECT_EQ(back[c], t.word[c]) << c;
    EXPECT_FALSE(ParseWordCharsText("00", back));
    // 64 characters, the length 256 flags take at four bits a character, but ending in G, which is
    // no hexadecimal digit.
    EXPECT_FALSE(ParseWordCharsText(std::string(63, '0') + "G", back));
}

TEST(KeyCutTest, DefaultRuleFollowsTheFullTextFlag) {
    // Full text selects cutting into words; otherwise the whole value is one key.
    EXPECT_EQ(DefaultCutRule(true).cut, KeyCut::Words);
    EXPECT_EQ(DefaultCutRule(false).cut, KeyCut::Whole);
}

}  // namespace
}  // namespace rt
