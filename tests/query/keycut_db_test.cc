// The builder records how each prefix cut its keys and the library reads
// the same rules back when the database is opened.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "query/query_db.h"
#include "storage/keycut.h"

namespace rt::qtest {
namespace {

int PrefixIndex(const char *name) {
    for (int i = 0; i < lpGData->prefixCount; ++i)
        if (std::strcmp(lpGData->prefixes[i].name, name) == 0) return i;
    return -1;
}

TEST(KeyCutDbTest, OpenDatabaseKnowsTheBuildersRules) {
    QueryDb db;
    build::BuildDesc d = StandardDesc("TI: Caf\xC3\xA9-Bar\nAU: Smith, J.\nKW: a;b\n\n");
    d.prefixes[2].separator = ';';
    d.prefixes[1].fullText = true;  // flagged full text, yet whole keys
    ASSERT_TRUE(db.Open(d));
    struct {
        const char *prefix;
        KeyCut cut;
    } want[] = {{"TI", KeyCut::Words}, {"IT", KeyCut::Words}, {"AU", KeyCut::Whole}, {"KW", KeyCut::Items}};
    for (auto w : want) {
        int i = PrefixIndex(w.prefix);
        ASSERT_GE(i, 0) << w.prefix;
        EXPECT_EQ(DbCutRule(i).cut, w.cut) << w.prefix;
    }
    EXPECT_EQ(DbCutRule(PrefixIndex("KW")).separator, ';');
    // The word characters the reader uses cut a value as the builder did.
    bool wc[256];
    DbWordChars(wc);
    std::vector<CutKey> keys;
    CutKeys("Caf\xE9-Bar", DbCutRule(PrefixIndex("TI")), wc, &keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].text, "Caf\xE9");
    EXPECT_EQ(QueryDb::Find("TI=CAF\xC9").hits, 1u);
}

TEST(KeyCutDbTest, OemDatabaseNamesItsWordCharacters) {
    QueryDb db;
    build::BuildDesc d = StandardDesc("TI: M\xC3\xBCnchen-Nord\n\n");  // u-umlaut: 0x81 in code page 850
    d.charSet = build::CharSet::Oem;
    ASSERT_TRUE(db.Open(d));
    std::ifstream in("qdb.ini");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("WORDCHARS="), std::string::npos);
    bool wc[256];
    DbWordChars(wc);
    EXPECT_TRUE(wc[0x81]);
    EXPECT_FALSE(wc[uint8_t('-')]);
}

TEST(KeyCutDbTest, DatabaseWithoutTheSectionFallsBackOnTheFullTextFlag) {
    QueryDb db;
    build::BuildDesc d = StandardDesc("TI: a b\nAU: c\n\n");
    d.prefixes[0].fullText = true;  // words and F: nothing to record
    d.prefixes[0].inverse.clear();
    d.prefixes.resize(2);
    ASSERT_TRUE(db.Open(d));
    std::ifstream in("qdb.ini");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str().find("[KEYCUT]"), std::string::npos);
    EXPECT_EQ(DbCutRule(PrefixIndex("TI")).cut, KeyCut::Words);
    EXPECT_EQ(DbCutRule(PrefixIndex("AU")).cut, KeyCut::Whole);
}

}  // namespace
}  // namespace rt::qtest
