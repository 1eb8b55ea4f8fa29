// Tests of the database files: the document file header, the index file
// header, sort files and byte-order conversion, on hand-made files including
// truncated and damaged ones.
#include "storage/dbfiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "retrieval/retrieval.h"
#include "storage/collate.h"
#include "storage/gdata.h"
#include "storage/lzw.h"
#include "support/handdb.h"

namespace rt {
namespace {

using handdb::DocSpec;
using handdb::IndexSpec;
using handdb::MakeDocFile;
using handdb::MakeIndexFile;
using handdb::PoolEntry;
using handdb::PrefixSpec;
using handdb::ScopedDir;
using handdb::WriteFile;

// A description with the document, reference and index file slots.
class FilesTest : public ::testing::Test {
protected:
    // The description is built by hand: document, reference and index slots, one index group on
    // slot 2 and 2-byte bit sets until a document header says otherwise; the document file is
    // written by each test.
    void SetUp() override {
        g_ = std::make_unique<GData>();
        lpGData = g_.get();
        g_->slotCount = 3;
        g_->refSlot = 1;
        g_->slots[0] = FileSlot{nullptr, 0, kDocFile, 0, "d.doc"};
        g_->slots[1] = FileSlot{nullptr, 256, kRefFile, 0, "d.ref"};
        g_->slots[2] = FileSlot{nullptr, 12288, kIndexFile, 0, "d.idx"};
        g_->groupCount = 1;
        g_->groups[0].fileSlot = 2;
        g_->bitSetBytes = 2;
        WriteFile("d.ref", handdb::MakeRefFile(64, 12));
        WriteFile("d.idx", MakeIndexFile(IndexSpec{}));
    }
    // CmpTab is global and the collation test replaces it, so it is reset for the tests that
    // compare with the built-in order.
    void TearDown() override {
        CloseFiles();
        FreeDocInfos();
        SetSortNr(0);
        lpGData = nullptr;
        CmpTabInit(CmpTab);
    }
    // Earlier handles and document data are released first so the rewritten file is opened afresh;
    // an open failure is returned before the header is read.
    int LoadDoc(const std::string &bytes, int dbIndex = 0) {
        CloseFiles();
        FreeDocInfos();
        WriteFile("d.doc", bytes);
        int rc = InitFiles();
        return rc != 0 ? rc : LoadDocInfos(dbIndex);
    }
    // Prefixes of the INI file in the table: (name, number).
    void SetPrefixes(std::vector<std::pair<const char *, int>> prefixes, int group = 0) {
        IndexGroup &grp = g_->groups[group];
        grp.firstPrefix = g_->prefixCount;
        grp.prefixCount = int(prefixes.size());
        for (auto &[name, number] : prefixes) {
            PrefixDef &p = g_->prefixes[g_->prefixCount++];
            p = PrefixDef{};
            p.name = name;
            p.number = number;
            p.inversePrefix = -1;
            p.group = group;
            if (number > grp.highestNumber) grp.highestNumber = number;
        }
    }
    // The index bytes go into the file of the group's slot, with a default document file so
    // opening succeeds; only the index header is loaded.
    int LoadIdx(const std::string &bytes, int group = 0) {
        CloseFiles();
        WriteFile(g_->slots[g_->groups[group].fileSlot].name, bytes);
        WriteFile("d.doc", MakeDocFile(DocSpec{}));
        int rc = InitFiles();
        return rc != 0 ? rc : LoadIdxHeader(group);
    }

    ScopedDir dir_;
    std::unique_ptr<GData> g_;
};

TEST_F(FilesTest, DocumentHeaderInBothByteOrders) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        DocSpec s;
        s.order = order;
        s.pools = {PoolEntry{1, 5, 100}, PoolEntry{6, 17, 300}};
        s.overallMax = 200;
        s.dbCharSet = 1;
        s.dbVersion = 2;
        s.docCode = 1;
        // Database 1 selects the second pool entry, with 17 documents and largest document 300.
        ASSERT_EQ(LoadDoc(MakeDocFile(s), 1), 0);
        EXPECT_EQ(g_->byteOrder, order == ByteOrder::Big ? 1 : 0);
        EXPECT_EQ(g_->docHeaderVersion, 0x103);
        EXPECT_EQ(g_->poolCount, 2u);
        EXPECT_EQ(g_->firstRef, 5u);
        EXPECT_EQ(g_->docCount, 17u);
        EXPECT_EQ(g_->maxDocSize, 300u);
        EXPECT_EQ(g_->dbCharSet, 1);
        EXPECT_EQ(g_->dbVersion, 2);
        EXPECT_EQ(g_->docCode, 1);
        // 17 documents need ((17 >> 4) + 1) * 2 = 4 bytes, and the one document in the last word
        // gives mask bytes 0x80, 0x00.
        EXPECT_EQ(g_->bitSetBytes, 4u);
        uint8_t mask[2];
        memcpy(mask, &g_->lastWordMask, 2);
        EXPECT_EQ(mask[0], 0x80);
        EXPECT_EQ(mask[1], 0x00);
    }
}

