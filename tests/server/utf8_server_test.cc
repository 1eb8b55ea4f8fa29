// UTF-8 callers of retrieval-server (settings key charset=utf-8) on
// databases built with the accent-folding collation, one in Windows-1252 and
// one in code page 850: searches typed in UTF-8 find the folded spellings,
// answers leave in UTF-8 (escaped with -t), a character the database's set
// lacks is refused with a reply naming it, and without the key the answer is
// the code page's bytes as before.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build.h"
#include "server_db.h"

namespace {

using rt::test::MakeFixtureDb;
using rt::test::ServerDb;
using rt::test::ServerRun;

const char *const kRecords =
    "TI: Caf\xC3\xA9 de Flore\n\n"
    "TI: Stra\xC3\x9F" "e der Einheit\n\n"
    "TI: \xC3\x89" "conomie politique\n\n"
    "TI: Cafe <b>&\"Bar\"</b>\n\n"
    "TI: Epices et \xC3\xA6sthetics\n\n";

class Utf8Server : public ::testing::TestWithParam<rt::build::CharSet> {
protected:
    void SetUp() override {
        const rt::build::CharSet set = GetParam();
        server_ = std::make_unique<ServerDb>(MakeFixtureDb(kRecords, {"TI=TI:words"}, [set](rt::build::BuildDesc &d) {
            d.charSet = set;
            d.collation = rt::build::CollationKind::Fold;
        }));
        ASSERT_TRUE(server_->ok()) << server_->error();
    }
    ServerRun Show(const std::string &query, const std::string &options = " -c -1") const {
        const std::string settings = server_->Settings({"qvdb=t", "charset=utf-8", "fields=TI", "TI=" + query,
                                                        "operators=OR,AND,NOT,TO,*,?"});
        return server_->Run("SHOW -f " + settings + options);
    }
    std::unique_ptr<ServerDb> server_;
};

std::string Doc(int position, const std::string &title) {
    return "<!--DOC " + std::to_string(position) + "-->\nTI: " + title + "\n\n";
}

TEST_P(Utf8Server, FoldedSearchesAnswerInUtf8) {
    struct Case {
        std::string query, out;
    } const cases[] = {
        {"cafe", "TI=cafe\n2\n0\n-1\n" + Doc(0, "Caf\xC3\xA9 de Flore") + Doc(1, "Cafe <b>&\"Bar\"</b>")},
        {"CAF\xC3\x89", "TI=CAF\xC3\x89\n2\n0\n-1\n" + Doc(0, "Caf\xC3\xA9 de Flore") + Doc(1, "Cafe <b>&\"Bar\"</b>")},
        {"strasse", "TI=strasse\n1\n0\n-1\n" + Doc(0, "Stra\xC3\x9F" "e der Einheit")},
        {"stra\xC3\x9F" "e", "TI=stra\xC3\x9F" "e\n1\n0\n-1\n" + Doc(0, "Stra\xC3\x9F" "e der Einheit")},
        {"economie", "TI=economie\n1\n0\n-1\n" + Doc(0, "\xC3\x89" "conomie politique")},
        {"aesthetics", "TI=aesthetics\n1\n0\n-1\n" + Doc(0, "Epices et \xC3\xA6sthetics")},
        {"\xC3\xA9pices", "TI=\xC3\xA9pices\n1\n0\n-1\n" + Doc(0, "Epices et \xC3\xA6sthetics")},
    };
    for (const Case &c : cases) {
        const ServerRun run = Show(c.query);
        EXPECT_EQ("OK\n" + c.out, run.out) << c.query;
        EXPECT_EQ(0, run.status) << c.query;
    }
}

TEST_P(Utf8Server, HtmlTransformationEscapesMarkupOnly) {
    const ServerRun run = Show("cafe", " -c -1 -t");
    EXPECT_EQ("OK\nTI=cafe\n2\n0\n-1\n<!--DOC 0-->\nTI: Caf\xC3\xA9 de Flore\n\n"
              "<!--DOC 1-->\nTI: Cafe &lt;b&gt;&amp;&quot;Bar&quot;&lt;/b&gt;\n\n",
              run.out);
}

TEST_P(Utf8Server, RefusesCharactersTheSetLacks) {
    const bool ansi = GetParam() == rt::build::CharSet::Ansi;
    const std::string set = ansi ? "Windows-1252" : "code page 850";
    struct Case {
        std::string query, refusal;
    } const cases[] = {
        {"\xF0\x9F\x98\x80", "the character \"\xF0\x9F\x98\x80\" (U+1F600) is not in the database's character set (" +
                                 set + ")"},
        {ansi ? "\xE2\x94\x8C" : "\xE2\x82\xAC", ansi ? "the character \"\xE2\x94\x8C\" (U+250C) is not in the "
                                                        "database's character set (Windows-1252)"
                                                      : "the character \"\xE2\x82\xAC\" (U+20AC) is not in the "
                                                        "database's character set (code page 850)"},
        {"caf\xC3", "the text is not valid UTF-8 (byte 4)"},
    };
    for (const Case &c : cases) {
        const ServerRun run = Show(c.query);
        EXPECT_EQ("OK\n\n-1\n-1\n-1\nUTF-8: " + c.refusal + "\n", run.out) << c.query;
        EXPECT_EQ(1, run.status) << c.query;
        EXPECT_TRUE(rt::test::FolderEntries(server_->tmp()).empty());
    }
}

TEST_P(Utf8Server, IndexBrowsingInUtf8) {
    // The accented E sorts with the E's; cafe and café share one line.
    const std::string settings = server_->Settings({"qvdb=t", "charset=utf-8", "qvidx=TI"});
    const ServerRun disp = server_->Run("DISP -f " + settings + " -c 8");
    EXPECT_EQ("OK\nTI=*\n13\n0\n8\n<!--IDX 0-->\n1 \xC3\xA6sthetics\n<!--IDX 1-->\n1 b\n<!--IDX 2-->\n1 Bar\n"
              "<!--IDX 3-->\n2 Cafe\n<!--IDX 4-->\n1 de\n<!--IDX 5-->\n1 der\n<!--IDX 6-->\n1 \xC3\x89" "conomie\n"
              "<!--IDX 7-->\n1 Einheit\n",
              disp.out);
    const std::string jump = server_->Settings({"qvdb=t", "charset=utf-8", "jumpkey=TI=\xC3\xA9" "conomie"});
    const ServerRun absx = server_->Run("ABSX -f " + jump);
    EXPECT_EQ("OK\nt\nTI=\xC3\xA9" "conomie\n6\n", absx.out);
}

TEST_P(Utf8Server, WithoutTheKeyTheCodePageStays) {
    const std::string settings = server_->Settings({"qvdb=t", "fields=TI", "TI=strasse"});
    const ServerRun run = server_->Run("SHOW -f " + settings);
    const bool ansi = GetParam() == rt::build::CharSet::Ansi;
    // The caller's set is ANSI: an OEM database's sharp s comes back as 0xDF too.
    EXPECT_EQ(std::string("OK\nTI=strasse\n1\n0\n1\n<!--DOC 0-->\nTI: Stra\xDF" "e der Einheit\n\n"), run.out)
        << ansi;
    const std::string bad = server_->Settings({"qvdb=t", "charset=latin9", "fields=TI", "TI=x"});
    const ServerRun refused = server_->Run("SHOW -f " + bad);
    EXPECT_EQ("OK\n", refused.out);
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("charset=latin9"));
}

