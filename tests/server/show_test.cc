// End-to-end tests of the SHOW sub-command: the real server searches a
// database built from inline records, as a gateway starts it, and every
// byte of its answer and its exit status are checked. Also: a document
// larger than the usual output buffer, and many servers at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "server_db.h"

namespace {

using rt::test::FolderEntries;
using rt::test::MakeFixtureDb;
using rt::test::ServerDb;
using rt::test::ServerRun;

// TI is indexed by words, AU whole. "haus" is in documents 0, 1, 2 and 4,
// "meier" in 0, 1 and 2: TI=haus AND AU=meier has the hits 0, 1, 2.
const char *const kRecords =
    "TI: Haus am See\nAU: Meier\nNO: a<b & c\n\n"
    "TI: Das alte Haus\nAU: Meier\n\n"
    "TI: Haus und Hof\nAU: Meier\n\n"
    "TI: Garten\nAU: Schulz\n\n"
    "TI: Haus\nAU: Schulz\n\n";

const std::string kDoc0 = "<!--DOC 0-->\nTI: Haus am See\nAU: Meier\nNO: a<b & c\n\n";
const std::string kDoc1 = "<!--DOC 1-->\nTI: Das alte Haus\nAU: Meier\n\n";
const std::string kDoc2 = "<!--DOC 2-->\nTI: Haus und Hof\nAU: Meier\n\n";
const std::string kHeading = "TI=haus UND AU=meier\n3\n";

std::unique_ptr<rt::test::FixtureDb> BuildShowDb() {
    // Record version 2: the form CmdShow formats.
    return MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU"},
                         [](rt::build::BuildDesc &d) { d.recordVersion = 2; });
}

class ShowCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new ServerDb(BuildShowDb()); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->error(); }

    static ServerDb *server_;
};
ServerDb *ShowCommand::server_ = nullptr;

const std::vector<std::string> kBase = {"qvdb=t", "fields=TI AU", "TI=haus", "AU=meier"};

std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string> &more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

struct AnswerCase {
    const char *what;
    std::vector<std::string> settings;  // lines of section "all"
    std::string before;                 // options before "-f <settings>"
    std::string after;                  // options after it
    std::string out;                    // everything after "OK\n"
    int status;
};

const std::string kInitFailed = "\n-1\n-1\n-1\nCmdInit: 62, INI_FileNotFound, INI-Datei nicht gefunden\n";

