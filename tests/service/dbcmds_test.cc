// Tests of the dispatcher rows of opening, closing and settings, end to end
// through RTFunction on a hand-made database.
#include "service/dbcmds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "query/query_facts.h"
#include "service/charset.h"
#include "platform/profile.h"
#include "retrieval/retrieval.h"
#include "storage/gdata.h"
#include "support/handdb.h"

namespace rt {
namespace {

using handdb::ScopedDir;
using handdb::SimpleDb;
using handdb::WriteFile;

// Sends one operation to the retrieval service and returns the service result. The operation's
// function code comes back in b->us[0], which the tests read after each call.
uint32_t Call(uint16_t op, ParmStruct *b) { return RTFunction(RT_SERVICE_RETRIEVAL, op, b); }

// Each test gets a fresh folder holding the hand-made database "test" and a sort file, and has
// that database opened. Global state such as gDbCmd, the logical strings and the character tables
// outlives the fixture, so tests that change it restore it themselves.
class DbCmdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimpleDb db;
        // This names test.sor as sort 1, so CmdSetSortNr later accepts 1 and refuses 9.
        db.iniExtra = "SORT1=1,test.sor\n";
        handdb::WriteSimpleDb(db);
        // The length is passed explicitly because the bytes contain zeros; without it the string
        // would stop at the first zero byte.
        WriteFile("test.sor", std::string("\0\0\0\0\0\0\0\0\x01\0\0\0\0\0", 14));
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>("test");
        // 1 marks the caller as ANSI; EnableDbChars depends on this against the OEM database.
        b.us[0] = 1;
        ASSERT_EQ(Call(CmdInit, &b), 0u);
    }
    // CmdExit also runs after tests that already closed the database; InitWithoutName shows that
    // an exit with nothing open still returns 0.
    void TearDown() override {
        ParmStruct b{};
        Call(CmdExit, &b);
    }
    // This is constructed before SetUp runs, so the files are written into the new folder, and it
    // is removed only after TearDown has closed them.
    ScopedDir dir_;
};