TEST_F(FilesTest, LastWordMaskAndBitSetSize) {
    struct {
        uint32_t docs;
        uint32_t bytes;
        uint8_t m0, m1;
    } cases[] = {{16, 4, 0, 0}, {17, 4, 0x80, 0}, {8, 2, 0xFF, 0}, {9, 2, 0xFF, 0x80}, {15, 2, 0xFF, 0xFE}, {1, 2, 0x80, 0}};
    for (auto &c : cases) {
        DocSpec s;
        s.pools = {PoolEntry{1, c.docs, 10}};
        ASSERT_EQ(LoadDoc(MakeDocFile(s)), 0);
        EXPECT_EQ(g_->bitSetBytes, c.bytes) << c.docs;
        uint8_t mask[2];
        memcpy(mask, &g_->lastWordMask, 2);
        EXPECT_EQ(mask[0], c.m0) << c.docs;
        EXPECT_EQ(mask[1], c.m1) << c.docs;
    }
}

// With header version 0 the compression and coding in the file are not used: docCode keeps the
// value set before loading and dbVersion is 1.
TEST_F(FilesTest, HeaderVersionZeroKeepsTheIniCoding) {
    DocSpec s;
    s.headerVersion = 0;
    s.compression = 1;
    s.dbVersion = 3;
    g_->docCode = 1;
    ASSERT_EQ(LoadDoc(MakeDocFile(s)), 0);
    EXPECT_EQ(g_->compression, 0);
    EXPECT_EQ(g_->docCode, 1);
    EXPECT_EQ(g_->dbVersion, 1);
}

TEST_F(FilesTest, RecordVersionNeedsAVersionAbove0x101) {
    DocSpec s;
    s.headerVersion = 0x101;
    s.dbVersion = 3;
    // Header version 0x101 still gives dbVersion 1, while 0x102 takes 3 from the file.
    ASSERT_EQ(LoadDoc(MakeDocFile(s)), 0);
    EXPECT_EQ(g_->dbVersion, 1);
    s.headerVersion = 0x102;
    ASSERT_EQ(LoadDoc(MakeDocFile(s)), 0);
    EXPECT_EQ(g_->dbVersion, 3);
}

TEST_F(FilesTest, DatabaseNumberBeyondThePool) {
    // The default file has a single pool, so database 1 is out of range.
    EXPECT_EQ(LoadDoc(MakeDocFile(DocSpec{}), 1), RT_DBOvw);
}

TEST_F(FilesTest, TruncatedDocumentHeader) {
    const std::string full = MakeDocFile(DocSpec{});
    // Every cut, including those at field boundaries of the 166-byte file, fails as a read error
    // and leaves no LZW table allocated.
    ASSERT_EQ(full.size(), 166u);
    for (size_t cut : {0, 1, 3, 4, 11, 12, 23, 24, 127, 128, 131, 132, 135, 136, 140, 157, 158, 165}) {
        EXPECT_EQ(LoadDoc(full.substr(0, cut)), RT_ReadDoc) << "cut at " << cut;
        EXPECT_EQ(g_->lzwTab, nullptr);
    }
}

