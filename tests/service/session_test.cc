// Tests of database open and close through RTFunction: finding the INI
// file, the settings read at open, the temporary files, and that every
// failure and every close leaves nothing open or allocated.
#include "service/session.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/memory.h"
#include "document/show.h"
#include "query/query_facts.h"
#include "query/steps.h"
#include "retrieval/retrieval.h"
#include "storage/client.h"
#include "storage/gdata.h"
#include "storage/coding.h"
#include "storage/collate.h"
#include "storage/dbfiles.h"
#include "support/fixture_db.h"
#include "support/handdb.h"

namespace rt {
namespace {

using handdb::ScopedDir;
using handdb::SimpleDb;
using handdb::WriteFile;
using handdb::WriteSimpleDb;

// Entries other than "." and ".." are counted, and a folder that cannot be opened counts as 0.
int CountDirEntries(const std::string &path) {
    int n = 0;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
        closedir(d);
    }
    return n;
}

// Handle numbers 1 to 4096 are probed, and a non-zero GlobalSize counts as a live handle. Handles
// outside that range are not seen.
int CountHandles() {
    int n = 0;
    for (uint32_t h = 1; h <= 4096; ++h)
        if (GlobalSize(uint16_t(h)) != 0) ++n;
    return n;
}

// What a process holds: memory handles, file descriptors, temporary files.
struct Holdings {
    // The defaulted operator== compares all three counts, so EXPECT_EQ on two snapshots fails if
    // any of them changed.
    int handles, fds, tmpFiles;
    bool operator==(const Holdings &) const = default;
};

class SessionTest : public ::testing::Test {
protected:
    // TMP is pointed at a fresh folder under dir_, so every temporary file the session might name
    // can be counted there. The old value is restored in TearDown.
    void SetUp() override {
        tmp_ = dir_.path() + "/tmp";
        std::filesystem::create_directory(tmp_);
        const char *old = getenv("TMP");
        oldTmp_ = old != nullptr ? old : "";
        // hadTmp_ keeps apart "TMP was unset" and "TMP was empty", so TearDown can restore
        // whichever held before.
        hadTmp_ = old != nullptr;
        setenv("TMP", tmp_.c_str(), 1);
    }
    void TearDown() override {
        // Exit comes first so no database stays open into the next test, and it runs while TMP
        // still points at the test's folder.
        Exit();
        if (hadTmp_)
            setenv("TMP", oldTmp_.c_str(), 1);
        else
            unsetenv("TMP");
    }
    // us[0] = 1 is set before every open. The whole block is copied out so callers can read the
    // result code in us[0] and the character set in us[1].
    uint32_t Init(const char *name, ParmStruct *out = nullptr) {
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>(name);
        b.us[0] = 1;
        uint32_t r = RTFunction(RT_SERVICE_RETRIEVAL, CmdInit, &b);
        if (out != nullptr) *out = b;
        return r;
    }
    void Exit() {
        ParmStruct b{};
        RTFunction(RT_SERVICE_RETRIEVAL, CmdExit, &b);
    }
    // The file descriptors are counted from /proc/self/fd. The directory stream used for counting
    // adds one descriptor each time, the same amount in every snapshot.
    Holdings Hold() {
        return Holdings{CountHandles(), CountDirEntries("/proc/self/fd"), CountDirEntries(tmp_)};
    }

