// Byte layouts of databases made by the builder: document file header,
// reference records, document records of each version, index file, access
// lists, summary records, long names, sort and selection files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db_view.h"
#include "support/fixture_db.h"
#include "storage/bitrec.h"
#include "storage/coding.h"
#include "storage/collate.h"
#include "storage/lzw.h"

namespace rt {
namespace {

using build::BuildDesc;
using test::MakeFixtureDb;

const char kRecords[] =
    "TI: Zebra crossing\nAU: Smith\nYR: 1999\n\n"
    "TI: apple pie\nAU: Jones\n\n"
    "TI: \xC3\x84rger \xC3\xBC" "ber Stra\xC3\x9F" "e\n  zweite Zeile\nAU: M\xC3\xBCller\nYR: 2001\n\n"
    "TI: Aerger\nAU: Mueller\nYR: 2001\n";

TEST(BuildLayout, DocumentHeaderAndVersion3Records) {
    auto db = MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU"});
    ASSERT_TRUE(db->ok()) << db->error;
    Db d(*db);
    EXPECT_EQ(d.doc[0], 1);  // pool of one
    EXPECT_EQ(d.doc[1], 0);  // little-endian
    EXPECT_EQ(d.version, 0x103);
    EXPECT_EQ(d.firstRef, 0u);
    EXPECT_EQ(d.docCount, 4u);
    EXPECT_EQ(d.compression, 0);
    EXPECT_EQ(d.charSet, 1);  // ANSI
    EXPECT_EQ(d.dbVersion, 3);
    EXPECT_GE(d.extLen, 162u);
    // Field names at 166: count, then name and long name per field.
    EXPECT_EQ(Load32(U(d.doc, 166), d.o), 3u);
    EXPECT_EQ(std::string(d.doc.data() + 170, 3), std::string("TI\0", 3));
    EXPECT_EQ(std::string(d.doc.data() + 173, 4), "TI: ");
    // Collation in the INI file: an empty block in the header.
    EXPECT_EQ(Load32(U(d.doc, 166 + d.p), d.o), 0u);
    EXPECT_LE(166 + d.p + 4, 136 + d.extLen);
    auto f = d.Fields(2);
    EXPECT_EQ(f[1], "\xC4rger \xFC" "ber Stra\xDF" "e\r zweite Zeile");
    EXPECT_EQ(f[2], "M\xFCller");
    EXPECT_EQ(f[3], "2001");
    auto g = d.Fields(1);
    EXPECT_EQ(g.size(), 2u);  // no YR: the field is absent
    // maxDocSize covers the longest record (directory included).
    EXPECT_GE(d.maxDocSize, 2u + 1 + 3 * 5 + f[1].size() + 1 + f[2].size() + 1 + 5);
}

TEST(BuildLayout, RecordVersionsWithAndWithoutLzwAndCoding) {
    struct Case {
        int version;
        bool lzw;
        int docCode;
    } cases[] = {{1, false, 0}, {1, true, 1}, {2, false, 2}, {2, true, 0}, {3, true, 2}, {3, false, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " lzw " << c.lzw << " code " << c.docCode);
        std::string many;
        for (int i = 0; i < 40; ++i) many += "TI: repeated title text number " + std::to_string(i) + "\nAU: Author\n\n";
        auto db = MakeFixtureDb(many, {"TI=TI:words"}, [&](BuildDesc &b) {
            b.recordVersion = c.version;
            b.lzw = c.lzw;
            b.docCode = c.docCode;
        });
        ASSERT_TRUE(db->ok()) << db->error;
        Db d(*db);
        EXPECT_EQ(d.dbVersion, c.version);
        EXPECT_EQ(d.compression, c.lzw ? 1 : 0);
        EXPECT_EQ(d.docCode, c.docCode);
        EXPECT_EQ(d.lzwLen, c.lzw ? kLzwTabBytes : 0u);
        EXPECT_EQ(d.tabLen, c.docCode == 2 ? 256u : 0u);
        EXPECT_EQ(d.ref.size(), 40 * d.RefSize());
        for (uint32_t i = 0; i < 40; ++i) {
            auto f = d.Fields(i);
            EXPECT_EQ(f[1], "repeated title text number " + std::to_string(i));
            EXPECT_EQ(f[2], "Author");
        }
        if (c.lzw) {
            // Later documents are stored compressed (packed length not 0).
            const uint8_t *r = U(d.ref, 39 * d.RefSize());
            uint32_t packed = c.version == 3 ? Load32(r + 8, d.o) : Load16(r + 8, d.o);
            EXPECT_GT(packed, 0u);
        }
    }
}

TEST(BuildLayout, Version1FieldLenBytesAndDirectory) {
    auto db = MakeFixtureDb("A: xy\nB: hello\n world\n", {"A=A"}, [](BuildDesc &b) {
        b.recordVersion = 1;
        b.fieldLen = 2;
    });
    ASSERT_TRUE(db->ok()) << db->error;
    Db d(*db);
    const uint8_t *r = U(d.ref);
    uint16_t len = Load16(r + 4, d.o), area = Load16(r + 6, d.o);
    std::string rec = d.doc.substr(Load32(r, d.o), len);
    EXPECT_EQ(Load16(U(rec, area), d.o), 2);  // two fields
    // Field 1 at offset 0: two length bytes, then the text.
    EXPECT_EQ(Load16(U(rec, area + 2), d.o), 0);
    EXPECT_EQ(Load16(U(rec, area + 4), d.o), 4);
    EXPECT_EQ(rec.substr(2, 2), "xy");
    // Continuation lines carry FIELDLEN blanks after the line end.
    auto f = d.Fields(0, 2);
    EXPECT_EQ(f[2], "hello\r  world");
    EXPECT_EQ(len, area + 2 + 2 * 6);
}

TEST(BuildLayout, IndexKeysFollowTheFoldingCollation) {
    auto db = MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU"});
    ASSERT_TRUE(db->ok()) << db->error;
    Db d(*db);
    EXPECT_EQ(d.PrefixCount(), 2u);
    EXPECT_EQ(d.AccFormatWord(), 0x100u);  // selects access lists 0x103
    auto p = d.Prefix(1);
    EXPECT_EQ(p.name, "AU");
    EXPECT_EQ(p.lineLen, 64);
    EXPECT_EQ(p.blockLines, 32);
    EXPECT_EQ(p.entrySize, 3);
    EXPECT_EQ(p.levels, 1);
    // Jones, Mueller = M\xFCller (one line, two documents), Smith.
    auto au = d.Leaves(1);
    ASSERT_EQ(au.size(), 3u);
    EXPECT_EQ(au[0].key, "Jones");
    EXPECT_EQ(au[1].key, "Mueller");
    EXPECT_EQ(au[1].count, 2u);
    EXPECT_EQ(d.Docs103(au[1], 2), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(au[2].key, "Smith");
    // Keys are in the order of the collation written with the database, each
    // distinct under it.
    uint8_t cmp[512];
    CmpTabInit(cmp);
    // The INI file's Ct keys hold the table; rebuild it from the file.
    std::string ini = db->Bytes("t.ini");
    for (int start = 0; start < 256; start += 16) {
        std::string key = "Ct" + std::to_string(start) + "=";
        size_t at = ini.find(key);
        ASSERT_NE(at, std::string::npos);
        at += key.size();
        for (int c = start; c < start + 16; ++c) {
            cmp[2 * c] = uint8_t(std::stoi(ini.substr(at)));
            at = ini.find(',', at) + 1;
            cmp[2 * c + 1] = uint8_t(std::stoi(ini.substr(at)));
            at = ini.find_first_of(";\n", at) + 1;
        }
    }
    EXPECT_EQ(cmp[2 * 0xE4], 'A');
    EXPECT_EQ(cmp[2 * 0xE4 + 1], 'E');
    EXPECT_EQ(cmp[2 * 0xDF], 'S');
    EXPECT_EQ(cmp[2 * 0xDF + 1], 'S');
    EXPECT_EQ(cmp[2 * 'a'], 'A');
    auto ti = d.Leaves(0);
    for (size_t i = 1; i < ti.size(); ++i)
        EXPECT_LT(CstmCmp(cmp, ti[i - 1].key.c_str(), ti[i].key.c_str()), 0) << ti[i - 1].key << " / " << ti[i].key;
    // Aerger and \xC4rger share one line; the count is right.
    auto it = std::find_if(ti.begin(), ti.end(), [](auto &l) { return l.key == "Aerger"; });
    ASSERT_NE(it, ti.end());
    EXPECT_EQ(it->count, 2u);
    // Access lists lie one after another in line order.
    uint32_t pos = 0;
    for (auto &l : d.Leaves(0)) {
        EXPECT_EQ(l.pos, pos);
        pos += 3 * l.count;
    }
    EXPECT_EQ(d.Leaves(1)[0].pos, pos);
}

TEST(BuildLayout, LevelsAndBlocks) {
    std::string recs;
    for (int i = 0; i < 100; ++i) recs += "K: key" + std::to_string(1000 + i) + "\n\n";
    for (int lines : {4, 5, 10, 200}) {
        SCOPED_TRACE(lines);
        auto db = MakeFixtureDb(recs, {"K=K"}, [&](BuildDesc &b) {
            b.blockLines = lines;
            b.lineLen = 32;
        });
        ASSERT_TRUE(db->ok()) << db->error;
        Db d(*db);
        auto p = d.Prefix(0);
        int want = lines == 200 ? 1 : lines == 10 ? 2 : lines == 5 ? 3 : 4;
        EXPECT_EQ(p.levels, want);
        EXPECT_EQ(p.lineCount[p.levels - 1], 100u);
        EXPECT_LE(p.lineCount[0], uint32_t(lines));
        // Every upper line carries the first key of the block it leads to.
        for (int L = 0; L + 1 < p.levels; ++L) {
            for (uint32_t i = 0; i < p.lineCount[L]; ++i) {
                auto up = d.LineAt(p, L, i);
                EXPECT_EQ(up.pos, p.levelPos[L + 1] + i * lines * 32);
                uint32_t below = (up.pos - p.levelPos[L + 1]) / 32;
                EXPECT_EQ(up.key, d.LineAt(p, L + 1, below).key);
            }
        }
        EXPECT_EQ(d.End() + 4, d.idx.size());  // just the summary flag 0 after the lines
    }
    // 100 keys in blocks of 2 lines would need 7 levels.
    auto db = MakeFixtureDb(recs, {"K=K"}, [](BuildDesc &b) { b.blockLines = 2; });
    EXPECT_NE(db->error.find("more than 4 index levels"), std::string::npos) << db->error;
}

}  // namespace
}  // namespace rt