TEST_F(ShowCommand, Answers) {
    const AnswerCase cases[] = {
        {"one document by default", kBase, "", "", kHeading + "0\n1\n" + kDoc0, 0},
        {"-c -1: all hits", kBase, "", " -c -1", kHeading + "0\n-1\n" + kDoc0 + kDoc1 + kDoc2, 0},
        {"start and count", kBase, "", " -n 1 -c 5", kHeading + "1\n5\n" + kDoc1 + kDoc2, 0},
        {"start beyond the hits: the heading only", kBase, "", " -n 5 -c 2", kHeading + "5\n2\n", 0},
        {"start at the total", kBase, "", " -n 3 -c -1", kHeading + "3\n-1\n", 0},
        {"count 0", kBase, "", " -c 0", kHeading + "0\n0\n", 0},
        {"-m reads multi", With(kBase, {"multi=2"}), "", " -m", kHeading + "0\n2\n" + kDoc0 + kDoc1, 0},
        {"-m without multi", kBase, "", " -m", kHeading + "0\n1\n" + kDoc0, 0},
        {"-c wins over -m, given after it", With(kBase, {"multi=3"}), "", " -m -c 2",
         kHeading + "0\n2\n" + kDoc0 + kDoc1, 0},
        {"-c wins over -m, given before it", With(kBase, {"multi=3"}), "", " -c 1 -m",
         kHeading + "0\n1\n" + kDoc0, 0},
        {"statistics", kBase, "", " -s", "TI 4\nAU 3\nTotal 3\n", 0},
        {"statistics ignore the page options", kBase, "", " -s -c -1 -n 1 -t", "TI 4\nAU 3\nTotal 3\n", 0},
        {"-p: a field list", kBase, "", " -p 2", kHeading + "0\n1\n<!--DOC 0-->\nAU: Meier\n\n", 0},
        {"-p with an empty piece: fields 2 and 1, then 0 (no header line)", kBase, "", " -p 2,,1",
         kHeading + "0\n1\n<!--DOC 0-->\nAU: Meier\nTI: Haus am See\n\n", 0},
        {"-l reads selfld", With(kBase, {"selfld=3,1"}), "", " -l",
         kHeading + "0\n1\n<!--DOC 0-->\nNO: a<b & c\nTI: Haus am See\n\n", 0},
        {"-l before -f: the default 1", kBase, "-l ", "",
         kHeading + "0\n1\n<!--DOC 0-->\nTI: Haus am See\n\n", 0},
        {"-l then -p: the later counts", With(kBase, {"selfld=1"}), "", " -l -p 2",
         kHeading + "0\n1\n<!--DOC 0-->\nAU: Meier\n\n", 0},
        {"-p then -l: the later counts", With(kBase, {"selfld=1"}), "", " -p 2 -l",
         kHeading + "0\n1\n<!--DOC 0-->\nTI: Haus am See\n\n", 0},
        {"HTML transformation", kBase, "", " -t",
         kHeading + "0\n1\n<!--DOC 0-->\nTI: Haus am See\nAU: Meier\nNO: a&lt;b &amp; c\n\n", 0},
        {"OEM caller", kBase, "", " -o", kHeading + "0\n1\n" + kDoc0, 0},
        {"prefixes separated by a plus sign",
         {"qvdb=t", "fields=TI+AU", "TI=haus", "AU=meier"},
         "",
         "",
         kHeading + "0\n1\n" + kDoc0,
         0},
        {"a prefix without a value is left out",
         {"qvdb=t", "fields=TI XX AU YY", "TI=haus", "AU=meier", "YY="},
         "",
         "",
         kHeading + "0\n1\n" + kDoc0,
         0},
        {"one prefix",
         {"qvdb=t", "fields=AU", "AU=schulz"},
         "",
         " -c -1",
         "AU=schulz\n2\n0\n-1\n<!--DOC 0-->\nTI: Garten\nAU: Schulz\n\n<!--DOC 1-->\nTI: Haus\nAU: "
         "Schulz\n\n",
         0},
        {"a database that cannot be opened",
         {"qvdb=nosuch", "fields=TI", "TI=haus"},
         "",
         "",
         "\n0\n0\n0\n",
         1},
        {"a database that cannot be opened, verbose",
         {"qvdb=nosuch", "fields=TI", "TI=haus"},
         "",
         " -v",
         kInitFailed,
         1},
        {"an unknown prefix fails before any heading",
         {"qvdb=t", "fields=ZZ", "ZZ=x"},
         "",
         " -v",
         "\n-1\n-1\n-1\nCmdFindPfx: 48, P_NoLegalPfx, Kein zulaessiger Praefix\n",
         1},
        {"an unknown prefix after a good one: the heading so far",
         {"qvdb=t", "fields=TI ZZ", "TI=haus", "ZZ=x"},
         "",
         "",
         "TI=haus\n0\n0\n0\n",
         1},
        {"no prefix with a value: the empty search fails",
         {"qvdb=t", "fields=TI", "TI="},
         "",
         "",
         "\n0\n0\n0\n",
         1},
    };
    for (const AnswerCase &c : cases) {
        const std::string settings = server_->Settings(c.settings);
        const ServerRun run = server_->Run("SHOW " + c.before + "-f " + settings + c.after);
        EXPECT_EQ("OK\n" + c.out, run.out) << c.what;
        EXPECT_EQ(c.status, run.status) << c.what;
        EXPECT_EQ("", run.err) << c.what;
        EXPECT_EQ(std::vector<std::string>{}, FolderEntries(server_->tmp())) << c.what;
    }
}

