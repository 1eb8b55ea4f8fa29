// End-to-end tests of the conversion plug-ins through retrieval-server: a
// database built with the date, number and truth-value plug-ins and the
// FormatSearch test plug-in is searched with typed keys (SHOW), its index is
// listed with converted keys (DISP) and positioned by a typed key (ABSX).
// The sample database of data/sample is built and searched by date.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build.h"
#include "retrieval/retrieval.h"
#include "server_db.h"

namespace {

using rt::test::MakeFixtureDb;
using rt::test::ServerDb;
using rt::test::ServerRun;

// Every plug-in lands next to the programs.
#define PLUGIN(name) RT_BIN_DIR "/lib" name ".so"

// Stored order of DA: doc 1 (1999), doc 2 (2010), doc 3, doc 0 (2023).
const char *const kRecords =
    "TI: Rose garden\nDA: 24.12.2023 10:30:15\nNR: 150\nOK: ja\nKW: alpha\n\n"
    "TI: Tulips\nDA: 01.02.1999 03:04:05\nNR: 12,5\nOK: nein\nKW: alpha2\n\n"
    "TI: Lilac\nDA: 15.06.2010 00:00:00\nNR: 1000\nOK: Wahr\nKW: beta\n\n"
    "TI: Daisy\nDA: 24.12.2023 08:00:00\nNR: -3\nOK: falsch\nKW: alpha-variant\n\n";

// The documents as SHOW writes them, each after its position in the hits.
const std::string kRose = "TI: Rose garden\nDA: 24.12.2023 10:30:15\nNR: 150\nOK: Wahr\nKW: alpha\n\n";
const std::string kTulips = "TI: Tulips\nDA: 01.02.1999 03:04:05\nNR: 12,5\nOK: Falsch\nKW: alpha2\n\n";
const std::string kDaisy = "TI: Daisy\nDA: 24.12.2023 08:00:00\nNR: -3\nOK: Falsch\nKW: alpha-variant\n\n";
std::string Doc(int position, const std::string &text) {
    return "<!--DOC " + std::to_string(position) + "-->\n" + text;
}

class ConvertServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new ServerDb(MakeFixtureDb(kRecords, {"TI=TI:words", "DA=DA", "NR=NR", "OK=OK", "KW=KW"},
                                             [](rt::build::BuildDesc &d) {
                                                 d.recordVersion = 2;
                                                 d.fields[1].plugin.path = PLUGIN("datum");
                                                 d.fields[2].plugin.path = PLUGIN("nummer");
                                                 d.fields[3].plugin.path = PLUGIN("bool");
                                                 d.prefixes[1].plugin.path = PLUGIN("datum");
                                                 d.prefixes[2].plugin.path = PLUGIN("nummer");
                                                 d.prefixes[3].plugin.path = PLUGIN("bool");
                                                 d.prefixes[4].plugin.path = PLUGIN("searchtest");
                                             }));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->error(); }

    static ServerDb *server_;
};
ServerDb *ConvertServer::server_ = nullptr;

struct Case {
    const char *what;
    std::string command;                // SHOW, DISP or ABSX
    std::vector<std::string> settings;  // lines of section "all"
    std::string options;                // after "-f <settings>"
    std::string out;                    // everything after "OK\n"
    int status;
};

