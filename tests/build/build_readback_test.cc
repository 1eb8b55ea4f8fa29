// Databases made by the builder, opened through the library's own session
// start (INI file, database files, document and index headers): what the
// reader sees must be what the build description asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "charmap.h"
#include "db_view.h"
#include "service/session.h"
#include "storage/collate.h"
#include "storage/dbfiles.h"
#include "storage/gdata.h"
#include "storage/lzw.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using build::BuildDesc;
using test::MakeFixtureDb;

// Four tagged records separated by blank lines. The third spells its title and author with UTF-8
// umlauts and a sharp s, and the fourth uses the ASCII spellings, so the folded collation meets
// both forms.
const char kRecs[] =
    "TI: Zebra crossing\nAU: Smith\nYR: 1999\n\n"
    "TI: apple pie\nAU: Jones\n\n"
    "TI: \xC3\x84rger \xC3\xBC" "ber Stra\xC3\x9F" "e\nAU: M\xC3\xBCller\nYR: 2001\n\n"
    "TI: Aerger\nAU: Mueller\nYR: 2001\n";

// Builds one database per case and reopens it through the reader's session start. Each header
// value the reader loaded is compared with the build description that produced it.
TEST(BuildReadBack, EveryStorageOptionOpensWithWhatWasAsked) {
    struct Case {
        const char *what;
        std::function<void(BuildDesc &)> tweak;
    } cases[] = {
        {"defaults", nullptr},
        {"version 1, FIELDLEN 2, LZW, inverted", [](BuildDesc &b) { b.recordVersion = 1; b.fieldLen = 2; b.lzw = true; b.docCode = 1; }},
        {"version 2, table coding, big-endian", [](BuildDesc &b) { b.recordVersion = 2; b.docCode = 2; b.order = ByteOrder::Big; }},
        {"version 3, LZW, big-endian, collation in the header", [](BuildDesc &b) {
             b.lzw = true; b.order = ByteOrder::Big; b.collationPlace = build::CollationPlace::Header; }},
        {"summaries, long names, field texts, 0x100", [](BuildDesc &b) {
             b.summaries = true; b.longNames = true; b.fieldTexts = true; b.accFormat = 0x100; }},
        {"OEM, small lines and blocks", [](BuildDesc &b) { b.charSet = build::CharSet::Oem; b.lineLen = 20; b.blockLines = 2; b.replacement = '?'; }},
        {"sort and selection, inverse and key end", [](BuildDesc &b) {
             b.sorts = {{"AU", "by author", false}};
             b.selectEntry = "{TI}";
             b.prefixes[1].inverse = "IAU";
             b.prefixes[1].keyEndChar = '|';
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case has the same two prefixes (TI cut into words, AU whole), and the tweak only
        // changes storage options.
        auto db = MakeFixtureDb(kRecs, {"TI=TI:words", "AU=AU"}, c.tweak);
        ASSERT_TRUE(db->ok()) << db->error;
        const BuildDesc &d = db->desc;
        test::OpenFixture open(*db);
        ASSERT_EQ(open.rc(), 0);
        GData *g = lpGData;
        ASSERT_NE(g, nullptr);
        // The reader reports 1 for an ANSI character set and 0 for OEM.
        EXPECT_EQ(open.charSet(), d.charSet == build::CharSet::Ansi ? 1 : 0);
        // kRecs holds four records, so docCount is 4 in every case. The three fields are TI, AU
        // and YR, and YR is the third.
        EXPECT_EQ(g->docCount, 4u);
        EXPECT_EQ(g->dbVersion, d.recordVersion);
        EXPECT_EQ(g->compression, d.lzw ? 1 : 0);
        EXPECT_EQ(g->docCode, d.docCode);
        EXPECT_EQ(g->byteOrder, d.order == ByteOrder::Big ? 1 : 0);
        EXPECT_EQ(g->fieldLenBytes, d.fieldLen);
        EXPECT_EQ(g->fieldCount, 3);
        EXPECT_STREQ(g->fieldTable[2].name, "YR");
        EXPECT_STREQ(g->fieldTable[2].label, "YR: ");
        EXPECT_EQ(g->bitSetBytes, 2u);
        EXPECT_EQ(g->lastWordMask != 0, true);
        // Only the last case sets an inverse, IAU on prefix 1, and that adds a third prefix.
        const int prefixes = d.prefixes[1].inverse.empty() ? 2 : 3;
        ASSERT_EQ(g->prefixCount, prefixes);
        EXPECT_STREQ(g->prefixes[0].name, "TI");
        EXPECT_STREQ(g->prefixes[0].rec.name, "TI");
        EXPECT_EQ(g->prefixes[0].rec.lineLen, d.lineLen);
        EXPECT_EQ(g->prefixes[0].rec.blockLines, d.blockLines);
        EXPECT_EQ(g->prefixes[0].rec.entrySize, 3);
        EXPECT_EQ(g->groups[0].accVersion, d.accFormat);
        // A summary position is stored only when summaries or long names were asked for.
        EXPECT_EQ(g->prefixes[1].summaryPos != 0, d.summaries || d.longNames);
        EXPECT_EQ(g->hasSelect, d.selectEntry.empty() ? 0u : 1u);
        if (prefixes == 3) {
            // The inverse prefix is the third one, at index 2.
            EXPECT_EQ(g->prefixes[1].inversePrefix, 2);
            EXPECT_EQ(g->prefixes[1].keyEndChar, '|');
        }
        if (!d.sorts.empty()) {
            // The one defined sort answers as sort 1. Sort 0 is selected again before the
            // collation checks.
            EXPECT_EQ(SetSortNr(1), 1u);
            SetSortNr(0);
        }
        // The collation the reader uses is the one the keys were sorted by:
        // the folding table, with the weights the reader forces.
        uint8_t want[512];
        build::FoldingCmpTab(d.charSet, want);
        // The folding table alone differs from the reader's table: entries 0 and 1 are forced to
        // 0, and entries 510 and 511 to 255.
        want[0] = want[1] = 0;
        want[510] = want[511] = 255;
        EXPECT_EQ(std::memcmp(CmpTab, want, 512), 0);
        // Leaf keys ascend under the reader's table.
        Db view(*db);
        for (int p = 0; p < prefixes; ++p) {
            auto lines = view.Leaves(p);
            // Starting at 1 compares neighbours, so a prefix with fewer than two leaf lines checks
            // nothing. A strict less-than also fails on two equal keys.
            for (size_t i = 1; i < lines.size(); ++i)
                EXPECT_LT(CstmCmp(CmpTab, lines[i - 1].key.c_str(), lines[i].key.c_str()), 0);
        }
        // The LZW table as the reader loaded it decodes the documents.
        if (d.lzw) {
            ASSERT_NE(g->lzwTab, nullptr);
            // Replacing the view's table with kLzwEntries entries of the reader's table makes the
            // next decode prove that the loaded table is right.
            view.lzw.assign(g->lzwTab, g->lzwTab + kLzwEntries);
        }
        // The fourth record (index 3) must decode with its author, Mueller.
        EXPECT_EQ(view.Fields(3, d.fieldLen)[2], "Mueller");
    }
}

TEST(BuildReadBack, PoolMembersOpenTheirOwnDatabase) {
    auto db = MakeFixtureDb(kRecs, {"AU=AU"}, [](BuildDesc &b) {
        build::PoolMember m;
        m.name = "t2";
        // The pool member holds one inline record of its own.
        m.inlineRecords = "TI: x\nAU: Other\n";
        b.pool.push_back(m);
    });
    ASSERT_TRUE(db->ok()) << db->error;
    {
        test::OpenFixture open(*db, "t2");
        ASSERT_EQ(open.rc(), 0);
        EXPECT_EQ(lpGData->docCount, 1u);
        // t2's references start at 4, after the main database's four documents. The pool counts
        // both databases.
        EXPECT_EQ(lpGData->firstRef, 4u);
        EXPECT_EQ(lpGData->poolCount, 2u);
    }
    test::OpenFixture open(*db);
    ASSERT_EQ(open.rc(), 0);
    EXPECT_EQ(lpGData->docCount, 4u);
    // The main database's references start at 0.
    EXPECT_EQ(lpGData->firstRef, 0u);
}

}  // namespace
}  // namespace rt