// A combined search over two prefixes joined by a non-ASCII AND word: the
// word the library hands back is in the database's set and must reach the
// parser as it is, and the heading shows it in UTF-8.
TEST_P(Utf8Server, NonAsciiAndWordJoinsPrefixes) {
    const rt::build::CharSet set = GetParam();
    ServerDb server(MakeFixtureDb("TI: Rose\nAU: \xC3\x87" "elik, Aylin\n\nTI: Rose\nAU: Other\n\n",
                                  {"TI=TI:words", "AU=AU:words"}, [set](rt::build::BuildDesc &d) {
                                      d.charSet = set;
                                      d.collation = rt::build::CollationKind::Fold;
                                  }));
    ASSERT_TRUE(server.ok()) << server.error();
    for (const std::string andWord : {"\xC3\x9CND", "UND"}) {
        const std::string settings =
            server.Settings({"qvdb=t", "charset=utf-8", "fields=TI AU", "TI=ROSE", "AU=\xC3\x87" "ELIK",
                             "operators=ODER," + andWord + ",NICHT,BIS,*,?"});
        const ServerRun run = server.Run("SHOW -f " + settings + " -v");
        EXPECT_EQ("OK\nTI=ROSE " + andWord + " AU=\xC3\x87" "ELIK\n1\n0\n1\n<!--DOC 0-->\nTI: Rose\nAU: \xC3\x87" "elik, "
                  "Aylin\n\n",
                  run.out)
            << andWord;
        EXPECT_EQ(0, run.status) << andWord;
    }
}

// A UTF-8 database: with the key, texts cross unchanged both ways, emoji
// and all, and index browsing shows a spelling as written; without it
// the server is an ANSI caller and gets accent-free stand-ins.
TEST(Utf8DatabaseServer, TextsCrossUnchanged) {
    ServerDb server(MakeFixtureDb("TI: B\xC4\x81my\xC4\x81n \xF0\x9F\x87\xA6\xF0\x9F\x87\xAB\n\nTI: Bamyan\n", {"TI=TI:words"},
                                  [](rt::build::BuildDesc &d) { d.charSet = rt::build::CharSet::Utf8; }));
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string find =
        server.Settings({"qvdb=t", "charset=utf-8", "fields=TI", "TI=B\xC4\x80MYAN", "operators=OR,AND,NOT,TO,*,?"});
    EXPECT_EQ("OK\nTI=B\xC4\x80MYAN\n2\n0\n-1\n<!--DOC 0-->\nTI: B\xC4\x81my\xC4\x81n \xF0\x9F\x87\xA6\xF0\x9F\x87\xAB\n\n"
              "<!--DOC 1-->\nTI: Bamyan\n\n",
              server.Run("SHOW -f " + find + " -c -1").out);
    const std::string disp = server.Settings({"qvdb=t", "charset=utf-8", "qvidx=TI"});
    EXPECT_EQ("OK\nTI=*\n1\n0\n2\n<!--IDX 0-->\n2 Bamyan\n", server.Run("DISP -f " + disp + " -c 2").out);
    const std::string ansi = server.Settings({"qvdb=t", "fields=TI", "TI=bamyan"});
    EXPECT_EQ("OK\nTI=bamyan\n2\n0\n1\n<!--DOC 0-->\nTI: Bamyan ??\n\n", server.Run("SHOW -f " + ansi).out);
}

INSTANTIATE_TEST_SUITE_P(BothSets, Utf8Server,
                         ::testing::Values(rt::build::CharSet::Ansi, rt::build::CharSet::Oem),
                         [](const auto &info) { return info.param == rt::build::CharSet::Ansi ? "Ansi" : "Oem"; });

}  // namespace
