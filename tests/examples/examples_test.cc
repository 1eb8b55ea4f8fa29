// The example programs of examples/, run as a user runs them: each is
// started in the folder of a database that the builder made from the
// sample records (data/sample) and its output and exit status are checked.
// The search and selection examples run on every record version, because
// versions 1 and 2 and version 3 take different show calls; the same
// documents must come out of each.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "build.h"
#include "support/fixture_db.h"
#include "support/server_process.h"

namespace rt {
namespace {

// The sample database in one record version, built once per version for
// the whole test program.
const test::FixtureDb &Sample(int version) {
    // One database per record version is kept for the whole program. It is built on first use and
    // served from here afterwards.
    static std::map<int, std::unique_ptr<test::FixtureDb>> built;
    auto &db = built[version];
    if (!db) {
        build::BuildDesc desc;
        std::string error;
        // The sample description is read from the source tree, and only its record version is
        // changed.
        EXPECT_TRUE(build::ReadBuildDesc(RT_SOURCE_DIR "/data/sample/packages.ini", &desc, &error)) << error;
        desc.recordVersion = version;
        db = test::MakeFixtureDbFrom(desc);
        // A failed build is reported here, but it stays in the map, so later calls return the same
        // failed database without rebuilding it.
        EXPECT_TRUE(db->ok()) << db->error;
    }
    return *db;
}

struct ExampleRun {
    std::string out, err;
    // The status stays -1 unless the run sets it.
    int status = -1;
};

// Runs examples/NAME with its arguments in `dir`.
ExampleRun Example(const std::string &name, const std::vector<std::string> &args, const std::string &dir) {
    test::ServerOptions options;
    // Programs come from the build's examples folder. TMP points at the database folder, so
    // temporary files the program makes stay there.
    options.program = RT_BIN_DIR "/examples/" + name;
    options.args = args;
    options.workDir = dir;
    options.env = {"TMP=" + dir};
    const test::ServerRun run = test::RunServer(std::nullopt, options);
    return {run.out, run.err, run.status};
}

std::string WithoutCarriageReturns(std::string s) {
    // The examples end lines with CRLF, and dropping '\r' lets expectations be written with '\n'
    // only.
    std::erase(s, '\r');
    return s;
}

size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    // The search resumes one byte after each hit, so overlapping occurrences are counted too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Examples, SearchShowPrintsTheSameDocumentsInEveryRecordVersion) {
    // libdpkg-perl has the longest document of the sample (3,085 bytes):
    // version 3 fetches it in two windows.
    const struct {
        std::string query;
        std::string count;
        std::string heading;
        size_t documents;
        std::string contains;
    } cases[] = {
        {"TX=editor UND SE=editors", "4", "search step 1: 4 hits\n", 4, "Package:      ed\n"},
        {"PK=libdpkg-perl", "3", "search step 1: 1 hits\n", 1, "Package:      libdpkg-perl\n"},
        {"PK=nothing-of-the-kind", "3", "search step 1: 0 hits\n", 0, ""},
    };
    // Each query runs on versions 1, 2 and 3 in that order. The version 2 output is kept so the
    // version 3 run can be compared with it.
    for (const auto &c : cases) {
        std::string version2;
        for (int version : {1, 2, 3}) {
            const std::string where = c.query + ", record version " + std::to_string(version);
            const ExampleRun run = Example("search_show", {"packages", c.query, c.count}, Sample(version).dir);
            ASSERT_EQ(run.status, 0) << where << "\n" << run.err;
            const std::string out = WithoutCarriageReturns(run.out);
            // rfind at position 0 checks that the output starts with the database line and the hit
            // heading.
            EXPECT_EQ(out.rfind("database packages, character set 1\n" + c.heading, 0), 0u) << where << "\n" << out;
            // Every printed document carries one "<!--DOC " marker, so this counts the documents
            // shown.
            EXPECT_EQ(Count(out, "<!--DOC "), c.documents) << where;
            EXPECT_NE(out.find(c.contains), std::string::npos) << where;
            // Version 2 and 3 records lay out alike; version 1 may keep a
            // value's last character beyond the line width.
            if (version == 2) version2 = out;
            if (version == 3) {
                // This relies on version 2 running before version 3 in the loop above.
                EXPECT_EQ(out, version2) << where;
            }
        }
    }
}

TEST(Examples, SearchShowReportsAFailedCall) {
    // The unclosed bracket makes CmdFind fail. The example exits with 1 and prints the call, its
    // number and its name.
    const ExampleRun run = Example("search_show", {"packages", "TX=(editor"}, Sample(3).dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("CmdFind: 40, P_CloseBrackExp"), std::string::npos) << run.err;
    // An unknown database name fails already in CmdInit.
    const ExampleRun none = Example("search_show", {"nodb", "TX=editor"}, Sample(3).dir);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("CmdInit: 62, INI_FileNotFound"), std::string::npos) << none.err;
}