    ScopedDir dir_;
    std::string tmp_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

// The checks cover one value from each part set up at open: INI path, prefixes, buffer sizes, the
// slot layout, the find list, the stacks and the temporary streams.
TEST_F(SessionTest, OpensAHandMadeDatabase) {
    WriteSimpleDb(SimpleDb{});
    ParmStruct b;
    ASSERT_EQ(Init("test", &b), 0u);
    EXPECT_EQ(b.us[0], 0);
    EXPECT_EQ(b.us[1], 0);
    ASSERT_NE(lpGData, nullptr);
    ASSERT_NE(lpDt, nullptr);
    EXPECT_STREQ(GetDBIniFile(), "./test.ini");
    EXPECT_STREQ(lpGData->prefixes[1].rec.name, "AU");
    EXPECT_EQ(lpGData->refBufferSize, 64u);
    EXPECT_STREQ(lpGData->appTag, "tsr");
    EXPECT_EQ(DocBufSize, lpGData->docBufferSize);
    EXPECT_NE(MyBuf, nullptr);
    EXPECT_EQ(lpGData->slots[0].bufferSize, lpGData->docBufferSize);
    // Buffers of the file slots, then the client's own bit set.
    EXPECT_EQ(lpDt->buf[2].size, kIndexBufferBytes);
    EXPECT_EQ(lpDt->buf[3].size, kAccBufferBytes);
    // Slots 2 and 3 hold the index and access buffers, so the client's bit set takes slot 4 here.
    // In BigEndianDatabaseWithABrowseGroup the browse file takes slot 4 instead.
    EXPECT_EQ(lpDt->tmpBufSlot, 4);
    EXPECT_EQ(lpDt->buf[4].size, lpGData->bitSetBytes);
    EXPECT_EQ(lpDt->showBufSize, kShowBufLimit);
    // The last entries of the find list, block stack and reference keys are checked, showing each
    // array was set up to its end: -1 in unused find entries, each stack slot holding its own
    // index, all-ones keys.
    EXPECT_EQ(gFindList.firstStep, 1u);
    EXPECT_EQ(gFindList.entries[98].block, -1);
    EXPECT_EQ(lpDt->blockStack[127], 127);
    EXPECT_EQ(lpGData->refKeys[63], 0xFFFFFFFFu);
    // The result store is open and has no name; the scratch slot is unused.
    EXPECT_EQ(CountDirEntries(tmp_), 0);
    EXPECT_NE(lpDt->tmp[0].stream, nullptr);
    EXPECT_EQ(lpDt->tmp[1].stream, nullptr);
    EXPECT_STREQ(lpDt->tmp[0].name, "");
}

// The result store keeps what is written to it across a release and retake
// of the database's file handles, and nothing is ever left in the temporary
// folder.
TEST_F(SessionTest, TemporaryFilesLiveOnlyInTheirStreams) {
    WriteSimpleDb(SimpleDb{});
    ASSERT_EQ(Init("test"), 0u);
    FILE *f = lpDt->tmp[0].stream;
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    ASSERT_GE(std::fputs("kept", f), 0);
    // Releasing and retaking the file handles must keep the same result-store stream and its
    // contents, and must not open the scratch slot.
    QVCloseDBFiles();
    ASSERT_EQ(QVOpenDBFiles(), 0);
    ASSERT_EQ(lpDt->tmp[0].stream, f);
    EXPECT_EQ(lpDt->tmp[1].stream, nullptr);
    char back[5] = {};
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    ASSERT_EQ(std::fread(back, 1, 4, f), 4u);
    EXPECT_STREQ(back, "kept");
    EXPECT_EQ(CountDirEntries(tmp_), 0);
    Exit();
    EXPECT_EQ(CountDirEntries(tmp_), 0);
    EXPECT_EQ(lpGData, nullptr);
    EXPECT_EQ(lpDt, nullptr);
    EXPECT_EQ(MyBuf, nullptr);
    // A second Exit with nothing open must not fail or crash.
    Exit();  // harmless when none is open
}

// A second Init while open must close the first session, so the holdings equal those of one open
// database.
TEST_F(SessionTest, InitTwiceInARow) {
    WriteSimpleDb(SimpleDb{});
    ASSERT_EQ(Init("test"), 0u);
    const Holdings open = Hold();
    ASSERT_EQ(Init("test"), 0u);
    EXPECT_EQ(CountDirEntries(tmp_), 0);
    EXPECT_EQ(Hold(), open);
}

TEST_F(SessionTest, MissingIniFileLeavesNothingOpen) {
    WriteSimpleDb(SimpleDb{});
    ASSERT_EQ(Init("test"), 0u);
    ParmStruct b;
    Exit();
    // The snapshot is taken after one open and close, so buffers that stay allocated once the
    // first session has ended count as closed.
    const Holdings closed = Hold();
    ASSERT_EQ(Init("test"), 0u);
    // A failing open also closes the database that was open.
    EXPECT_EQ(Init("nothere", &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], INI_FileNotFound);
    EXPECT_EQ(lpGData, nullptr);
    EXPECT_EQ(Hold(), closed);
    ParmStruct find{};
    find.ptr[0] = const_cast<char *>("x");
    // With no database open the find is refused with IllFunc instead of searching stale data.
    EXPECT_EQ(RTFunction(RT_SERVICE_RETRIEVAL, CmdFind, &find), uint32_t(IllFunc));
    EXPECT_EQ(Init("test"), 0u);
}

TEST_F(SessionTest, NamesThatLeaveTheIniDirectoryAreRefused) {
    std::filesystem::create_directory("sub");
    WriteSimpleDb(SimpleDb{});
    // Even "sub/../test", which would lead back to test.ini, is refused, as are the empty name and
    // "..".
    for (const char *name : {"../test", "sub/../test", "", ".."}) {
        ParmStruct b;
        EXPECT_EQ(Init(name, &b), uint32_t(ReturnError)) << name;
        EXPECT_EQ(b.us[0], INI_FileNotFound) << name;
    }
}

TEST_F(SessionTest, IniPathFromSectionPath) {
    std::filesystem::create_directory("dbs");
    SimpleDb db;
    WriteSimpleDb(db);
    // The files stay in the current directory; only the INI file moves.
    std::filesystem::rename("test.ini", "dbs/test.ini");
    // INIPATH names the folder searched for name.ini. The next two cases show a per-name key: a
    // value ending in "/" is taken as a folder, and any other value as the INI file itself,
    // whatever its extension.
    WriteFile("retrieve.ini", "[PATH]\nINIPATH=dbs\n");
    ASSERT_EQ(Init("test"), 0u);
    EXPECT_STREQ(GetDBIniFile(), "dbs/test.ini");
    WriteFile("retrieve.ini", "[PATH]\ntest=" + dir_.path() + "/dbs/\n");
    ASSERT_EQ(Init("test"), 0u);
    EXPECT_EQ(std::string(GetDBIniFile()), dir_.path() + "/dbs/test.ini");
    std::filesystem::rename("dbs/test.ini", "dbs/other.cfg");
    WriteFile("retrieve.ini", "[PATH]\ntest=dbs/other.cfg\n");
    ASSERT_EQ(Init("test"), 0u);
    EXPECT_STREQ(GetDBIniFile(), "dbs/other.cfg");
}

TEST_F(SessionTest, CharacterSetFromDbChars) {
    struct {
        const char *misc;
        uint16_t header;
        uint16_t expect;
    } cases[] = {{"", 1, 1}, {"DBCHARS=1x\n", 0, 1}, {"DBCHARS=x\n", 1, 1}, {"DBCHARS=0\n", 1, 0}, {"DBCHARS=\n", 0, 0}};
    for (auto &c : cases) {
        SimpleDb db;
        db.miscExtra = c.misc;
        db.doc.dbCharSet = c.header;
        WriteSimpleDb(db);
        ParmStruct b;
        ASSERT_EQ(Init("test", &b), 0u) << c.misc;
        EXPECT_EQ(b.us[1], c.expect) << c.misc;
        EXPECT_EQ(DBCharType, c.expect) << c.misc;
    }
}

TEST_F(SessionTest, ExtraTruncationCharacters) {
    SimpleDb db;
    // ALLSTR=* from retrieve.ini and ALLOP=%*$ give "*$%": the extra characters not already
    // present are appended in reverse order. SINGLEOP's 20 characters are appended reversed after
    // "?" and cut to 15 in all.
    db.miscExtra = "ALLOP=%*$\nSINGLEOP=abcdefghijklmnopqrst\nAUTOOP=2\n";
    WriteSimpleDb(db);
    WriteFile("retrieve.ini", "[LOGICAL]\nALLSTR=*\nORSTR=OR\n");
    ASSERT_EQ(Init("test"), 0u);
    EXPECT_STREQ(AllStr, "*$%");
    EXPECT_STREQ(SingleStr, "?tsrqponmlkjihg");
    EXPECT_STREQ(OrStr, "OR");
    // ANDSTR is not set in retrieve.ini, so the default "UND" holds.
    EXPECT_STREQ(AndStr, "UND");
    EXPECT_EQ(lpGData->autoOperator, 2);
}

TEST_F(SessionTest, DocumentBufferLimits) {
    SimpleDb db;
    // In version 2 a pool entry of 65281 bytes fails with RT_MemShort and one of 65000 fails with
    // RT_SBuf2Small. Version 3 accepts 1000000 and uses the larger show-buffer limit.
    db.doc.pools = {handdb::PoolEntry{1, 3, 65281}};
    db.doc.dbVersion = 2;
    WriteSimpleDb(db);
    ParmStruct b;
    EXPECT_EQ(Init("test", &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_MemShort);
    db.doc.pools = {handdb::PoolEntry{1, 3, 65000}};
    WriteSimpleDb(db);
    EXPECT_EQ(Init("test", &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_SBuf2Small);
    db.doc.dbVersion = 3;
    db.doc.pools = {handdb::PoolEntry{1, 3, 1000000}};
    WriteSimpleDb(db);
    ASSERT_EQ(Init("test", &b), 0u);
    EXPECT_EQ(lpDt->showBufSize, kShowBufLimitV3);
    EXPECT_EQ(DocBufSize, lpGData->docBufferSize);
}

TEST_F(SessionTest, EveryFailureLeavesNothingBehind) {
    // The snapshot is taken before any database is opened, and every failing open must return to
    // exactly this state.
    const Holdings clean = Hold();
    struct Case {
        const char *what;
        int rc;
        void (*make)();
    } cases[] = {
        {"document file missing", RT_FileNotFound, [] {
             WriteSimpleDb(SimpleDb{});
             std::filesystem::remove("test.doc");
         }},
        {"document header cut", RT_ReadDoc, [] {
             WriteSimpleDb(SimpleDb{});
             // The document file is cut to its first 140 bytes so its header cannot be read in
             // full.
             WriteFile("test.doc", handdb::MakeDocFile(handdb::DocSpec{}).substr(0, 140));
         }},
        {"index header cut", RT_ReadPfx, [] {
             WriteSimpleDb(SimpleDb{});
             handdb::IndexSpec idx;
             idx.prefixes = {handdb::PrefixSpec{"TI"}, handdb::PrefixSpec{"AU"}};
             // The index file is cut to 30 bytes, which must fail as RT_ReadPfx.
             WriteFile("test.idx", handdb::MakeIndexFile(idx).substr(0, 30));
         }},
        {"plug-in missing", RT_LibNotLoaded, [] {
             SimpleDb db;
             db.iniExtra = "[FORMAT]\nF1=/nonexistent/libx.so\n";
             WriteSimpleDb(db);
         }},
        {"field gap", INI_FldEnum, [] {
             WriteSimpleDb(SimpleDb{});
             std::string ini = handdb::ReadFile("test.ini");
             // Renaming F2 to F4 leaves a gap in the field numbers, which the open refuses with
             // INI_FldEnum.
             ini.replace(ini.find("F2="), 2, "F4");
             WriteFile("test.ini", ini);
         }},
        {"LZW table too short", RT_ReadDoc, [] {
             SimpleDb db;
             db.doc.compression = 1;
             // LZW compression is switched on with a table position and length chosen so the open
             // must fail with RT_ReadDoc.
             db.doc.lzwPos = 166;
             db.doc.lzwLen = 100;
             WriteSimpleDb(db);
         }},
    };
    for (Case &c : cases) {
        c.make();
        ParmStruct b;
        EXPECT_EQ(Init("test", &b), uint32_t(ReturnError)) << c.what;
        EXPECT_EQ(b.us[0], c.rc) << c.what;
        EXPECT_EQ(lpGData, nullptr) << c.what;
        EXPECT_EQ(lpDt, nullptr) << c.what;
        EXPECT_EQ(Hold(), clean) << c.what;
    }
}

TEST_F(SessionTest, TwoHundredCyclesLeaveNothingBehind) {
    SimpleDb db;
    // The browse SYSFILE and the SELECT files make each cycle open and close more files than the
    // plain database does. Two hundred cycles make a leak of even one handle or descriptor per
    // cycle show up.
    db.iniExtra = "[BROWSE]\nSYSFILE=test.sys\nV1=BR,Browse\n[SELECT]\nDOCFILE=test.sdoc\nREFFILE=test.sref\n";
    WriteSimpleDb(db);
    handdb::IndexSpec sys;
    sys.prefixes = {handdb::PrefixSpec{"BR"}};
    WriteFile("test.sys", handdb::MakeIndexFile(sys));
    WriteFile("test.sdoc", "x");
    // Twenty-four zero bytes are written as the reference file of the select entry.
    WriteFile("test.sref", std::string(24, '\0'));
    const Holdings clean = Hold();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(Init("test"), 0u) << i;
        Exit();
    }
    EXPECT_EQ(Hold(), clean);
}

TEST_F(SessionTest, BigEndianDatabaseWithABrowseGroup) {
    SimpleDb db;
    db.doc.order = ByteOrder::Big;
    db.index.order = ByteOrder::Big;
    db.doc.pools = {handdb::PoolEntry{1, 3, 500}};
    // AU gets three keys and the browse prefix BR gets four. The checks read these counts back
    // after a big-endian open, and BR shows up as prefix 2 with inIndex 0.
    db.index.prefixes = {handdb::PrefixSpec{"AU", {"X", "Y", "Z"}}, handdb::PrefixSpec{"TI"}};
    db.iniExtra = "[BROWSE]\nSYSFILE=test.sys\nV1=BR,Browse\n";
    WriteSimpleDb(db);
    handdb::IndexSpec sys;
    sys.order = ByteOrder::Big;
    sys.prefixes = {handdb::PrefixSpec{"BR", {"1", "2", "3", "4"}}};
    WriteFile("test.sys", handdb::MakeIndexFile(sys));
    ASSERT_EQ(Init("test"), 0u);
    EXPECT_EQ(lpGData->maxDocSize, 500u);
    EXPECT_EQ(lpGData->prefixes[1].rec.lineCount[0], 3u);
    EXPECT_EQ(lpGData->groupCount, 2);
    EXPECT_EQ(lpGData->prefixes[2].rec.lineCount[0], 4u);
    EXPECT_EQ(lpGData->prefixes[2].inIndex, 0);
    EXPECT_EQ(lpDt->buf[4].size, kIndexBufferBytes);  // the browse file's buffer
}

}  // namespace
}  // namespace rt

// ---- Databases made by the builder ----

namespace rt {
namespace {

// Four records separated by blank lines, each with TI, AU and PY. The PY values 1999, 2001, 1987
// and 2010 fix the sort order checked below.
const char kRecords[] =
    "TI: Alpha and Beta\nAU: Smith\nPY: 1999\n\n"
    "TI: Gamma\nAU: Jones\nPY: 2001\n\n"
    "TI: Delta Epsilon\nAU: Smith\nPY: 1987\n\n"
    "TI: Zeta\nAU: Brown\nPY: 2010\n";

uint32_t OpenBuilt(const std::string &name, ParmStruct *out = nullptr) {
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(name.c_str());
    b.us[0] = 1;
    uint32_t r = RTFunction(RT_SERVICE_RETRIEVAL, CmdInit, &b);
    if (out != nullptr) *out = b;
    return r;
}

void CloseBuilt() {
    ParmStruct b{};
    RTFunction(RT_SERVICE_RETRIEVAL, CmdExit, &b);
}

// 2 byte orders, 2 compression choices, 3 versions and 2 collation places make 24 builds. Each is
// opened, checked against the builder's report and closed before the next.
TEST(BuiltDatabase, EveryStorageVariantOpens) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big})
        for (bool lzw : {false, true})
            for (int version : {1, 2, 3})
                for (auto place : {build::CollationPlace::Ini, build::CollationPlace::Header}) {
                    const std::string what = std::string(order == ByteOrder::Big ? "big" : "little") +
                                             (lzw ? " lzw" : "") + " v" + std::to_string(version) +
                                             (place == build::CollationPlace::Header ? " header" : " ini");
                    auto db = test::MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU", "PY=PY"},
                                                  [&](build::BuildDesc &d) {
                                                      d.order = order;
                                                      d.lzw = lzw;
                                                      d.recordVersion = version;
                                                      d.collationPlace = place;
                                                      d.summaries = true;
                                                      // The document code follows the version: 1 for
                                                      // version 1, 2 for version 2 and 0 for version 3,
                                                      // and the open must report the same value.
                                                      d.docCode = version == 2 ? 2 : version == 1 ? 1 : 0;
                                                  });
                    ASSERT_TRUE(db->ok()) << what << ": " << db->error;
                    test::ScopedChdir here(db->dir);
                    ParmStruct b;
                    ASSERT_EQ(OpenBuilt(db->name, &b), 0u) << what << " code " << b.us[0];
                    EXPECT_EQ(lpGData->byteOrder, order == ByteOrder::Big ? 1 : 0) << what;
                    EXPECT_EQ(lpGData->compression, lzw ? 1 : 0) << what;
                    EXPECT_EQ(lpGData->dbVersion, version) << what;
                    EXPECT_EQ(lpGData->docCount, 4u) << what;
                    EXPECT_EQ(lpGData->docCode, version == 2 ? 2 : version == 1 ? 1 : 0) << what;
                    EXPECT_EQ(lzw, lpGData->lzwTab != nullptr) << what;
                    ASSERT_EQ(lpGData->prefixCount, 3) << what;
                    for (int i = 0; i < 3; ++i) {
                        const PrefixDef &p = lpGData->prefixes[i];
                        EXPECT_STREQ(p.rec.name, p.name) << what;
                        const auto &rep = db->report.members[0].prefixes[size_t(i)];
                        // The key count at a prefix's last level must equal the number of keys the
                        // builder reported for that prefix.
                        EXPECT_EQ(p.rec.lineCount[p.rec.levels - 1], rep.keys) << what << " " << p.name;
                        EXPECT_NE(p.summaryPos, 0u) << what;
                    }
                    // "a" and "A" collate apart under the built-in table only.
                    if (place == build::CollationPlace::Header) {
                        // With the collation table in the header, "alpha" and "ALPHA" compare
                        // equal.
                        EXPECT_EQ(CstmCmp(CmpTab, "alpha", "ALPHA"), 0) << what;
                    }
                    CloseBuilt();
                }
}

