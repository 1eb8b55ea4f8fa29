// The settings files of the sample (data/sample), as the demo runs them:
// the same kind of search with the German operator words, the defaults
// (server.ini), and with English ones (english.ini), whose words SHOW also
// uses to join the searches of its prefixes.
#include <gtest/gtest.h>

#include <string>

#include "build.h"
#include "server_db.h"

namespace {

using rt::test::ServerDb;
using rt::test::ServerRun;

TEST(SampleSettings, GermanAndEnglishOperatorWords) {
    rt::build::BuildDesc desc;
    std::string error;
    ASSERT_TRUE(rt::build::ReadBuildDesc(RT_SOURCE_DIR "/data/sample/packages.ini", &desc, &error)) << error;
    ServerDb server(rt::test::MakeFixtureDbFrom(desc));
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string german = RT_SOURCE_DIR "/data/sample/server.ini";
    const std::string english = RT_SOURCE_DIR "/data/sample/english.ini";
    struct {
        std::string line, out;
    } const cases[] = {
        {"SHOW -f " + german + " -s", "TX 10\nSE 6\nTotal 4\n"},
        // TX=editor OR vim finds three packages more than TX=editor.
        {"SHOW -f " + english + " -s", "TX 13\nSE 6\nTotal 4\n"},
        {"SHOW -f " + english + " -m -l",
         "TX=editor OR vim AND SE=editors\n4\n0\n2\n"
         "<!--DOC 0-->\nPackage:      ed\nVersion:      1.19-1\nSection:      editors\n\n"
         "<!--DOC 1-->\nPackage:      vim\nVersion:      2:9.0.1378-2+deb12u2\nSection:      editors\n\n"},
    };
    for (const auto &c : cases) {
        const ServerRun run = server.Run(c.line);
        EXPECT_EQ("OK\n" + c.out, run.out) << c.line;
        EXPECT_EQ(0, run.status) << c.line;
        EXPECT_EQ("", run.err) << c.line;
    }
    // The German words mean nothing under the English settings: UND is a
    // key, and the text after it is left over.
    const ServerRun german_word =
        server.Run("SHOW -s -v -f " + server.Settings({"qvdb=packages", "operators=OR,AND,NOT,TO,*,?",
                                                       "fields=TX", "TX=editor UND vim"}));
    EXPECT_EQ("OK\n\n-1\n-1\n-1\nCmdFindPfx: 39, P_WrongChar, Parser-Fehler\n", german_word.out);
    EXPECT_EQ(1, german_word.status);
}

}  // namespace