TEST_F(ConvertServer, Answers) {
    const Case cases[] = {
        {"SHOW by a typed date",
         "SHOW",
         {"qvdb=t", "fields=DA", "DA=\"24.12.2023 10:30:15\""},
         "",
         "DA=\"24.12.2023 10:30:15\"\n1\n0\n1\n" + Doc(0, kRose),
         0},
        {"SHOW by a range of typed dates",
         "SHOW",
         {"qvdb=t", "fields=DA", "DA=\"24.12.2023 00:00:00\" - \"24.12.2023 23:59:59\""},
         " -c -1",
         "DA=\"24.12.2023 00:00:00\" - \"24.12.2023 23:59:59\"\n2\n0\n-1\n" + Doc(0, kRose) + Doc(1, kDaisy),
         0},
        {"SHOW by a range of numbers",
         "SHOW",
         {"qvdb=t", "fields=NR", "NR=10 - 200"},
         " -c -1",
         "NR=10 - 200\n2\n0\n-1\n" + Doc(0, kRose) + Doc(1, kTulips),
         0},
        {"SHOW with a truth value and a number",
         "SHOW",
         {"qvdb=t", "fields=OK NR", "OK=falsch", "NR=-5 - 5"},
         "",
         "OK=falsch UND NR=-5 - 5\n1\n0\n1\n" + Doc(0, kDaisy),
         0},
        {"SHOW with a term the FormatSearch plug-in expands",
         "SHOW",
         {"qvdb=t", "fields=KW", "KW=alpha"},
         " -c -1",
         "KW=alpha\n2\n0\n-1\n" + Doc(0, kRose) + Doc(1, kDaisy),
         0},
        {"SHOW with a key the plug-in refuses",
         "SHOW",
         {"qvdb=t", "fields=OK", "OK=vielleicht"},
         " -v",
         "\n-1\n-1\n-1\nCmdFindPfx: 116, RT_IndexInputConv, Fehler bei einer Index-Eingabe-Konvertierung\n",
         1},
        {"DISP lists converted date keys",
         "DISP",
         {"qvdb=t", "qvidx=DA"},
         " -c 4",
         "DA=*\n4\n0\n4\n<!--IDX 0-->\n1 01.02.1999 03:04:05\n<!--IDX 1-->\n1 15.06.2010 00:00:00\n"
         "<!--IDX 2-->\n1 24.12.2023 08:00:00\n<!--IDX 3-->\n1 24.12.2023 10:30:15\n",
         0},
        {"DISP lists converted numbers in numeric order",
         "DISP",
         {"qvdb=t", "qvidx=NR"},
         " -c 4",
         "NR=*\n4\n0\n4\n<!--IDX 0-->\n1 -3\n<!--IDX 1-->\n1 12,5\n<!--IDX 2-->\n1 150\n<!--IDX 3-->\n1 1000\n",
         0},
        {"ABSX positions by a typed date",
         "ABSX",
         {"qvdb=t", "jumpkey=DA=\"01.01.2000 00:00:00\""},
         "",
         "t\nDA=\"01.01.2000 00:00:00\"\n1\n",
         0},
        {"ABSX positions by a typed number",
         "ABSX",
         {"qvdb=t", "jumpkey=NR=13"},
         "",
         "t\nNR=13\n2\n",
         0},
    };
    for (const Case &c : cases) {
        const std::string settings = server_->Settings(c.settings);
        const ServerRun run = server_->Run(c.command + " -f " + settings + c.options);
        EXPECT_EQ("OK\n" + c.out, run.out) << c.what;
        EXPECT_EQ(c.status, run.status) << c.what;
        EXPECT_EQ("", run.err) << c.what;
    }
}