TEST_F(ShowCommand, OperatorWordsAndTheHeading) {
    struct Case {
        const char *operators;
        const char *heading;
    } cases[] = {
        {"OR,AND,NOT,-,*,?", "TI=haus AND AU=meier"},
        {"OR,AND,NOT,-,*,?,EXTRA,MORE", "TI=haus AND AU=meier"},
        {"ODER,UND,NICHT,BIS,*,?", "TI=haus UND AU=meier"},
        // The word the library uses joins the steps: blanks stripped, an
        // empty word ends the list and the AND word keeps its value.
        {"OR, AND ,NOT,-,*,?", "TI=haus AND AU=meier"},
        {"ODER,,NICHT,-,*,?", "TI=haus UND AU=meier"},
        {"OR,   ,NOT,-,*,?", "TI=haus AND AU=meier"},
        {"OR,SEHRLANGESWORTXYZ,NOT,-,*,?", "TI=haus SEHRLANGESWORT AU=meier"},
    };
    for (const Case &c : cases) {
        const std::string settings =
            server_->Settings(With(kBase, {std::string("operators=") + c.operators}));
        const ServerRun run = server_->Run("SHOW -f " + settings + " -c 0");
        EXPECT_EQ("OK\n" + std::string(c.heading) + "\n3\n0\n0\n", run.out) << c.operators;
        EXPECT_EQ(0, run.status) << c.operators;
    }
}

TEST_F(ShowCommand, DebugModeTracesSearchesAndCalls) {
    const std::string settings = server_->Settings(kBase);
    const ServerRun run = server_->Run("SHOW -d -f " + settings);
    EXPECT_EQ(0, run.status);
    size_t at = 0;
    for (const char *piece : {"CmdInit:\nPTR\t\tUSHORT\t\tULONG\n", "returns 0\n", "CmdSetLogicalStr:\n",
                              "returns 0\n", "search-string: 'haus'\n", "CmdFindPfx:\n", "returns 0\n",
                              "search-string: 'meier'\n", "CmdFindPfx:\n", "big_search: 's1 UND s2'\n",
                              "CmdFind:\n", "returns 0\n", "TI=haus UND AU=meier\n3\n0\n1\n", "CmdShow:\n",
                              "returns 0\n", "<!--DOC 0-->\n", "CmdExit:\n", "returns 0\n"}) {
        const size_t found = run.out.find(piece, at);
        ASSERT_NE(std::string::npos, found) << piece << "\n" << run.out;
        at = found + 1;
    }
}

const char *const kShowUsage =
    "Usage: SHOW [option] ...\n"
    "       option can be\n"
    "         -f inifile : inifile to read settings from\n"
    "         -n num     : number of document to start output\n"
    "         -m         : multi-doc output (inifile: multi=nn)\n"
    "         -c num     : number of docs to show if -m is set\n"
    "                      overrides inifile entry\n"
    "                      num < 0 means all documents!\n"
    "         -l         : use field-list (inifile: selfld=nn,nn,...)\n"
    "         -t         : do html-code transformation\n"
    "         -o         : use OEM-charset\n"
    "         -d         : debugging output\n"
    "         -V         : show version-information\n"
    "         -v         : verbose errorcodes\n"
    "         -s         : stats only (-n -m -c -l -t are ignored\n";