TEST_F(FilesTest, DamagedDocumentHeader) {
    struct Case {
        const char *what;
        DocSpec spec;
        int rc;
    };
    std::vector<Case> cases;
    auto add = [&](const char *what, auto edit, int rc) {
        DocSpec s;
        edit(s);
        cases.push_back({what, s, rc});
    };
    add("extLen below 22", [](DocSpec &s) { s.extLen = 21; }, RT_ReadDoc);
    add("no largest document", [](DocSpec &s) { s.pools = {PoolEntry{1, 3, 0}}; }, RT_MaxDocSize);
    // The largest document must lie between 1 and 2097152 bytes, both ends included.
    add("largest document too large", [](DocSpec &s) { s.overallMax = 2097153; }, RT_MaxDocSize);
    add("largest document at the limit", [](DocSpec &s) { s.overallMax = 2097152; }, 0);
    add("too many documents", [](DocSpec &s) { s.pools = {PoolEntry{1, 0xFFFFFFFF, 10}}; }, RT_2ManyDocs);
    add("pool count beyond the header", [](DocSpec &s) { s.poolCount = 10; }, RT_ReadDoc);
    add("more documents than references", [](DocSpec &s) { s.pools = {PoolEntry{90, 10, 10}}; }, RT_ReadRef);
    add("LZW table shorter than a dictionary", [](DocSpec &s) { s.compression = 1; s.lzwPos = 166; s.lzwLen = 100; s.tail = std::string(100, '\0'); }, RT_ReadDoc);
    add("LZW table beyond the file", [](DocSpec &s) { s.compression = 1; s.lzwPos = 166; s.lzwLen = kLzwTabBytes; }, RT_ReadDoc);
    add("coding table beyond the file", [](DocSpec &s) { s.docCode = 2; s.tabPos = 1000; s.tabLen = 256; }, RT_ReadDoc);
    // A coding table that maps two bytes to the same code is refused.
    add("coding table with a repeated byte", [](DocSpec &s) {
        s.docCode = 2; s.tabPos = 166; s.tabLen = 256;
        for (int i = 0; i < 256; ++i) s.tail += char(i == 7 ? 3 : i); }, RT_ReadDoc);
    // Collation lengths 1, 511 and 600 are refused, while 0 loads.
    add("collation block of length 1", [](DocSpec &s) { s.collation = true; s.collationLen = 1; }, RT_ReadDoc);
    add("collation block of length 511", [](DocSpec &s) { s.collation = true; s.collationLen = 511; }, RT_ReadDoc);
    add("collation block longer than the header", [](DocSpec &s) { s.collation = true; s.collationLen = 600; }, RT_ReadDoc);
    add("collation block length 0", [](DocSpec &s) { s.collation = true; s.collationLen = 0; }, 0);
    add("collation block after the header", [](DocSpec &s) { s.collationRel = 100; }, 0);
    for (Case &c : cases) EXPECT_EQ(LoadDoc(MakeDocFile(c.spec)), c.rc) << c.what;

    // Byte-order flag other than 0 and 1.
    std::string bytes = MakeDocFile(DocSpec{});
    // Byte 1 holds the byte-order flag.
    bytes[1] = 2;
    EXPECT_EQ(LoadDoc(bytes), RT_ReadDoc);
    // Extended header longer than the file.
    bytes = MakeDocFile(DocSpec{});
    // The extended header length is set far beyond the 166-byte file.
    bytes.replace(132, 4, std::string("\xF0\xFF\xFF\x7F", 4));
    EXPECT_EQ(LoadDoc(bytes), RT_ReadDoc);
}

TEST_F(FilesTest, CodingTableBecomesTheDecodingTable) {
    DocSpec s;
    s.docCode = 2;
    s.tabPos = 166;
    s.tabLen = 256;
    // The coding table maps i to 255 - i, so the decoding table is its inverse: code 200 came from
    // 55.
    for (int i = 0; i < 256; ++i) s.tail += char(255 - i);
    ASSERT_EQ(LoadDoc(MakeDocFile(s)), 0);
    EXPECT_EQ(g_->docCode, 2);
    EXPECT_EQ(g_->decodeTab[255], 0);
    EXPECT_EQ(g_->decodeTab[0], 255);
    EXPECT_EQ(g_->decodeTab[200], 55);
}

