// End-to-end tests of the index sub-commands DISP and ABSX: the real
// server runs against a database built from inline records, as a gateway
// starts it, and every byte of its answer and its exit status are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_db.h"

namespace {

using rt::test::FolderEntries;
using rt::test::MakeFixtureDb;
using rt::test::ServerDb;
using rt::test::ServerRun;

// Words of TI, sorted as the index has them (each in the form it was
// first met): alte, am, Das, Garten, Haus (5 documents), Hof, See, und. AU: Meier (3), Schulz (2),
// Smith & <Jones> (1).
const char *const kRecords =
    "TI: Haus am See\nAU: Meier\n\n"
    "TI: Das alte Haus\nAU: Meier\n\n"
    "TI: Haus und Hof\nAU: Meier\n\n"
    "TI: Garten\nAU: Schulz\n\n"
    "TI: Haus\nAU: Schulz\n\n"
    "TI: Haus\nAU: Smith & <Jones>\n\n";

// One server and database serve the whole suite and are built once; SetUp fails every test if the
// build failed, and TearDown checks that the server's temporary folder is empty after each test.
class IndexCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new ServerDb(MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU"}));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->error(); }
    void TearDown() override { EXPECT_EQ(std::vector<std::string>{}, FolderEntries(server_->tmp())); }

    static ServerDb *server_;
};
ServerDb *IndexCommands::server_ = nullptr;

// One DISP or ABSX case; status is the expected exit status, and standard error is expected to be
// empty.
struct AnswerCase {
    const char *what;
    std::vector<std::string> settings;  // lines of section "all"
    std::string options;                // after "DISP -f <settings>" or "ABSX -f <settings>"
    std::string out;                    // everything after "OK\n"
    int status;
};

// The verbose error line DISP writes when the start number lies at the end of the index.
const std::string kRangeErr = "CmdDisplay1: 32, RT_RangeErr, Der angegebene Bereich ist falsch\n";

// The DISP heading is four lines: the key, the number of entries, the start number and the count
// asked for, echoed as given even when fewer entries follow. Each entry is its marker followed by
// the document count and the raw key. For AU, -n 0 -c 5 gives 3, 0 and 5, then three entries. A
// start equal to the entry count writes a second heading of zeros (-1 with -v) and exits 1.
TEST_F(IndexCommands, DispAnswers) {
    const AnswerCase cases[] = {
        {"a page from the start of a prefix",
         {"qvdb=t", "qvidx=TI"},
         " -c 5",
         "TI=*\n8\n0\n5\n<!--IDX 0-->\n1 alte\n<!--IDX 1-->\n1 am\n<!--IDX 2-->\n1 Das\n"
         "<!--IDX 3-->\n1 Garten\n<!--IDX 4-->\n5 Haus\n",
         0},
        {"* is passed unchanged: the standard prefix",
         {"qvdb=t", "qvidx=*"},
         " -c 2",
         "*\n8\n0\n2\n<!--IDX 0-->\n1 alte\n<!--IDX 1-->\n1 am\n",
         0},
        {"no qvidx key means *", {"qvdb=t"}, "", "*\n8\n0\n1\n<!--IDX 0-->\n1 alte\n", 0},
        {"a start number inside the list",
         {"qvdb=t", "qvidx=TI"},
         " -n 4 -c 2",
         "TI=*\n8\n4\n2\n<!--IDX 4-->\n5 Haus\n<!--IDX 5-->\n1 Hof\n",
         0},
        {"more entries asked for than there are: the heading keeps the count",
         {"qvdb=t", "qvidx=AU"},
         " -n 0 -c 5",
         "AU=*\n3\n0\n5\n<!--IDX 0-->\n3 Meier\n<!--IDX 1-->\n2 Schulz\n<!--IDX 2-->\n1 Smith & <Jones>\n",
         0},
        {"the last entry",
         {"qvdb=t", "qvidx=AU"},
         " -n 2 -c 1",
         "AU=*\n3\n2\n1\n<!--IDX 2-->\n1 Smith & <Jones>\n",
         0},
        {"start at T: the count becomes 0 and the library refuses",
         {"qvdb=t", "qvidx=AU"},
         " -n 3 -c 1",
         "AU=*\n3\n3\n1\nAU=*\n0\n0\n0\n",
         1},
        {"start at T, verbose",
         {"qvdb=t", "qvidx=AU"},
         " -n 3 -c 1 -v",
         "AU=*\n3\n3\n1\nAU=*\n-1\n-1\n-1\n" + kRangeErr,
         1},
        {"HTML transformation of the texts only",
         {"qvdb=t", "qvidx=AU"},
         " -n 2 -t",
         "AU=*\n3\n2\n1\n<!--IDX 2-->\n1 Smith &amp; &lt;Jones&gt;\n",
         0},
        {"-m reads multi",
         {"qvdb=t", "qvidx=AU", "multi=2"},
         " -m",
         "AU=*\n3\n0\n2\n<!--IDX 0-->\n3 Meier\n<!--IDX 1-->\n2 Schulz\n",
         0},
        {"-m without multi lists one entry",
         {"qvdb=t", "qvidx=AU"},
         " -m",
         "AU=*\n3\n0\n1\n<!--IDX 0-->\n3 Meier\n",
         0},
        {"a later -c overrides -m",
         {"qvdb=t", "qvidx=AU", "multi=2"},
         " -m -c 1",
         "AU=*\n3\n0\n1\n<!--IDX 0-->\n3 Meier\n",
         0},
        {"a later -m overrides -c",
         {"qvdb=t", "qvidx=AU", "multi=2"},
         " -c 1 -m",
         "AU=*\n3\n0\n2\n<!--IDX 0-->\n3 Meier\n<!--IDX 1-->\n2 Schulz\n",
         0},
        {"OEM caller on an ASCII text",
         {"qvdb=t", "qvidx=AU"},
         " -o",
         "AU=*\n3\n0\n1\n<!--IDX 0-->\n3 Meier\n",
         0},
        {"a database that cannot be opened", {"qvdb=nosuch", "qvidx=AU"}, "", "\n0\n0\n0\n", 1},
        {"a database that cannot be opened, verbose",
         {"qvdb=nosuch", "qvidx=AU"},
         " -v",
         "\n-1\n-1\n-1\nCmdInit: 62, INI_FileNotFound, INI-Datei nicht gefunden\n",
         1},
        {"an unknown prefix fails in CmdDisplay0 after the open",
         {"qvdb=t", "qvidx=XX"},
         "",
         "XX=*\n0\n0\n0\n",
         1},
        {"a negative count lists every entry to the end of the index",
         {"qvdb=t", "qvidx=AU"},
         " -c -1",
         "AU=*\n3\n0\n-1\n<!--IDX 0-->\n3 Meier\n<!--IDX 1-->\n2 Schulz\n<!--IDX 2-->\n1 Smith & <Jones>\n",
         0},
        {"a negative count from a start number, under the right numbers",
         {"qvdb=t", "qvidx=AU"},
         " -n 1 -c -7",
         "AU=*\n3\n1\n-7\n<!--IDX 1-->\n2 Schulz\n<!--IDX 2-->\n1 Smith & <Jones>\n",
         0},
        {"a negative count from the last entry",
         {"qvdb=t", "qvidx=AU"},
         " -n 2 -c -1",
         "AU=*\n3\n2\n-1\n<!--IDX 2-->\n1 Smith & <Jones>\n",
         0},
    };
    // Each case runs the server anew with its own settings file; standard error must stay empty
    // and no temporary file may remain.
    for (const AnswerCase &c : cases) {
        const std::string settings = server_->Settings(c.settings);
        const ServerRun run = server_->Run("DISP -f " + settings + c.options);
        EXPECT_EQ("OK\n" + c.out, run.out) << c.what;
        EXPECT_EQ(c.status, run.status) << c.what;
        EXPECT_EQ("", run.err) << c.what;
        EXPECT_EQ(std::vector<std::string>{}, FolderEntries(server_->tmp())) << c.what;
    }
}

// With -d, each library call appears by name and with its result, in order: init, display0, the
// heading, display1, the entry, exit.
TEST_F(IndexCommands, DispTracesEveryCallInDebugMode) {
    const std::string settings = server_->Settings({"qvdb=t", "qvidx=AU"});
    const ServerRun run = server_->Run("DISP -d -f " + settings);
    EXPECT_EQ(0, run.status);
    size_t at = 0;
    for (const char *title : {"CmdInit:\nPTR\t\tUSHORT\t\tULONG\n", "returns 0\nPTR\t\tUSHORT\t\tULONG\n",
                              "CmdDisplay0:\n", "returns 0\n", "AU=*\n3\n0\n1\n", "CmdDisplay1:\n",
                              "returns 0\n", "<!--IDX 0-->\n3 Meier\n", "CmdExit:\n", "returns 0\n"}) {
        const size_t found = run.out.find(title, at);
        ASSERT_NE(std::string::npos, found) << title << "\n" << run.out;
        // Searching on from one byte past the last match makes the titles match in order; a title
        // may still start inside the text the previous one matched.
        at = found + 1;
    }
    // -d toggles: given twice, no trace.
    const ServerRun twice = server_->Run("DISP -d -d -f " + settings);
    EXPECT_EQ("OK\nAU=*\n3\n0\n1\n<!--IDX 0-->\n3 Meier\n", twice.out);
}

// The usage text DISP writes to standard error after a bad option, expected byte for byte.
const char *const kDispUsage =
    "Usage: DISP -f inifile [-n idx-no.] [-c nn] [-m] [-v]\n"
    "       shows indices according to settings in inifile\n"
    "       -c : explicitely call nn lines of output\n"
    "            (verbatim version of '-m')\n"
    "       -n : number of index to start output\n"
    "       -m : multi-line output (inifile: multi=nn)\n"
    "       -t : do html-code transformation\n"
    "       -v : show version-information\n"
    "       -o : use OEM-charset\n"
    "       -d : debugging output\n";

const char *const kAbsxUsage =
    "Usage: ABSX [option] ...\n"
    "       option can be\n"
    "         -f inifile : inifile to read settings from\n"
    "         -v         : show version-information\n"
    "         -d         : debugging output\n";

// If text has no newline, find gives npos and npos + 1 wraps to 0, so the whole text is returned.
// Used to swap in the DISPLAY usage line for the first one.
std::string AfterFirstLine(const std::string &text) {
    return text.substr(text.find('\n') + 1);
}

struct OptionCase {
    const char *what;
    std::string line;  // "{}" stands for the settings file
    std::string err;
};

// Only the first {} is replaced; a line without one, such as "DISP -c 3", comes back unchanged.
std::string WithSettings(const std::string &line, const std::string &settings) {
    std::string out = line;
    if (const size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, settings);
    return out;
}

// A bad option writes only "OK\n" to standard output and exits 1. Standard error gets a reason
// line and the usage text, or only the usage text when -f is missing. DISP reports every unknown
// letter as '?', while ABSX reports n, m and t by name and V as '?'. The command word, even
// DISPLAY, is echoed in both the message and the usage line.
TEST_F(IndexCommands, BadOptionsGiveTheUsageText) {
    const OptionCase cases[] = {
        {"DISP: unknown letter", "DISP -f {} -x", std::string("DISP: unknown option '?'\n") + kDispUsage},
        {"DISP: option without its value", "DISP -f {} -c",
         std::string("DISP: unknown option '?'\n") + kDispUsage},
        {"DISP: no -f", "DISP -c 3", kDispUsage},
        {"DISP: a negative start", "DISP -f {} -n -1",
         std::string("DISP: -n -1: not a whole number from 0 to 4294967295\n") + kDispUsage},
        {"DISP: a count that would wrap", "DISP -f {} -c 99999999999",
         std::string("DISP: -c 99999999999: not a whole number from -2147483648 to 4294967295\n") + kDispUsage},
        {"DISP: a longer command word keeps its name", "DISPLAY -q",
         std::string("DISPLAY: unknown option '?'\n") +
             "Usage: DISPLAY -f inifile [-n idx-no.] [-c nn] [-m] [-v]\n" + AfterFirstLine(kDispUsage)},
        {"ABSX: -n is in the option string but not handled", "ABSX -f {} -n 3",
         std::string("ABSX: unknown option 'n'\n") + kAbsxUsage},
        {"ABSX: -m likewise", "ABSX -m -f {}", std::string("ABSX: unknown option 'm'\n") + kAbsxUsage},
        {"ABSX: -t likewise", "ABSX -f {} -t", std::string("ABSX: unknown option 't'\n") + kAbsxUsage},
        {"ABSX: -V is not an ABSX option", "ABSX -f {} -V",
         std::string("ABSX: unknown option '?'\n") + kAbsxUsage},
        {"ABSX: no -f", "ABSX", kAbsxUsage},
    };
    // One settings file serves both commands: qvidx for DISP, jumpkey for ABSX.
    const std::string settings = server_->Settings({"qvdb=t", "qvidx=AU", "jumpkey=AU=Meier"});
    for (const OptionCase &c : cases) {
        const ServerRun run = server_->Run(WithSettings(c.line, settings));
        EXPECT_EQ("OK\n", run.out) << c.what;
        EXPECT_EQ(c.err, run.err) << c.what;
        EXPECT_EQ(1, run.status) << c.what;
    }
}

// The version option writes a line containing "revision" to standard error and leaves the answer
// on standard output unchanged; DISP gets -V here, ABSX gets -v.
TEST_F(IndexCommands, VersionOptionWritesARevisionLineAndGoesOn) {
    const std::string settings = server_->Settings({"qvdb=t", "qvidx=AU", "jumpkey=AU=Schulz"});
    const ServerRun disp = server_->Run("DISP -V -f " + settings);
    EXPECT_EQ("OK\nAU=*\n3\n0\n1\n<!--IDX 0-->\n3 Meier\n", disp.out);
    EXPECT_EQ(0, disp.status);
    // rfind from position 0 can match only at 0, so this checks that standard error starts with
    // "DISP: ".
    EXPECT_EQ(0u, disp.err.rfind("DISP: ", 0)) << disp.err;
    EXPECT_NE(std::string::npos, disp.err.find("revision"));

    const ServerRun absx = server_->Run("ABSX -v -f " + settings);
    EXPECT_EQ("OK\nt\nAU=Schulz\n1\n", absx.out);
    EXPECT_EQ(0, absx.status);
    EXPECT_NE(std::string::npos, absx.err.find("revision"));
}

// ABSX answers with three lines: the database, the jump key as given, and the key's position in
// its prefix's index. haus gives 4, since Haus is the fifth TI word after alte, am, Das and
// Garten; Schulz is the second AU key, so it gives 1. A database that cannot be opened still exits
// 0, with position 0.
TEST_F(IndexCommands, AbsxAnswers) {
    const AnswerCase cases[] = {
        {"a key of TI", {"qvdb=t", "jumpkey=TI=haus"}, "", "t\nTI=haus\n4\n", 0},
        {"the first key", {"qvdb=t", "jumpkey=TI=alte"}, "", "t\nTI=alte\n0\n", 0},
        {"a key of AU", {"qvdb=t", "jumpkey=AU=Schulz"}, "", "t\nAU=Schulz\n1\n", 0},
        {"a database that cannot be opened",
         {"qvdb=nosuch", "jumpkey=TI=haus"},
         "",
         "nosuch\nTI=haus\n0\n",
         0},
        {"no keys at all", {}, "", "\n\n0\n", 0},
    };
    // Same checks as in DispAnswers: exact output after "OK\n", status, empty standard error and
    // no temporary files left.
    for (const AnswerCase &c : cases) {
        const std::string settings = server_->Settings(c.settings);
        const ServerRun run = server_->Run("ABSX -f " + settings + c.options);
        EXPECT_EQ("OK\n" + c.out, run.out) << c.what;
        EXPECT_EQ(c.status, run.status) << c.what;
        EXPECT_EQ("", run.err) << c.what;
        EXPECT_EQ(std::vector<std::string>{}, FolderEntries(server_->tmp())) << c.what;
    }
}

}  // namespace