TEST_F(ShowCommand, CommandWordAndOptions) {
    const std::string settings = server_->Settings(kBase);
    struct Case {
        const char *what;
        std::string line;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"a longer command word runs SHOW", "SHOWX -f " + settings + " -s", "OK\nTI 4\nAU 3\nTotal 3\n", "",
         0},
        {"lower case is no command", "show -f " + settings, "OK\nUnknown Command\n", "", 0},
        {"unknown option", "SHOW -f " + settings + " -x", "OK\n",
         "SHOW: unknown option '?'\n" + std::string(kShowUsage), 1},
        {"option without its value", "SHOW -f " + settings + " -n", "OK\n",
         "SHOW: unknown option '?'\n" + std::string(kShowUsage), 1},
        {"no -f", "SHOW -s", "OK\n", kShowUsage, 1},
        {"options stop at the first word that is none", "SHOW extra -f " + settings, "OK\n", kShowUsage, 1},
        {"a start past what a position holds is refused, never wrapped", "SHOW -f " + settings + " -n 4294967296",
         "OK\n", "SHOW: -n 4294967296: not a whole number from 0 to 4294967295\n" + std::string(kShowUsage), 1},
        {"a negative start is refused", "SHOW -f " + settings + " -n -5", "OK\n",
         "SHOW: -n -5: not a whole number from 0 to 4294967295\n" + std::string(kShowUsage), 1},
        {"a count with trailing letters is refused", "SHOW -f " + settings + " -c 3x", "OK\n",
         "SHOW: -c 3x: not a whole number from -2147483648 to 4294967295\n" + std::string(kShowUsage), 1},
        {"a count without digits is refused", "SHOW -c= -f " + settings, "OK\n",
         "SHOW: -c =: not a whole number from -2147483648 to 4294967295\n" + std::string(kShowUsage), 1},
        {"the longer command word is the name in the texts", "SHOWALL -q", "OK\n",
         "SHOWALL: unknown option '?'\nUsage: SHOWALL [option] ...\n" +
             std::string(kShowUsage).substr(std::string(kShowUsage).find('\n') + 1),
         1},
    };
    for (const Case &c : cases) {
        const ServerRun run = server_->Run(c.line);
        EXPECT_EQ(c.out, run.out) << c.what;
        EXPECT_EQ(c.err, run.err) << c.what;
        EXPECT_EQ(c.status, run.status) << c.what;
    }

    const ServerRun version = server_->Run("SHOW -V -f " + settings + " -s");
    EXPECT_EQ("OK\nTI 4\nAU 3\nTotal 3\n", version.out);
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(0u, version.err.rfind("SHOW: ", 0)) << version.err;
    EXPECT_NE(std::string::npos, version.err.find("revision"));
}

// A document that cannot be read in the middle of a page: the documents
// before it are written, then the error reply follows, and the database is
// still closed (no temporary file stays).
TEST(ShowDamagedDocument, ErrorReplyFollowsTheDocumentsBefore) {
    ServerDb server(BuildShowDb());
    ASSERT_TRUE(server.ok()) << server.error();
    // Cut the document file where document 2 begins (its reference record
    // starts with its position, 4 bytes in little-endian order).
    const std::string refs = server.db().Bytes("t.ref");
    ASSERT_GE(refs.size(), 24u);
    uint32_t at = 0;
    for (int i = 3; i >= 0; --i) at = at * 256 + static_cast<unsigned char>(refs[16 + i]);
    ASSERT_EQ(0, truncate(server.db().DocFile().c_str(), at));

    const std::string settings = server.Settings(kBase);
    const ServerRun run = server.Run("SHOW -f " + settings + " -c -1 -v");
    const std::string before =
        "OK\n" + kHeading + "0\n-1\n" + kDoc0 + kDoc1 + "TI=haus UND AU=meier\n-1\n-1\n-1\nCmdShow: ";
    EXPECT_EQ(before, run.out.substr(0, before.size()));
    EXPECT_EQ('\n', run.out.back());
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(std::vector<std::string>{}, FolderEntries(server.tmp()));
}

// The caller's character set (-o: OEM) and the HTML transformation (-t)
// together: the ANSI letter u-umlaut (0xFC) reaches an OEM caller as 0x81,
// which -t writes as a numeric reference.
TEST(ShowCharacterSets, OemCallerAndEntityText) {
    ServerDb server(MakeFixtureDb("TI: Haus\nAU: M\xc3\xbcller\n\n", {"TI=TI:words", "AU=AU"},
                                  [](rt::build::BuildDesc &d) { d.recordVersion = 2; }));
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string settings = server.Settings({"qvdb=t", "fields=TI", "TI=haus", "qvidx=AU"});
    const struct {
        const char *options;
        std::string doc;    // the AU line of SHOW's document
        std::string entry;  // DISP's entry line
    } cases[] = {
        {"", "AU: M\xfcller", "1 M\xfcller"},
        {" -t", "AU: M&uuml;ller", "1 M&uuml;ller"},
        {" -o", "AU: M\x81ller", "1 M\x81ller"},
        {" -o -t", "AU: M&#129;ller", "1 M&#129;ller"},
    };
    for (const auto &c : cases) {
        const ServerRun show = server.Run("SHOW -f " + settings + c.options);
        EXPECT_EQ("OK\nTI=haus\n1\n0\n1\n<!--DOC 0-->\nTI: Haus\n" + c.doc + "\n\n", show.out) << c.options;
        const ServerRun disp = server.Run("DISP -f " + settings + c.options);
        EXPECT_EQ("OK\nAU=*\n1\n0\n1\n<!--IDX 0-->\n" + c.entry + "\n", disp.out) << c.options;
    }
}