TEST(BuiltDatabase, PoolMembersAndSortFiles) {
    auto db = test::MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU"}, [](build::BuildDesc &d) {
        d.order = ByteOrder::Big;
        d.sorts = {build::SortSpec{"PY", "Jahr", true}};
        // Pool member t2 comes after t, so its first reference is 4, after t's four documents.
        // Opening "t" afterwards gives a first reference of 0.
        d.pool = {build::PoolMember{"t2", {}, "TI: Eta\nAU: White\nPY: 2020\n\nTI: Theta\nAU: Black\nPY: 1950\n"}};
        d.selectEntry = "{TI}";
    });
    ASSERT_TRUE(db->ok()) << db->error;
    test::ScopedChdir here(db->dir);
    ParmStruct b;
    ASSERT_EQ(OpenBuilt("t2", &b), 0u) << b.us[0];
    EXPECT_EQ(lpGData->dbIndex, 1);
    EXPECT_EQ(lpGData->poolCount, 2u);
    EXPECT_EQ(lpGData->docCount, 2u);
    EXPECT_EQ(lpGData->firstRef, 4u);
    EXPECT_EQ(lpGData->hasSelect, 1u);
    ASSERT_EQ(OpenBuilt("t", &b), 0u) << b.us[0];
    EXPECT_EQ(lpGData->firstRef, 0u);
    ParmStruct s{};
    s.ul[0] = 1;
    // Sort 1 is chosen through CmdSetSortNr before the sort stream is read.
    ASSERT_EQ(RTFunction(RT_SERVICE_RETRIEVAL, CmdSetSortNr, &s), 0u);
    EXPECT_EQ(s.ul[2], 1u);
    ASSERT_NE(lpGData->sortStream, nullptr);
    // The sort list starts after the name area and holds document numbers + 1.
    uint8_t entry[3];
    size_t got = 0;
    ASSERT_EQ(ReadFileAt(lpGData->sortStream, lpGData->sortListStart, entry, 3, &got), 1);
    ASSERT_EQ(got, 3u);
    // The sort entries are 3-byte big-endian numbers. The first is 3: the 1987 record is the third
    // record, document 2 counting from 0, stored as 2 + 1 = 3.
    EXPECT_EQ(Load24(entry, ByteOrder::Big), 3u);  // 1987 first
    CloseBuilt();
}

}  // namespace
}  // namespace rt
