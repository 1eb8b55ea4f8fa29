// Collation form, its reversal and key comparison.
#include "storage/collate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace rt {
namespace {

struct Tables {
    uint8_t cmp[kCmpTabSize];
    uint8_t caps[kCapsTabSize];
    Tables() {
        CmpTabInit(cmp);
        CapsTabInit(caps);
    }
    void Weigh(uint8_t c, uint8_t p, uint8_t s) {
        cmp[2 * c] = p;
        cmp[2 * c + 1] = s;
    }
};

TEST(Collate, BuiltInTables) {
    Tables t;
    EXPECT_EQ(CstmCaps(t.caps, 'a'), 'A');
    EXPECT_EQ(CstmCaps(t.caps, 'Z'), 'Z');
    EXPECT_EQ(CstmCaps(t.caps, 0x84), 0x8E);  // OEM a-umlaut
    EXPECT_EQ(CstmCaps(t.caps, 0xE4), 0xE4);  // not in the built-in table
    // Lower case sorts after upper case; a prefix sorts first.
    EXPECT_EQ(CstmCmp(t.cmp, "a", "A"), 1);
    EXPECT_EQ(CstmCmp(t.cmp, "AB", "ABC"), -1);
    EXPECT_EQ(CstmCmp(t.cmp, "", "A"), -1);
    EXPECT_EQ(CstmCmp(t.cmp, "", ""), 0);
    EXPECT_EQ(CstmCmp(t.cmp, "B", ""), 1);
    EXPECT_EQ(Compare(t.cmp, "\xE9", "z"), 1);  // unsigned bytes
}

TEST(Collate, SecondaryWeightMakesOneCharacterCollateLikeTwo) {
    Tables t;
    t.Weigh(0xE4, 'a', 'e');
    EXPECT_EQ(CstmCmp(t.cmp, "M\xE4rz", "Maerz"), 0);
    EXPECT_EQ(CstmCmp(t.cmp, "M\xE4rz", "Maerx"), 1);
    char out[16];
    EXPECT_EQ(Char2DblChar(t.cmp, out, sizeof out, "\xE4x", 2), 3u);
    EXPECT_STREQ(out, "aex");
    EXPECT_EQ(DblChar2Char(t.cmp, out, sizeof out, "aex", 3), 2u);
    EXPECT_STREQ(out, "\xE4x");
}

TEST(Collate, Char2DblCharCutsTerminatesAndWorksInPlace) {
    Tables t;
    t.Weigh('s', 'S', 'S');
    char buf[8] = "ss";
    EXPECT_EQ(Char2DblChar(t.cmp, buf, sizeof buf, buf, 2), 4u);
    EXPECT_STREQ(buf, "SSSS");
    char small[4];
    EXPECT_EQ(Char2DblChar(t.cmp, small, sizeof small, "sss", 3), 3u);
    EXPECT_STREQ(small, "SSS");
    // A primary weight of 0 ends the text.
    t.Weigh('x', 0, 0);
    EXPECT_EQ(Char2DblChar(t.cmp, buf, sizeof buf, "abxcd", 5), 2u);
    EXPECT_STREQ(buf, "ab");
    // The lowest code with the pair wins on reversal.
    t.Weigh(0xC4, 'A', 'E');
    t.Weigh(0xE4, 'A', 'E');
    EXPECT_EQ(DblChar2Char(t.cmp, buf, sizeof buf, "AEA", 3), 2u);
    EXPECT_EQ(uint8_t(buf[0]), 0xC4);
}

TEST(Collate, LongTextsAreComparedWithinTheArea) {
    Tables t;
    std::string a(600, 'A'), b(600, 'A');
    b[550] = 'B';  // beyond the 511 bytes that are compared
    EXPECT_EQ(CstmCmp(t.cmp, a.c_str(), b.c_str()), 0);
}

}  // namespace
}  // namespace rt
