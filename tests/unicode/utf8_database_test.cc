// utf8_database_test.cc - a UTF-8 database end to end through RTFunction:
// stored as written, found by folded keys, shown in the original spelling,
// counted by characters, and converted for callers that ask for a code page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "retrieval/retrieval.h"
#include "retrieval/utf8.h"
#include "support/fixture_db.h"
#include "unicode/utf8_text.h"

namespace rt {
namespace {

uint32_t Call(uint16_t op, ParmStruct *b) { return RTFunction(RT_SERVICE_RETRIEVAL, op, b); }

const char *kRecords =
    "NA: Bāmyān\nTX: āāāāā āāāāā āāāāā\n\n"
    "NA: Bamyan\nTX: Province 🇦🇫\n\n"
    "NA: Łódzkie\n\n"
    "NA: Dolnośląskie\n\n"
    "NA: Ærø Straße\n\n"
    "NA: Şanlıurfa\n\n"
    "NA: 東京都\n\n";

class Utf8Database : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = test::MakeFixtureDb(kRecords, {"NA=NA:words", "NW=NA:whole"}, [](build::BuildDesc &d) {
            d.charSet = build::CharSet::Utf8;
            d.prefixes[0].inverse = "NAR";
            d.prefixes[1].maxKeyLen = 8;  // cuts 東京都 (9 bytes) after two characters
            d.prefixes[1].cutLongKeys = true;
            d.recordVersion = 2;  // CmdShow's record versions
            for (auto &f : d.fields) f.lineWidth = 12;
        });
        ASSERT_TRUE(db_->ok()) << db_->error;
        here_ = std::make_unique<test::ScopedChdir>(db_->dir);
        Open(1);
    }
    void TearDown() override {
        ParmStruct b{};
        Call(CmdExit, &b);
        here_.reset();
    }
    // Opens as a caller of `set` (1 ANSI, 0 OEM, 2: the database's own
    // texts, as a UTF-8 program takes them).
    void Open(uint16_t set) {
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>(db_->name.c_str());
        b.us[0] = set == 2 ? 1 : set;
        ASSERT_EQ(Call(CmdInit, &b), 0u) << b.us[0];
        EXPECT_EQ(b.us[1], RT_CHARSET_UTF8);
        if (set == 2) {
            ParmStruct e{};
            e.us[0] = 0;
            ASSERT_EQ(Call(CmdEnableDBChars, &e), 0u);
        }
    }
    uint32_t Hits(const std::string &query, const char *prefix = "NA") {
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>(query.c_str());
        b.ptr[1] = const_cast<char *>(prefix);
        Call(CmdFindPfx, &b);
        return b.us[0] == 0 ? b.ul[1] : 0xFFFFFFFF;
    }
    // The keys of a prefix as the index display hands them out.
    std::vector<std::string> Keys(const char *prefix, uint32_t last) {
        std::vector<char> out(8192, 0);
        ParmStruct b{};
        b.ptr[0] = out.data();
        b.ptr[1] = const_cast<char *>(prefix);
        b.ul[1] = 0;
        b.ul[2] = last;
        EXPECT_EQ(Call(CmdDispAbsEntries, &b), 0u) << b.us[0];
        std::vector<std::string> keys;
        for (const char *p = out.data(); *p; p += std::strlen(p) + 5) keys.emplace_back(p);
        return keys;
    }
    std::string Show(uint32_t doc) {
        std::vector<char> out(4096, 0);
        ParmStruct b{};
        b.ptr[0] = out.data();
        b.ul[1] = doc;
        EXPECT_EQ(Call(CmdShowByDocNr, &b), 0u) << b.us[0];
        return out.data();
    }
    std::unique_ptr<test::FixtureDb> db_;
    std::unique_ptr<test::ScopedChdir> here_;
};