TEST(Examples, FieldRecordsGivesTheValuesInEveryRecordVersion) {
    const std::string description =
        "F12  classic UNIX line editor / ed is a line-oriented text editor.  It is used to / create, display, "
        "modify and otherwise manipulate text / files. / . / red is a restricted ed: it can only edit files in "
        "the / current directory and cannot execute shell commands.\n";
    for (int version : {1, 2, 3}) {
        const std::string where = "record version " + std::to_string(version);
        // Fields 1, 6, 12 and 2 are asked for, and the output must list them in that order.
        ExampleRun run = Example("field_records", {"packages", "PK=ed", "1", "6", "12", "2"}, Sample(version).dir);
        ASSERT_EQ(run.status, 0) << where << "\n" << run.err;
        // The stream's length differs: version 1 values carry no carriage return.
        EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
                  "F1   ed\nF6   editors\n" + description + "F2   1.19-1\n")
            << where;
        // Without a field list the example prints every field of document 62.
        run = Example("field_records", {"packages", "PK=ed"}, Sample(version).dir);
        ASSERT_EQ(run.status, 0) << where << "\n" << run.err;
        EXPECT_EQ(run.out.rfind("document 62, ", 0), 0u) << where << "\n" << run.out;
        for (const char *line : {"\nF4   108\n", "\nF8   False\n", "\nF10  22.09.2026 04:38:02\n"})
            EXPECT_NE(run.out.find(line), std::string::npos) << where << ": values through the plug-ins\n" << run.out;
        EXPECT_NE(run.out.find("\n" + description), std::string::npos) << where;
    }
}

TEST(Examples, BrowseIndexListsTheLinesAroundAKey) {
    const std::string dir = Sample(3).dir;
    ExampleRun run = Example("browse_index", {"packages", "SE", "ed", "2", "3"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "SE=ed: line 5 of 33, not found, next key shown\n"
              "       3     80  devel\n"
              "       4     22  doc\n"
              ">      5      6  editors\n"
              ">      6      4  fonts\n"
              ">      7      2  gnome\n");
    // The lower-case prefix finds the same index, and counts of 0 and 1 show only the found line.
    run = Example("browse_index", {"packages", "se", "editors", "0", "1"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "se=editors: line 5 of 33, found\n>      5      6  editors\n");
    // A key after the last one gives position 33 of 33, and the one line before it is listed.
    run = Example("browse_index", {"packages", "SE", "zzz", "1"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "SE=zzz: line 33 of 33, after the last key\n      32     11  x11\n");
    run = Example("browse_index", {"packages", "SE", "admin", "3", "1"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "SE=admin: line 0 of 33, found\n>      0    100  admin\n");
}

TEST(Examples, SelectionMarksKeepsTheMarkedEntries) {
    // The example runs on version 1 and version 3, which take different show calls.
    for (int version : {1, 3}) {
        const ExampleRun run = Example("selection_marks", {"packages", "SE=editors"}, Sample(version).dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string out = WithoutCarriageReturns(run.out);
        EXPECT_EQ(out.rfind("6 entries, 0 marked\n"
                            "    0  ed 1.19-1 (editors, optional)\n",
                            0),
                  0u)
            << out;
        EXPECT_NE(out.find("6 entries, 3 marked\n"
                           "*   0  ed 1.19-1 (editors, optional)\n"
                           "    1  universal-ctags 5.9.20210829.0-1 (editors, optional)\n"
                           "*   2  vim 2:9.0.1378-2+deb12u2 (editors, optional)\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("3 entries, 3 marked\n"
                           "*   0  ed 1.19-1 (editors, optional)\n"
                           "*   1  vim 2:9.0.1378-2+deb12u2 (editors, optional)\n"
                           "*   2  vim-runtime 2:9.0.1378-2+deb12u2 (editors, optional)\n"
                           "entry 0 is document 62:\n"
                           "Package:      ed\n"),
                  std::string::npos)
            << "record version " << version << "\n" << out;
    }
    // A search with no hits still exits with 0.
    const ExampleRun none = Example("selection_marks", {"packages", "SE=nothing"}, Sample(3).dir);
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "no hits\n");
}

TEST(Examples, DatabaseInfoDescribesTheFiles) {
    const ExampleRun run = Example("database_info", {"packages"}, Sample(3).dir);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *line : {"12 fields\n", "  F12  Description  Description:\n", "11 prefixes\n",
                             "  P3   SE   Section                          inverse 0, filled\n",
                             "3 sort files\n  S1 by package name\n", "character set ANSI\n",
                             "field text F4 INTEGER\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    // A name without a document file makes the example exit with 1.
    const ExampleRun none = Example("database_info", {"nodb"}, Sample(3).dir);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("names no document file"), std::string::npos) << none.err;
}

TEST(Examples, RemoteSearchGivesWhatTheLocalSearchGives) {
    const std::string query = "TX=editor UND SE=editors";
    for (int version : {1, 3}) {
        const std::string dir = Sample(version).dir;
        test::TempFolder terminal;
        // The remote run starts retrieval-host on the database folder and works from an empty
        // temporary folder of its own.
        const ExampleRun remote =
            Example("remote_search", {RT_BIN_DIR "/retrieval-host", dir, "packages", query, "4"}, terminal.path());
        ASSERT_EQ(remote.status, 0) << remote.err;
        const ExampleRun local = Example("search_show", {"packages", query, "4"}, dir);
        ASSERT_EQ(local.status, 0) << local.err;
        // The local output's first line, the database line, is dropped; the remote output must
        // equal the rest.
        const std::string localOut = local.out.substr(local.out.find('\n') + 1);
        EXPECT_EQ(remote.out, localOut) << "record version " << version;
    }
    test::TempFolder terminal;
    // An unknown database on the host side gives the same CmdInit error as a local run.
    const ExampleRun none =
        Example("remote_search", {RT_BIN_DIR "/retrieval-host", Sample(3).dir, "nodb", query}, terminal.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("CmdInit: 62, INI_FileNotFound"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace rt
