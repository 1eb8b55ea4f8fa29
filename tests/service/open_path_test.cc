// Tests of RTOpenPath: a database opened by its folder or INI file from any
// working directory, the retrieve.ini beside it taking the place of the
// working directory's, and the failures that leave no database open.
#include "retrieval/open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "retrieval/retrieval.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using test::FixtureDb;
using test::MakeFixtureDb;
using test::ScopedChdir;
using test::TempFolder;

constexpr const char *kRecords = "TI: alpha beta\n\nTI: beta gamma\n\nTI: gamma delta\n";

uint32_t OpenPath(const std::string &path, ParmStruct *out = nullptr) {
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(path.c_str());
    b.us[0] = 1;
    const uint32_t r = RTOpenPath(&b);
    if (out != nullptr) *out = b;
    return r;
}

// Hits of a query on the open database, or -1 when the search fails
// (also when no database is open).
long Hits(const char *query) {
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(query);
    if (RTFunction(RT_SERVICE_RETRIEVAL, CmdFind, &b) != RT_NoError) return -1;
    return long(b.ul[1]);
}

void Close() {
    ParmStruct b{};
    RTFunction(RT_SERVICE_RETRIEVAL, CmdExit, &b);
}

void WriteText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

class OpenPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = MakeFixtureDb(kRecords, {"TI=TI:words"});
        ASSERT_TRUE(db_->ok()) << db_->error;
    }
    void TearDown() override { Close(); }
    std::unique_ptr<FixtureDb> db_;
};

// Folder or INI file, absolute or relative, from a working directory that
// knows nothing of the database.
TEST_F(OpenPathTest, OpensByFolderOrIniFileFromAnyDirectory) {
    const std::filesystem::path dir = db_->dir;
    const std::string parent = dir.parent_path().string(), base = dir.filename().string();
    struct Case {
        std::string cwd, path;
    } cases[] = {
        {"/", db_->dir},
        {"/", db_->dir + "/"},
        {"/", db_->iniPath},
        {parent, base},
        {parent, base + "/t.ini"},
        {db_->dir, "."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cwd + " : " + c.path);
        ScopedChdir here(c.cwd);
        ParmStruct b;
        ASSERT_EQ(OpenPath(c.path, &b), uint32_t(RT_NoError)) << b.us[0];
        EXPECT_EQ(b.us[0], 0);
        EXPECT_EQ(b.us[1], 1);  // the builder's databases are ANSI
        EXPECT_EQ(Hits("gamma"), 2);
        Close();
        EXPECT_EQ(Hits("gamma"), -1);
    }
}

// The operator words come from the retrieve.ini beside the database, not
// from the working directory's; after CmdExit the working directory's
// counts again for an open by name.
TEST_F(OpenPathTest, OptionsFileIsTheDatabasesOwnWhileOpen) {
    std::ofstream(db_->Path("retrieve.ini"), std::ios::app) << "[LOGICAL]\nORSTR=OR\nANDSTR=AND\n";
    TempFolder elsewhere;
    elsewhere.Write("retrieve.ini", "[LOGICAL]\nORSTR=ODER\nANDSTR=UND\n[PATH]\nt=" + db_->iniPath + "\n");
    ScopedChdir here(elsewhere.path());

    ASSERT_EQ(OpenPath(db_->dir), uint32_t(RT_NoError));
    EXPECT_EQ(Hits("alpha OR delta"), 2);
    EXPECT_EQ(Hits("beta AND gamma"), 1);
    Close();

    ParmStruct b{};
    b.ptr[0] = const_cast<char *>("t");
    b.us[0] = 1;
    ASSERT_EQ(RTFunction(RT_SERVICE_RETRIEVAL, CmdInit, &b), uint32_t(RT_NoError)) << b.us[0];
    EXPECT_EQ(Hits("alpha ODER delta"), 2);
}

// Relative file names of the INI file are taken from its folder, so a
// database that names its files relative to itself opens from anywhere.
TEST_F(OpenPathTest, RelativeFileNamesAreTakenFromTheIniFilesFolder) {
    std::string ini = db_->Bytes("t.ini");
    const std::string prefix = db_->dir + "/";
    for (size_t at; (at = ini.find(prefix)) != std::string::npos;) ini.erase(at, prefix.size());
    ASSERT_EQ(ini.find(db_->dir), std::string::npos);
    WriteText(db_->iniPath, ini);

    ScopedChdir here("/");
    ASSERT_EQ(OpenPath(db_->dir), uint32_t(RT_NoError));
    EXPECT_EQ(Hits("gamma"), 2);
    EXPECT_EQ(std::string(RTOpenIniFile()), db_->iniPath);
    Close();
    EXPECT_EQ(RTOpenIniFile(), nullptr);
}

// A folder names its database by the INI file called like the folder, else
// by its only INI file.
TEST_F(OpenPathTest, FolderWithSeveralIniFiles) {
    WriteText(db_->Path("other.ini"), "[MISC]\n");
    EXPECT_EQ(OpenPath(db_->dir), uint32_t(ReturnError));

    TempFolder parent;
    const std::string named = parent.path() + "/t";
    std::filesystem::create_directory(named);
    std::filesystem::copy_file(db_->iniPath, named + "/t.ini");
    WriteText(named + "/other.ini", "[MISC]\n");
    ASSERT_EQ(OpenPath(named), uint32_t(RT_NoError));
    EXPECT_EQ(Hits("beta"), 2);
}

// Every failure answers a code and leaves no database open, also when one
// was open before.
TEST_F(OpenPathTest, FailuresLeaveNothingOpen) {
    TempFolder empty;
    empty.Write("notes.txt", "no database here");
    const std::string longPath(5000, 'x');
    struct Case {
        std::string path;
        uint16_t code;
    } cases[] = {
        {db_->dir + "/missing", INI_FileNotFound},
        {empty.path(), INI_FileNotFound},
        {empty.File("notes.txt"), 0},  // taken as an INI file: a faulty one (any code)
        {"", INI_FileNotFound},
        {longPath, RT_IllPara},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        ASSERT_EQ(OpenPath(db_->dir), uint32_t(RT_NoError));
        ParmStruct b;
        EXPECT_EQ(OpenPath(c.path, &b), uint32_t(ReturnError));
        EXPECT_NE(b.us[0], 0);
        if (c.code != 0) {
            EXPECT_EQ(b.us[0], c.code);
        }
        EXPECT_EQ(Hits("beta"), -1);
    }
    ParmStruct b{};
    EXPECT_EQ(RTOpenPath(&b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_IllPara);
    EXPECT_EQ(RTOpenPath(nullptr), uint32_t(IllFunc));
}

}  // namespace
}  // namespace rt