TEST_F(FilesTest, CollationBlockReplacesTheTable) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        DocSpec s;
        s.order = order;
        s.collation = true;
        // The pairs put 'a' at primary 'A' with secondary 1, and also try to give byte 0 secondary
        // 5.
        s.collationRel = 8;
        s.pairs.resize(512);
        for (int i = 0; i < 256; ++i) {
            s.pairs[2 * i] = uint8_t(i == 'a' ? 'A' : i == 7 ? 9 : i);
            s.pairs[2 * i + 1] = uint8_t(i == 'a' ? 1 : i == 0 ? 5 : 0);
        }
        CmpTabInit(CmpTab);
        ASSERT_EQ(LoadDoc(MakeDocFile(s)), 0);
        EXPECT_EQ(CmpTab[2 * 'a'], 'A');
        EXPECT_EQ(CmpTab[2 * 'a' + 1], 1);
        // The pairs of bytes 0 and 255 keep 0,0 and 255,255 whatever the block holds.
        EXPECT_EQ(CmpTab[0], 0);
        EXPECT_EQ(CmpTab[1], 0);
        EXPECT_EQ(CmpTab[510], 255);
        EXPECT_EQ(CmpTab[511], 255);
        // With equal primaries the secondary 1 makes "a" sort after "A".
        EXPECT_EQ(CstmCmp(CmpTab, "a", "A"), 1);
    }
}

TEST_F(FilesTest, LzwTableIsConvertedToTheMachineOrder) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        std::vector<LzwEntry> tab(kLzwEntries);
        ResetLZWTab(tab.data());
        std::string bytes(kLzwTabBytes, '\0');
        // The reset table is written in the file's order; after loading each entry must match in
        // the machine's order.
        LzwTabToBytes(tab.data(), order, reinterpret_cast<uint8_t *>(bytes.data()));
        DocSpec s;
        s.order = order;
        s.compression = 1;
        s.lzwPos = 166;
        s.lzwLen = kLzwTabBytes;
        s.tail = bytes;
        ASSERT_EQ(LoadDoc(MakeDocFile(s)), 0);
        ASSERT_NE(g_->lzwTab, nullptr);
        EXPECT_EQ(g_->compression, 1);
        for (uint32_t i = 0; i < kLzwEntries; ++i) {
            ASSERT_EQ(g_->lzwTab[i].prefix, tab[i].prefix) << i;
            ASSERT_EQ(g_->lzwTab[i].next, tab[i].next) << i;
            ASSERT_EQ(g_->lzwTab[i].ch, tab[i].ch) << i;
        }
    }
}

TEST_F(FilesTest, MissingFileClosesEverySlot) {
    WriteFile("d.doc", MakeDocFile(DocSpec{}));
    g_->slots[2].name = "missing.idx";
    // The index file is missing after the document file opened, and no slot keeps a stream.
    EXPECT_EQ(InitFiles(), RT_FileNotFound);
    for (const FileSlot &s : g_->slots) EXPECT_EQ(s.stream, nullptr);
}

TEST_F(FilesTest, PrefixRecordsMatchedByName) {
    SetPrefixes({{"TI", 0}, {"AU", 1}});
    IndexSpec idx;
    // The records come in another order than the INI prefixes and are matched by name; the first
    // level of AU starts at 8 + 80 = 88.
    idx.prefixes = {PrefixSpec{"AU", {"X", "Y", "Z"}}, PrefixSpec{"TI", {"K"}}};
    ASSERT_EQ(LoadIdx(MakeIndexFile(idx)), 0);
    EXPECT_STREQ(g_->prefixes[0].rec.name, "TI");
    EXPECT_EQ(g_->prefixes[0].rec.lineCount[0], 1u);
    EXPECT_STREQ(g_->prefixes[1].rec.name, "AU");
    EXPECT_EQ(g_->prefixes[1].rec.lineCount[0], 3u);
    EXPECT_EQ(g_->prefixes[1].rec.levelPos[0], 8u + 80);
    EXPECT_EQ(g_->accVersion, kAccVer103);
    EXPECT_EQ(g_->groups[0].accVersion, kAccVer103);
    EXPECT_STREQ(g_->prefixes[0].name, "TI");  // the INI part stays in place
}

TEST_F(FilesTest, PrefixRecordsByPositionWhenANameIsMissing) {
    SetPrefixes({{"TI", 0}, {"XX", 1}});
    IndexSpec idx;
    // With format 0 and a name, XX, that no record has, records go to prefixes by position, and
    // the access version falls to 100.
    idx.format = 0;
    idx.prefixes = {PrefixSpec{"AU", {"A"}}, PrefixSpec{"TI", {"B", "C"}}};
    ASSERT_EQ(LoadIdx(MakeIndexFile(idx)), 0);
    EXPECT_STREQ(g_->prefixes[0].rec.name, "AU");
    EXPECT_STREQ(g_->prefixes[1].rec.name, "TI");
    EXPECT_EQ(g_->accVersion, kAccVer100);
}