// Without a name in ptr[0], CmdInit refuses with RT_IllPara and leaves gDbCmd closed. CmdExit on a
// closed database succeeds and clears us[0] from 77 to 0.
TEST(DbCmdsClosed, InitWithoutName) {
    ParmStruct b{};
    b.us[0] = 1;
    EXPECT_EQ(Call(CmdInit, &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_IllPara);
    EXPECT_FALSE(gDbCmd.open);
    ParmStruct e{};
    e.us[0] = 77;
    EXPECT_EQ(Call(CmdExit, &e), 0u);
    EXPECT_EQ(e.us[0], 0);
}

TEST(DbCmdsClosed, DebugAnswersTwoOffTheHost) {
    ParmStruct b{};
    b.us[0] = 5;
    b.ul[0] = 1;
    // The call is refused with IllFunc and us[0] keeps the caller's 5.
    EXPECT_EQ(Call(CmdDebug, &b), uint32_t(IllFunc));
    EXPECT_EQ(b.us[0], 5);
}

// CmdVersion answers only while a database is open. After CmdExit, gDbCmd.open is false and the
// name is emptied, so the same call gives IllFunc.
TEST_F(DbCmdsTest, OpenStateAndName) {
    EXPECT_TRUE(gDbCmd.open);
    EXPECT_STREQ(gDbCmd.RTDBName, "test");
    ParmStruct b{};
    EXPECT_EQ(Call(CmdVersion, &b), 0u);
    EXPECT_EQ(Call(CmdExit, &b), 0u);
    EXPECT_FALSE(gDbCmd.open);
    EXPECT_STREQ(gDbCmd.RTDBName, "");
    EXPECT_EQ(Call(CmdVersion, &b), uint32_t(IllFunc));
}

TEST_F(DbCmdsTest, TwinsOpenLikeInit) {
    // Each variant is sent over the database that SetUp already opened, with us[0] set to 0, and
    // must still succeed.
    for (uint16_t op : {CmdXInit, CmdInitPSW, CmdXInitPSW}) {
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>("test");
        b.us[0] = 0;
        EXPECT_EQ(Call(op, &b), 0u) << op;
        EXPECT_TRUE(gDbCmd.open) << op;
    }
}

TEST_F(DbCmdsTest, LogicalStringsFromRetrieveIniDefaults) {
    char buf[128];
    // The 'x' fill shows any byte the call did not write.
    memset(buf, 'x', sizeof buf);
    ParmStruct b{};
    b.ptr[0] = buf;
    ASSERT_EQ(Call(CmdGetLogicalStr, &b), 0u);
    EXPECT_EQ(b.ul[0], 24u);
    // The 24 bytes are six zero-terminated words (5+4+6+4+2+2 = 23) plus one extra zero that ends
    // the list. ul[0] reports that count.
    EXPECT_EQ(std::string(buf, 24), std::string("ODER\0UND\0NICHT\0BIS\0*\0?\0\0", 24));
}

TEST_F(DbCmdsTest, SetLogicalStrings) {
    // The list ends at the double zero, so only the first two words are replaced; NOT and TO keep
    // their values.
    const char texts[] = "OR\0AND\0\0";
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(texts);
    ASSERT_EQ(Call(CmdSetLogicalStr, &b), 0u);
    EXPECT_STREQ(OrStr, "OR");
    EXPECT_STREQ(AndStr, "AND");
    EXPECT_STREQ(NotStr, "NICHT");
    EXPECT_STREQ(ToStr, "BIS");
    const char longText[] = "ABCDEFGHIJKLMNOPQRST\0";
    b.ptr[0] = const_cast<char *>(longText);
    ASSERT_EQ(Call(CmdSetLogicalStr, &b), 0u);
    // The 20-letter word is cut to 14 characters.
    EXPECT_STREQ(OrStr, "ABCDEFGHIJKLMN");
    // Empty words get their defaults when read.
    NotStr[0] = ' ';
    NotStr[1] = 0;
    char buf[128];
    b.ptr[0] = buf;
    ASSERT_EQ(Call(CmdGetLogicalStr, &b), 0u);
    // Offset 19 is the 15 bytes of the cut OR word and its zero, plus the 4 bytes of "AND\0". The
    // blank NotStr reads back as "NOT".
    EXPECT_STREQ(buf + 15 + 4, "NOT");
}

// Only 0 and 1 are accepted; 2 gives RT_IllegalSortNr. us[1] returns the setting in force before
// the call: 1 at first (ANSI caller, OEM database), 1 after setting 1, and 0 after setting 0.
TEST_F(DbCmdsTest, EnableDbChars) {
    ParmStruct b{};
    b.us[0] = 2;
    EXPECT_EQ(Call(CmdEnableDBChars, &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_IllegalSortNr);
    b.us[0] = 1;
    ASSERT_EQ(Call(CmdEnableDBChars, &b), 0u);
    EXPECT_EQ(b.us[1], 1);  // caller ANSI, database OEM
    b.us[0] = 0;
    ASSERT_EQ(Call(CmdEnableDBChars, &b), 0u);
    EXPECT_EQ(b.us[1], 1);
    b.us[0] = 0;
    ASSERT_EQ(Call(CmdEnableDBChars, &b), 0u);
    EXPECT_EQ(b.us[1], 0);
}

// A refused number leaves ul[1] and ul[2] as the caller passed them. An accepted one returns the
// previous number (0) in ul[1] and the new one (1) in ul[2].
TEST_F(DbCmdsTest, SortNumbers) {
    ParmStruct b{};
    b.ul[0] = 9;
    b.ul[1] = b.ul[2] = 77;
    EXPECT_EQ(Call(CmdSetSortNr, &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_IllegalSortNr);
    EXPECT_EQ(b.ul[1], 77u);
    EXPECT_EQ(b.ul[2], 77u);
    b.ul[0] = 1;
    ASSERT_EQ(Call(CmdSetSortNr, &b), 0u);
    EXPECT_EQ(b.ul[1], 0u);
    EXPECT_EQ(b.ul[2], 1u);
    // Kept over the release and retake of the file handles.
    ASSERT_EQ(Call(CmdCloseDBFiles, &b), 0u);
    // CmdCloseDBFiles releases the streams but keeps the database open, so CmdOpenDBFiles can
    // retake them with the chosen sort number unchanged.
    EXPECT_EQ(lpGData->slots[0].stream, nullptr);
    ASSERT_EQ(Call(CmdOpenDBFiles, &b), 0u);
    EXPECT_NE(lpGData->slots[0].stream, nullptr);
    EXPECT_EQ(lpGData->sortNr, 1u);
}

// test.acc is moved away only after the handles are closed. A failed retake can be retried once
// the file is back.
TEST_F(DbCmdsTest, OpenDbFilesReportsAMissingFile) {
    ParmStruct b{};
    ASSERT_EQ(Call(CmdCloseDBFiles, &b), 0u);
    std::filesystem::rename("test.acc", "test.acc.away");
    EXPECT_EQ(Call(CmdOpenDBFiles, &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_FileNotFound);
    std::filesystem::rename("test.acc.away", "test.acc");
    EXPECT_EQ(Call(CmdOpenDBFiles, &b), 0u);
}

// ul[1] gives the previous operator and ul[2] the one now in force. The unknown value 7 leaves 0
// in force, and CmdGetAnsiOEMChars-style reading through CmdGetAutoOperator overwrites the 99 with
// that 0.
TEST_F(DbCmdsTest, AutoOperator) {
    ParmStruct b{};
    b.ul[0] = 2;
    ASSERT_EQ(Call(CmdSetAutoOperator, &b), 0u);
    EXPECT_EQ(b.ul[1], 0u);
    EXPECT_EQ(b.ul[2], 2u);
    b.ul[0] = 7;
    ASSERT_EQ(Call(CmdSetAutoOperator, &b), 0u);
    EXPECT_EQ(b.ul[1], 2u);
    EXPECT_EQ(b.ul[2], 0u);
    b.ul[0] = 99;
    ASSERT_EQ(Call(CmdGetAutoOperator, &b), 0u);
    EXPECT_EQ(b.ul[0], 0u);
}

// Each call raises the counter and stores it in the database INI under MISC/NextDocNr. The number
// comes back in ul[0] and, when ptr[0] is set, as twelve zero-padded digits. A null ptr[0] still
// counts up.
TEST_F(DbCmdsTest, NextDocumentNumber) {
    char buf[16];
    memset(buf, 'x', sizeof buf);
    ParmStruct b{};
    b.ptr[0] = buf;
    ASSERT_EQ(Call(CmdGetNextDocNR, &b), 0u);
    EXPECT_EQ(b.ul[0], 1u);
    EXPECT_STREQ(buf, "000000000001");
    char value[32];
    GetPrivateProfileString("MISC", "NextDocNr", "", value, sizeof value, "test.ini");
    EXPECT_STREQ(value, "1");
    b.ptr[0] = nullptr;
    ASSERT_EQ(Call(CmdGetNextDocNR, &b), 0u);
    EXPECT_EQ(b.ul[0], 2u);
}

// CmdGetPPSDB reads section ptr[0], key ptr[1] of the database INI into ptr[3], limited to us[1]
// bytes. CmdWritePPSDB writes ptr[2], and a null value is refused.
TEST_F(DbCmdsTest, DatabaseProfileStrings) {
    char out[64];
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>("MISC");
    b.ptr[1] = const_cast<char *>("DBNAME");
    b.ptr[3] = out;
    b.us[1] = sizeof out;
    ASSERT_EQ(Call(CmdGetPPSDB, &b), 0u);
    EXPECT_STREQ(out, "Test");
    ParmStruct w{};
    w.ptr[0] = const_cast<char *>("MISC");
    w.ptr[1] = const_cast<char *>("DBSET");
    w.ptr[2] = const_cast<char *>("Sammlung");
    ASSERT_EQ(Call(CmdWritePPSDB, &w), 0u);
    b.ptr[1] = const_cast<char *>("DBSET");
    ASSERT_EQ(Call(CmdGetPPSDB, &b), 0u);
    EXPECT_STREQ(out, "Sammlung");
    w.ptr[2] = nullptr;
    EXPECT_EQ(Call(CmdWritePPSDB, &w), uint32_t(ReturnError));
    EXPECT_EQ(w.us[0], RT_IllPara);
}

// The answer layout for a path of n characters is: the path and a zero, the length at n+1, the
// year at n+5, the month at n+7, the attribute at n+17 and a zero at n+21, which is n+22 bytes in
// all. memcpy reads the unaligned fields in host byte order. One byte fewer gives RT_BufShort.
TEST_F(DbCmdsTest, FileInformation) {
    WriteFile("info.txt", "12345");
    const std::string path = dir_.path() + "/info.txt";
    std::string buf(path.size() + 22, 'x');
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>("info.txt");
    b.ptr[1] = buf.data();
    b.ul[1] = uint32_t(buf.size());
    ASSERT_EQ(Call(CmdGetFileInfo, &b), 0u);
    EXPECT_EQ(b.ul[1], path.size() + 22);
    EXPECT_EQ(std::string(buf.c_str()), path);
    uint32_t len;
    memcpy(&len, buf.data() + path.size() + 1, 4);
    EXPECT_EQ(len, 5u);
    uint16_t year, month;
    memcpy(&year, buf.data() + path.size() + 5, 2);
    memcpy(&month, buf.data() + path.size() + 7, 2);
    EXPECT_GE(year, 2020);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    uint32_t attribute;
    memcpy(&attribute, buf.data() + path.size() + 17, 4);
    EXPECT_EQ(attribute, 0x20u);
    EXPECT_EQ(buf[path.size() + 21], 0);
    b.ul[1] = uint32_t(path.size() + 21);
    EXPECT_EQ(Call(CmdGetFileInfo, &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_BufShort);
    b.ptr[0] = const_cast<char *>("nothere.txt");
    b.ul[1] = 1000;
    EXPECT_EQ(Call(CmdGetFileInfo, &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_FileNotFound);
}

// Both 256-byte tables are copied out and their sizes returned in ul[0] and ul[1].
TEST_F(DbCmdsTest, AnsiOemTables) {
    uint8_t toOem[256], toAnsi[256];
    ParmStruct b{};
    b.ptr[0] = toOem;
    b.ptr[1] = toAnsi;
    ASSERT_EQ(Call(CmdGetAnsiOEMChars, &b), 0u);
    EXPECT_EQ(b.ul[0], 256u);
    EXPECT_EQ(b.ul[1], 256u);
    EXPECT_EQ(toOem[int('A')], 'A');
    EXPECT_EQ(toAnsi[0], 0);
    // Set and read back.
    uint8_t saveOem[256], saveAnsi[256];
    memcpy(saveOem, toOem, 256);
    memcpy(saveAnsi, toAnsi, 256);
    uint8_t newOem[256], newAnsi[256];
    for (int i = 0; i < 256; ++i) {
        newOem[i] = uint8_t(255 - i);
        newAnsi[i] = uint8_t(i ^ 1);
    }
    b.ptr[0] = newOem;
    b.ptr[1] = newAnsi;
    ASSERT_EQ(Call(CmdSetAnsiOEMChars, &b), 0u);
    b.ptr[0] = toOem;
    b.ptr[1] = toAnsi;
    ASSERT_EQ(Call(CmdGetAnsiOEMChars, &b), 0u);
    EXPECT_EQ(toOem[1], 254);
    EXPECT_EQ(toAnsi[2], 3);
    // Entry 0 stays 0 even though newOem[0] was 255.
    EXPECT_EQ(toOem[0], 0);
    // The saved tables are put back because gCharTables is global and other tests read it.
    b.ptr[0] = saveOem;
    b.ptr[1] = saveAnsi;
    ASSERT_EQ(Call(CmdSetAnsiOEMChars, &b), 0u);
    b.ptr[1] = nullptr;
    EXPECT_EQ(Call(CmdGetAnsiOEMChars, &b), uint32_t(ReturnError));
}

// The fixture database is closed and rewritten with a TABLES section before being reopened.
// At200=65,66 fills QVOemChar at 200 and 201, and Ot10 sets QVAnsiChar[10]. ResetCharTables undoes
// this for later tests.
TEST_F(DbCmdsTest, TablesOfTheIniFileChangeTheAnsiOemTables) {
    ParmStruct e{};
    Call(CmdExit, &e);
    SimpleDb db;
    db.iniExtra = "[TABLES]\nAt200=65,66\nOt10=90\n";
    handdb::WriteSimpleDb(db);
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>("test");
    b.us[0] = 1;
    ASSERT_EQ(Call(CmdInit, &b), 0u);
    EXPECT_EQ(gCharTables.QVOemChar[200], 65);
    EXPECT_EQ(gCharTables.QVOemChar[201], 66);
    EXPECT_EQ(gCharTables.QVAnsiChar[10], 90);
    ResetCharTables();
}

}  // namespace
}  // namespace rt