// The sample database converts sizes, the Essential flag and the
// installation times. The requests of the demo (data/sample/convert.ini):
// the packages installed on one day with at least 20,000 kB, shown with
// converted fields, and the index of installation times.
TEST(ConvertSample, DemoRequests) {
    rt::build::BuildDesc desc;
    std::string error;
    ASSERT_TRUE(rt::build::ReadBuildDesc(RT_SOURCE_DIR "/data/sample/packages.ini", &desc, &error)) << error;
    ServerDb server(rt::test::MakeFixtureDbFrom(desc));
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string settings = RT_SOURCE_DIR "/data/sample/convert.ini";
    struct {
        std::string line, out;
    } const cases[] = {
        // 313 packages of that day, 84 of at least 20,000 kB, 23 of both.
        {"SHOW -f " + settings + " -s", "DA 313\nSZ 84\nTotal 23\n"},
        {"SHOW -f " + settings + " -m -l",
         "DA=\"24.06.2025 00:00:00\" - \"24.06.2025 23:59:59\" UND SZ=20000 - 9999999\n23\n0\n3\n"
         "<!--DOC 0-->\nPackage:      adwaita-icon-theme\nSize (kB):    20899\nEssential:    False\n"
         "Installed:    24.06.2025 14:37:46\n\n"
         "<!--DOC 1-->\nPackage:      cpp-12\nSize (kB):    33848\nEssential:    False\n"
         "Installed:    24.06.2025 14:42:08\n\n"
         "<!--DOC 2-->\nPackage:      g++-12\nSize (kB):    36161\nEssential:    False\n"
         "Installed:    24.06.2025 14:42:12\n\n"},
        {"DISP -f " + settings + " -c 2",
         "DA=*\n143\n0\n2\n<!--IDX 0-->\n80 20.05.2025 00:00:00\n<!--IDX 1-->\n2 24.06.2025 14:36:25\n"},
    };
    for (const auto &c : cases) {
        const ServerRun run = server.Run(c.line);
        EXPECT_EQ("OK\n" + c.out, run.out) << c.line;
        EXPECT_EQ(0, run.status) << c.line;
        EXPECT_EQ("", run.err) << c.line;
    }
    // The truth values: 23 packages are essential.
    const ServerRun essential = server.Run("SHOW -s -f " + server.Settings({"qvdb=packages", "fields=ES", "ES=yes"}));
    EXPECT_EQ("OK\nES 23\nTotal 23\n", essential.out);
}

// A database whose INI file names a plug-in outside the plug-in folders is
// not opened: the library refuses the file without loading it, and the
// error reply names it.
TEST(ConvertServerRefusal, PluginOutsideThePluginFoldersIsRefused) {
    auto db = MakeFixtureDb("TI: a\nDA: 24.12.2023 10:30:15\n\n", {"TI=TI:words", "DA=DA"},
                            [](rt::build::BuildDesc &d) { d.prefixes[1].plugin.path = PLUGIN("datum"); });
    ASSERT_TRUE(db->ok()) << db->error;
    rt::test::TempFolder elsewhere;
    const std::string copy = elsewhere.path() + "/libdatum.so";
    std::filesystem::copy_file(PLUGIN("datum"), copy);
    std::string ini = db->Bytes(std::filesystem::path(db->iniPath).filename().string());
    const size_t at = ini.find(PLUGIN("datum"));
    ASSERT_NE(std::string::npos, at) << ini;
    ini.replace(at, std::strlen(PLUGIN("datum")), copy);
    std::ofstream(db->iniPath, std::ios::binary | std::ios::trunc) << ini;

    ServerDb server(std::move(db));
    const std::string settings = server.Settings({"qvdb=t", "fields=TI", "TI=a"});
    const ServerRun quiet = server.Run("SHOW -f " + settings);
    EXPECT_EQ("OK\n\n0\n0\n0\n", quiet.out);
    EXPECT_EQ(1, quiet.status);
    EXPECT_NE(std::string::npos, quiet.err.find(copy)) << quiet.err;
    const ServerRun verbose = server.Run("SHOW -v -f " + settings);
    // The verbose line is exactly the library's (gateways parse it); the
    // plug-in and the reason go to standard error.
    const std::string line = GetVerboseError(CmdInit, ReturnError, RT_LibNotLoaded, 1);
    EXPECT_EQ(0u, line.find("CmdInit: 111, RT_LibNotLoaded, ")) << line;
    EXPECT_EQ("OK\n\n-1\n-1\n-1\n" + line + "\n", verbose.out);
    EXPECT_EQ("plug-in " + copy + ": folder is not a plug-in folder\n", verbose.err);
    EXPECT_EQ(std::vector<std::string>{}, rt::test::FolderEntries(server.tmp()));
    // With standard error merged into the output (2>&1), the message stands
    // where it was written: after the empty heading line, before the rest.
    const ServerRun merged = server.Run("SHOW -v -f " + settings, {}, true);
    EXPECT_EQ(0u, merged.out.find("OK\n\nplug-in " + copy + ": folder is not a plug-in folder\n-1\n-1\n-1\nCmdInit: "))
        << merged.out;
}

}  // namespace