TEST_F(FilesTest, TooFewPrefixRecords) {
    // PY has number 4 but the file has only two records.
    SetPrefixes({{"TI", 0}, {"PY", 4}});
    IndexSpec idx;
    idx.prefixes = {PrefixSpec{"TI"}, PrefixSpec{"AU"}};
    EXPECT_EQ(LoadIdx(MakeIndexFile(idx)), INI_NotEnoughPfx);
}

TEST_F(FilesTest, BigEndianIndexHeader) {
    SetPrefixes({{"TI", 0}, {"AU", 1}});
    IndexSpec idx;
    idx.order = ByteOrder::Big;
    idx.prefixes = {PrefixSpec{"TI", {"A", "B", "C"}}, PrefixSpec{"AU", {"D"}}};
    idx.summaryFlag = 1;
    // The database's order comes from the document file.
    DocSpec doc;
    doc.order = ByteOrder::Big;
    CloseFiles();
    WriteFile("d.doc", MakeDocFile(doc));
    WriteFile("d.idx", MakeIndexFile(idx));
    ASSERT_EQ(InitFiles(), 0);
    ASSERT_EQ(LoadDocInfos(0), 0);
    ASSERT_EQ(LoadIdxHeader(0), 0);
    EXPECT_EQ(g_->prefixes[0].rec.lineCount[0], 3u);
    EXPECT_EQ(g_->prefixes[0].rec.levelPos[0], 88u);
    EXPECT_EQ(g_->accVersion, kAccVer103);
    const uint32_t end = 88 + 4 * 16;
    EXPECT_EQ(g_->prefixes[0].summaryPos, end + 4);
    // Each summary record takes bitSetBytes + 2 bytes after a 4-byte step past the level area
    // ending at 152.
    EXPECT_EQ(g_->prefixes[1].summaryPos, end + 4 + g_->bitSetBytes + 2);
}

TEST_F(FilesTest, SummaryRecords) {
    SetPrefixes({{"TI", 0}, {"AU", 1}});
    IndexSpec idx;
    idx.prefixes = {PrefixSpec{"TI"}, PrefixSpec{"AU"}};
    idx.summaryFlag = 1;
    std::string bytes = MakeIndexFile(idx);
    ASSERT_EQ(LoadIdx(bytes), 0);
    const uint32_t end = 88 + 4 * 16;
    // Without a document header bitSetBytes stays 2, so the records sit at 156 and 160.
    EXPECT_EQ(g_->prefixes[0].summaryPos, end + 4);
    EXPECT_EQ(g_->prefixes[1].summaryPos, end + 8);
    // The second summary record cut off: it is not used.
    ASSERT_EQ(LoadIdx(bytes.substr(0, bytes.size() - 1)), 0);
    EXPECT_EQ(g_->prefixes[0].summaryPos, end + 4);
    EXPECT_EQ(g_->prefixes[1].summaryPos, 0u);
    // Flag 0: no summaries.
    idx.summaryFlag = 0;
    ASSERT_EQ(LoadIdx(MakeIndexFile(idx)), 0);
    EXPECT_EQ(g_->prefixes[0].summaryPos, 0u);
}

TEST_F(FilesTest, TruncatedIndexHeader) {
    SetPrefixes({{"TI", 0}, {"AU", 1}});
    IndexSpec idx;
    idx.prefixes = {PrefixSpec{"TI"}, PrefixSpec{"AU"}};
    const std::string full = MakeIndexFile(idx);
    struct {
        size_t cut;
        int rc;
    } cases[] = {{0, RT_ReadPfx}, {4, RT_ReadPfx}, {7, RT_ReadPfx}, {8, RT_ReadPfx},  {47, RT_ReadPfx},
                 {48, RT_ReadPfx}, {87, RT_ReadPfx}, {88, RT_IdxVersion}, {119, RT_IdxVersion}, {151, RT_IdxVersion}};
    for (auto &c : cases) EXPECT_EQ(LoadIdx(full.substr(0, c.cut)), c.rc) << "cut at " << c.cut;
    EXPECT_EQ(LoadIdx(full.substr(0, 152)), 0);  // without the summary flag
}