TEST_F(Utf8Database, TypedKeysFoldLikeStoredKeys) {
    Open(2);
    const struct {
        const char *query;
        uint32_t hits;
    } kCases[] = {
        {"bamyan", 2}, {"BĀMYĀN", 2}, {"Bāmyān", 2}, {"lodzkie", 1}, {"ŁÓDZKIE", 1}, {"dolnoslaskie", 1},
        {"strasse", 1}, {"STRASSE", 1}, {"Straße", 1}, {"aero", 1}, {"sanliurfa", 1}, {"東京都", 1},
        // Truncation and wildcards count characters of the folded keys.
        {"ba*", 2}, {"b?myan", 2}, {"b?yan", 0}, {"ş?nl?urfa", 1}, {"東?都", 1}, {"東?", 0},
        // Left truncation runs on the reversed keys; containment and
        // prefix-suffix scans on the folded ones.
        {"*urfa", 1}, {"*ĄSKIE", 1}, {"*kie", 2}, {"*京都", 1}, {"*lask*", 1}, {"d*skie", 1},
    };
    for (const auto &c : kCases) EXPECT_EQ(Hits(c.query), c.hits) << c.query;
}

TEST_F(Utf8Database, DocumentsAreStoredAsWrittenAndLinesCountCharacters) {
    Open(2);
    // Twelve characters a line (24 bytes here): the break falls after the
    // second blank, not inside a character.
    EXPECT_EQ(Show(0), "NA: Bāmyān\r\nTX: āāāāā āāāāā \r\nāāāāā\r\n");
    EXPECT_EQ(Show(1), "NA: Bamyan\r\nTX: Province 🇦🇫\r\n");
}

TEST_F(Utf8Database, IndexShowsOriginalSpellings) {
    Open(2);
    // Spellings that fold alike share one line, shown in the first of them.
    EXPECT_EQ(Keys("NA", 6), (std::vector<std::string>{"Ærø", "Bamyan", "Dolnośląskie", "Łódzkie", "Şanlıurfa",
                                                         "Straße", "東京都"}));
    // A key cut at its maximum length keeps whole characters; a cut key
    // shows its folded form.
    // Bāmyān and Bamyan leave no room for their spellings: one line.
    std::vector<std::string> whole = Keys("NW", 5);
    EXPECT_EQ(whole, (std::vector<std::string>{"aero str", "bamyan", "dolnosla", "lodzkie", "sanliurf", "東京"}));
    for (const auto &k : whole) EXPECT_TRUE(Utf8Valid(k)) << k;
    EXPECT_EQ(Hits("東京都", "NW"), 0u);
    EXPECT_EQ(Hits("東*", "NW"), 1u);
}

TEST_F(Utf8Database, CodePageCallersGetAccentFreeStandIns) {
    // An ANSI caller types and reads Windows-1252: what the page lacks comes
    // back accent-free, or as '?' when there is no such form.
    EXPECT_EQ(Hits("Stra\xDF" "e"), 1u);
    EXPECT_EQ(Hits("\xC6r\xF8"), 1u);
    EXPECT_EQ(Keys("NA", 6), (std::vector<std::string>{"\xC6r\xF8", "Bamyan", "Dolnoslaskie", "L\xF3" "dzkie",
                                                         "Sanliurfa", "Stra\xDF" "e", "???"}));
    EXPECT_EQ(Show(1), "NA: Bamyan\r\nTX: Province ??\r\n");
}

TEST(Utf8Build, EightBitBuildsReportEveryReplacedCharacter) {
    auto db = test::MakeFixtureDb("NA: Bāmyān\n\nNA: Plain\n\nNA: Łódź\n", {"NA=NA:words"},
                                  [](build::BuildDesc &d) { d.replacement = '?'; });
    ASSERT_TRUE(db->ok()) << db->error;
    EXPECT_EQ(db->report.replacedChars, 4u);
    ASSERT_EQ(db->report.replacedExamples.size(), 2u);
    EXPECT_NE(db->report.replacedExamples[0].find("U+0101"), std::string::npos) << db->report.replacedExamples[0];
    EXPECT_NE(db->report.replacedExamples[1].find("U+0141"), std::string::npos) << db->report.replacedExamples[1];
}

TEST(Utf8Build, MalformedInputStopsTheBuild) {
    auto db = test::MakeFixtureDb("NA: B\xC4\n", {"NA=NA:words"},
                                  [](build::BuildDesc &d) { d.charSet = build::CharSet::Utf8; });
    EXPECT_FALSE(db->ok());
    EXPECT_NE(db->error.find("not UTF-8"), std::string::npos) << db->error;
}

}  // namespace
}  // namespace rt