// Records of version 3 are not formatted by CmdShow; SHOW shows them in
// their windowed form, with the same framing.
TEST(ShowVersion3, DocumentsAreShownThroughTheWindowedForm) {
    ServerDb server(MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU"}, [](rt::build::BuildDesc &d) {
        d.recordVersion = 3;
        d.lzw = true;
    }));
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string settings = server.Settings(kBase);
    const ServerRun run = server.Run("SHOW -f " + settings + " -n 1 -c -1 -p 2,1");
    EXPECT_EQ("OK\n" + kHeading +
                  "1\n-1\n<!--DOC 1-->\nAU: Meier\nTI: Das alte Haus\n\n"
                  "<!--DOC 2-->\nAU: Meier\nTI: Haus und Hof\n\n",
              run.out);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(std::vector<std::string>{}, FolderEntries(server.tmp()));

    const ServerRun traced = server.Run("SHOW -d -f " + settings);
    EXPECT_NE(std::string::npos, traced.out.find("CmdShow:\n"));
    EXPECT_NE(std::string::npos, traced.out.find("CmdShowFormatted:\n"));
    EXPECT_NE(std::string::npos,
              traced.out.find("<!--DOC 0-->\nTI: Haus am See\nAU: Meier\nNO: a<b & c\n\n"));
}

// A document whose formatted text is about 2 MB: every letter of its long
// value stands on a line of its own after a margin of 100 blanks. It is
// written whole, not cut and not written past a buffer of 1 MB.
TEST(ShowLargeDocument, IsWrittenWhole) {
    const std::string letters(20000, 'x');
    ServerDb server(MakeFixtureDb("ID: big\nTX: " + letters + "\n\nID: small\nTX: y\n\n", {"ID=ID"},
                                  [](rt::build::BuildDesc &d) {
                                      d.recordVersion = 2;
                                      d.fields[1].margin = 100;
                                      d.fields[1].lineWidth = 101;
                                  }));
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string settings = server.Settings({"qvdb=t", "fields=ID", "ID=big"});
    const ServerRun run = server.Run("SHOW -f " + settings);
    ASSERT_EQ(0, run.status) << run.out.substr(0, 400);
    const std::string head = "OK\nID=big\n1\n0\n1\n<!--DOC 0-->\nID: big\nTX: ";
    ASSERT_EQ(head, run.out.substr(0, head.size()));
    // The label is padded to the margin; each letter after the first
    // stands on a line of its own after 100 blanks.
    const std::string line = "\n" + std::string(100, ' ') + "x";
    std::string expected = head + std::string(96, ' ') + "x";
    for (size_t i = 1; i < letters.size(); ++i) expected += line;
    expected += "\n\n";
    EXPECT_GT(run.out.size(), size_t{2} * 1000 * 1000);
    EXPECT_EQ(expected.size(), run.out.size());
    EXPECT_TRUE(expected == run.out);
    EXPECT_EQ(std::vector<std::string>{}, FolderEntries(server.tmp()));
}

// Fifty servers started at once on the same database all give the full
// answer, and none leaves a temporary file behind.
TEST(ShowConcurrency, FiftyServersAtOnce) {
    ServerDb server(BuildShowDb());
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string settings = server.Settings(kBase);
    const std::string expected = "OK\n" + kHeading + "0\n-1\n" + kDoc0 + kDoc1 + kDoc2;
    std::vector<std::future<ServerRun>> runs;
    for (int i = 0; i < 50; ++i) {
        runs.push_back(
            std::async(std::launch::async, [&] { return server.Run("SHOW -f " + settings + " -c -1"); }));
    }
    int good = 0;
    for (auto &f : runs) {
        const ServerRun run = f.get();
        EXPECT_EQ(expected, run.out);
        EXPECT_EQ(0, run.status);
        good += (run.out == expected && run.status == 0);
    }
    EXPECT_EQ(50, good);
    EXPECT_EQ(std::vector<std::string>{}, FolderEntries(server.tmp()));
}

}  // namespace