TEST_F(FilesTest, DamagedPrefixRecords) {
    SetPrefixes({{"TI", 0}, {"AU", 1}});
    IndexSpec base;
    base.prefixes = {PrefixSpec{"TI"}, PrefixSpec{"AU"}};
    const std::string full = MakeIndexFile(base);
    auto damaged = [&](size_t offset, std::string bytes) {
        std::string b = full;
        b.replace(offset, bytes.size(), bytes);
        return b;
    };
    // Offsets within the second prefix record: +4 number of levels (0 and 5 refused), +5 lines per
    // block, +6 line length, +8 line count, +24 first level position; offset 0 of the file is the
    // record count word.
    const size_t rec1 = handdb::PrefixRecordOffset(1);
    struct {
        const char *what;
        std::string bytes;
        int rc;
    } cases[] = {
        {"levels 0", damaged(rec1 + 4, std::string(1, '\0')), RT_IdxVersion},
        {"levels 5", damaged(rec1 + 4, "\x05"), RT_IdxVersion},
        {"block lines 0", damaged(rec1 + 5, std::string(1, '\0')), RT_IdxVersion},
        {"line length 0", damaged(rec1 + 6, std::string(1, '\0')), RT_IdxVersion},
        {"line count too large", damaged(rec1 + 8, std::string("\xFF\xFF\x00\x00", 4)), RT_IdxVersion},
        {"level beyond the file", damaged(rec1 + 24, std::string("\x00\x00\x01\x00", 4)), RT_IdxVersion},
        {"count word too large", damaged(0, "\xE8\x03"), RT_ReadPfx},
        {"count word 65535", damaged(0, "\xFF\xFF"), RT_ReadPfx},
    };
    for (auto &c : cases) EXPECT_EQ(LoadIdx(c.bytes), c.rc) << c.what;
}

TEST_F(FilesTest, InversePrefixes) {
    SetPrefixes({{"TI", 0}, {"IT", 1}});
    g_->prefixes[0].inversePrefix = 1;  // number of IT
    IndexSpec idx;
    idx.prefixes = {PrefixSpec{"TI"}, PrefixSpec{"IT"}};
    ASSERT_EQ(LoadIdx(MakeIndexFile(idx)), 0);
    EXPECT_EQ(g_->prefixes[0].inversePrefix, 1);
    EXPECT_EQ(g_->prefixes[1].inversePrefix, -1);
    // prefixCount is reset so SetPrefixes rebuilds the group from entry 0.
    g_->prefixCount = 0;
    SetPrefixes({{"TI", 0}, {"IT", 1}});
    g_->prefixes[0].inversePrefix = 7;
    // 7 names no prefix number in the group, whose highest is 1.
    EXPECT_EQ(LoadIdx(MakeIndexFile(idx)), INI_PfxOvw);
}

TEST_F(FilesTest, SecondGroupFillsItsOwnRange) {
    g_->slotCount = 4;
    g_->slots[3] = FileSlot{nullptr, 12288, kBrowseFile, 0, "d.sys"};
    g_->groupCount = 2;
    g_->groups[1].fileSlot = 3;
    g_->groups[1].browse = 1;
    SetPrefixes({{"TI", 0}, {"AU", 1}}, 0);
    SetPrefixes({{"BR", 0}}, 1);
    IndexSpec idx;
    idx.prefixes = {PrefixSpec{"TI"}, PrefixSpec{"AU"}};
    IndexSpec sys;
    sys.prefixes = {PrefixSpec{"BR", {"1", "2", "3", "4", "5"}}};
    WriteFile("d.sys", MakeIndexFile(sys));
    ASSERT_EQ(LoadIdx(MakeIndexFile(idx), 0), 0);
    // The second group's header fills only its own range, entry 2; entry 3 stays empty.
    ASSERT_EQ(LoadIdxHeader(1), 0);
    EXPECT_STREQ(g_->prefixes[0].rec.name, "TI");
    EXPECT_STREQ(g_->prefixes[1].rec.name, "AU");
    EXPECT_STREQ(g_->prefixes[2].rec.name, "BR");
    EXPECT_EQ(g_->prefixes[2].rec.lineCount[0], 5u);
    EXPECT_STREQ(g_->prefixes[2].name, "BR");
    EXPECT_EQ(g_->prefixes[3].name, nullptr);
    EXPECT_EQ(g_->prefixes[3].inversePrefix, -1);
}

