// unicode_test.cc - folding, word boundaries and character counting of
// UTF-8 keys.
#include <gtest/gtest.h>

#include <string>

#include "unicode/fold.h"
#include "unicode/utf8_text.h"
#include "unicode/words.h"

namespace rt {
namespace {

TEST(FoldKey, SpellingsOfOneNameMeet) {
    const struct {
        const char *a, *b;
    } kSame[] = {
        {"Bāmyān", "bamyan"},   {"BĀMYĀN", "bamyan"},     {"Straße", "strasse"},     {"STRASSE", "strasse"},
        {"Ærø", "aero"},        {"Łódzkie", "lodzkie"},   {"Şanlıurfa", "sanliurfa"}, {"İstanbul", "istanbul"},
        {"Œuvre", "oeuvre"},    {"ﬁnal", "final"},         {"Ｔｏｋｙｏ", "tokyo"},      {"Þingvellir", "thingvellir"},
        {"Dolnośląskie", "dolnoslaskie"}, {"Ash Shāriqah", "ash shariqah"},
        // Decomposed input (a letter and a combining accent) folds the same.
        {"Be\xCC\x81ziers", "beziers"},
        // Other scripts keep their letters: case folded, not transliterated.
        {"ΑΘΉΝΑ", "αθηνα"},     {"Москва", "москва"},
    };
    for (const auto &c : kSame) EXPECT_EQ(Folded(c.a), c.b) << c.a;
}

TEST(FoldKey, KeepsOperatorCharactersAndForeignBytes) {
    // Truncation and wildcard characters stay where they are; folding never
    // makes one ("¿" is no Latin letter, so it stays "¿", not "?").
    EXPECT_EQ(Folded("Bām*", "*?"), "bam*");
    EXPECT_EQ(Folded("B?MY?N", "*?"), "b?my?n");
    EXPECT_EQ(Folded("*ÆRØ*", "*?"), "*aero*");
    EXPECT_EQ(Folded("¿Qué?", "*?"), "¿que?");
    // The range mark 0xFF and a stray byte pass unchanged.
    EXPECT_EQ(Folded("Ā\xFF"), "a\xFF");
    EXPECT_EQ(Folded("x\x80Y"), "x\x80y");
    EXPECT_EQ(Folded(""), "");
}

TEST(AccentFree, GivesTheBaseLetterInItsCase) {
    const struct {
        uint32_t cp;
        const char *want;
    } kCases[] = {{0x0100, "A"}, {0x0101, "a"}, {0x0141, "L"}, {0x0142, "l"}, {0x0152, "OE"}, {0x0259, "\xC9\x99"}};
    for (const auto &c : kCases) {
        std::string out;
        AccentFree(c.cp, &out);
        EXPECT_EQ(out, c.want) << c.cp;
    }
}

TEST(Utf8Words, OneRuleForEveryScript) {
    auto words = [](std::string_view t) {
        std::string joined;
        for (auto [o, n] : Utf8Words(t)) joined += std::string(t.substr(o, n)) + "|";
        return joined;
    };
    EXPECT_EQ(words("Şanlıurfa, Baden-Württemberg"), "Şanlıurfa|Baden|Württemberg|");
    EXPECT_EQ(words("O'Brien 42nd"), "O|Brien|42nd|");
    EXPECT_EQ(words("🇦🇫 Bāmyān"), "Bāmyān|");  // an emoji flag is no word
    EXPECT_EQ(words("Be\xCC\x81ziers"), "Be\xCC\x81ziers|");  // a combining accent stays in its word
    EXPECT_EQ(words("\xFF" "ab\x80" "cd"), "ab|cd|");         // broken bytes separate
    EXPECT_EQ(words("  "), "");
}

TEST(Utf8Text, CountsCutsAndReversesByCharacter) {
    const std::string s = "aāł🇦b";  // 1 + 2 + 2 + 4 + 1 bytes
    EXPECT_EQ(Utf8Count(s), 5u);
    EXPECT_EQ(Utf8Offset(s, 2), 3u);
    EXPECT_EQ(Utf8Offset(s, 9), s.size());
    // A cut never splits a character: 4 bytes end after "aā", 8 after "aāł".
    EXPECT_EQ(Utf8CutLen(s, 4), 3u);
    EXPECT_EQ(Utf8CutLen(s, 8), 5u);
    EXPECT_EQ(Utf8CutLen(s, 99), s.size());
    std::string r = s;
    Utf8Reverse(r.data(), r.size());
    EXPECT_EQ(r, "b🇦łāa");
    Utf8Reverse(r.data(), r.size());
    EXPECT_EQ(r, s);
    // A stray byte and the range mark are characters of their own.
    std::string m = "\xFF" "ā\x80";
    Utf8Reverse(m.data(), m.size());
    EXPECT_EQ(m, "\x80" "ā\xFF");
    EXPECT_EQ(Utf8Count("\xFF\x80"), 2u);
}

TEST(Utf8Text, RefusesMalformedSequences) {
    const struct {
        const char *text;
        size_t bad;
    } kBad[] = {{"ab\xC3", 2}, {"\xC0\xAF", 0}, {"x\xED\xA0\x80", 1}, {"\xF4\x90\x80\x80", 0}, {"a\x80", 1}};
    for (const auto &c : kBad) {
        size_t at = 99;
        EXPECT_FALSE(Utf8Valid(c.text, &at)) << c.text;
        EXPECT_EQ(at, c.bad) << c.text;
    }
    EXPECT_TRUE(Utf8Valid("Bāmyān 🇦🇫"));
}

}  // namespace
}  // namespace rt