TEST_F(FilesTest, SortFiles) {
    WriteFile("d.ini", "[INDEX]\nIDXFILE=d.idx\nSORT1=1, d1.sor\nSORT2=2,missing.sor\n");
    WriteFile("d.doc", MakeDocFile(DocSpec{}));
    strcpy(g_->iniPath, "d.ini");
    // Four bytes, a name length of 5, the name "Titel", then the list, which therefore starts at
    // byte 13.
    std::string sor = std::string("\0\0\0\0\x05\0\0\0Titel", 13) + std::string("\x02\0\0\x01\0\0\0\0\0", 9);
    WriteFile("d1.sor", sor);
    // SetSortNr returns 1 only when the sort is active: sort 3 is not listed and sort 2's file is
    // missing, so both leave none.
    EXPECT_EQ(SetSortNr(3), 0u);
    EXPECT_EQ(GetSortNr(), 0u);
    EXPECT_EQ(SetSortNr(2), 0u);
    EXPECT_EQ(SetSortNr(1), 1u);
    EXPECT_EQ(g_->sortListStart, 13u);
    EXPECT_NE(g_->sortStream, nullptr);
    // All ones marks an empty cache.
    EXPECT_EQ(g_->sortCachePos, 0xFFFFFFFFu);
    EXPECT_EQ(SetSortNr(1), 1u);
    // Released and retaken with the other file handles.
    QVCloseDBFiles();
    EXPECT_EQ(g_->sortStream, nullptr);
    EXPECT_EQ(QVOpenDBFiles(), 0);
    EXPECT_EQ(GetSortNr(), 1u);
    // Retaking handles that are open keeps the sort, and a sort cleared since
    // is not brought back.
    EXPECT_EQ(QVOpenDBFiles(), 0);
    EXPECT_EQ(GetSortNr(), 1u);
    EXPECT_EQ(SetSortNr(0), 0u);
    EXPECT_EQ(QVOpenDBFiles(), 0);
    EXPECT_EQ(GetSortNr(), 0u);
    EXPECT_EQ(SetSortNr(1), 1u);
    EXPECT_EQ(SetSortNr(0), 0u);
    EXPECT_EQ(g_->sortStream, nullptr);
    // A name area longer than the file: no sort file.
    WriteFile("d1.sor", std::string("\0\0\0\0\xFF\0\0\0Titel", 13));
    // A name length of 255 in a 13-byte file leaves no sort.
    EXPECT_EQ(SetSortNr(1), 0u);
}

TEST(SwabTest, ConvertsBetweenOrders) {
    const uint8_t src[4] = {1, 2, 3, 4};
    uint8_t dst[4];
    const bool bigMachine = std::endian::native == std::endian::big;
    // The last argument names the data's order; the n bytes are reversed only when it differs from
    // the machine's, and source and destination may be the same buffer.
    QVSwab2X(src, dst, 4, 1);
    EXPECT_EQ(dst[0], bigMachine ? 1 : 4);
    EXPECT_EQ(dst[3], bigMachine ? 4 : 1);
    QVSwab2X(src, dst, 4, 0);
    EXPECT_EQ(dst[0], bigMachine ? 4 : 1);
    uint8_t same[3] = {1, 2, 3};
    QVSwab2X(same, same, 3, 1);
    EXPECT_EQ(same[0], bigMachine ? 1 : 3);
    uint8_t pairs[4] = {1, 2, 3, 4};
    // QVSwab1X swaps the two bytes of each 2-byte pair instead of reversing the whole run.
    QVSwab1X(pairs, pairs, 4, 1);
    EXPECT_EQ(pairs[0], bigMachine ? 1 : 2);
    EXPECT_EQ(pairs[3], bigMachine ? 4 : 3);
    // Without a database: little-endian.
    lpGData = nullptr;
    // With no description the data is taken as little-endian, so only a big-endian machine
    // reverses the two bytes.
    QVSwab2(src, dst, 2);
    EXPECT_EQ(dst[0], bigMachine ? 2 : 1);
}

}  // namespace
}  // namespace rt
