// SHOW with the settings key syntax=plain: the real server, as a gateway
// runs it, searches each text of "fields" in the plain syntax with the
// prefix as its box, on an --auto database made from Debian package
// records (tests/data/plain/status.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build.h"
#include "server_db.h"

namespace {

using rt::test::ServerDb;
using rt::test::ServerRun;

class PlainSyntax : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rt::build::BuildDesc d;
        std::string error;
        EXPECT_TRUE(rt::build::DeriveBuildDesc({RT_SOURCE_DIR "/tests/data/plain/status.txt"}, "packages", &d, &error))
            << error;
        server_ = new ServerDb(rt::test::MakeFixtureDbFrom(d));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->error(); }

    static ServerRun Show(const std::vector<std::string> &lines, const std::string &options = "-s") {
        std::vector<std::string> all = {"qvdb=" + server_->db().name, "syntax=plain"};
        all.insert(all.end(), lines.begin(), lines.end());
        return server_->Run("SHOW -f " + server_->Settings(all) + " " + options);
    }

    static ServerDb *server_;
};
ServerDb *PlainSyntax::server_ = nullptr;

TEST_F(PlainSyntax, EachBoxIsSearchedAsTyped) {
    struct {
        std::vector<std::string> settings;
        std::string answer;
    } cases[] = {
        {{"fields=TX", "TX=editor vim"}, "TX 3\nTotal 3\n"},
        {{"fields=TX SE", "TX=editor -vim", "SE=editors"}, "TX 6\nSE 6\nTotal 1\n"},
        {{"fields=TX", "TX=editor AND SE=editors"}, "TX 4\nTotal 4\n"},
        {{"fields=PA", "PA=libc6-dev"}, "PA 1\nTotal 1\n"},
        {{"fields=VE", "VE=1.19-1"}, "VE 1\nTotal 1\n"},
        {{"fields=IN", "IN=<100"}, "IN 4\nTotal 4\n"},
        {{"fields=IN", "IN=>=900"}, "IN 17\nTotal 17\n"},
        // The server's operator words (German by default) count as well.
        {{"fields=TX", "TX=editor UND vim"}, "TX 3\nTotal 3\n"},
        {{"fields=TX", "charset=utf-8", "TX=\"text editor\""}, "TX 1\nTotal 1\n"},
    };
    for (const auto &c : cases) {
        const ServerRun run = Show(c.settings);
        EXPECT_EQ(run.out, "OK\n" + c.answer) << c.settings.back();
        EXPECT_EQ(run.status, 0) << c.settings.back();
    }
}

TEST_F(PlainSyntax, MistakesKeepTheReplyAndExplainOnStandardError) {
    const ServerRun run = Show({"fields=TX", "TX=title:editor"}, "-v -s");
    EXPECT_EQ(run.out, "OK\n\n-1\n-1\n-1\nCmdFindPfx: 39, P_WrongChar, Parser-Fehler\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("TX: no field `title`; fields: PA Package"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(column 1)"), std::string::npos) << run.err;
}

// An --auto database names its files relative to its folder: the folder
// can be moved and still opens, and the server searches it in the plain
// syntax with English words in the query language too.
TEST(AutoDatabase, OpensAfterItsFolderWasMoved) {
    rt::test::TempFolder dir;
    rt::build::BuildDesc d;
    std::string error;
    ASSERT_TRUE(rt::build::DeriveBuildDesc({RT_SOURCE_DIR "/tests/data/plain/iso.jsonl"}, dir.File("first"), &d, &error))
        << error;
    rt::build::BuildReport report;
    ASSERT_TRUE(rt::build::BuildDatabase(d, &report, &error, nullptr)) << error;
    ASSERT_EQ(std::rename(dir.File("first").c_str(), dir.File("moved").c_str()), 0);
    const std::string settings = dir.Write("s.ini", "[all]\nqvdb=first\nsyntax=plain\ncharset=utf-8\nfields=TX\n"
                                                    "TX=Baden-W\xC3\xBCrttemberg\n");
    const std::string english = dir.Write("e.ini", "[all]\nqvdb=first\noperators=OR,AND,NOT,TO,*,?\nfields=TX\n"
                                                   "TX=baden AND LI=3166\n");
    for (const auto &[file, answer] : {std::pair<std::string, std::string>{settings, "TX 1\nTotal 1\n"},
                                       {english, "TX 1\nTotal 1\n"}}) {
        rt::test::ServerOptions options;
        options.args = {dir.File("moved")};
        options.env = {"TMP=" + dir.path()};
        const ServerRun run = rt::test::RunServer("SHOW -s -f " + file + "\n", options);
        EXPECT_EQ(run.out, "OK\n" + answer) << file << "\n" << run.err;
        EXPECT_EQ(run.status, 0);
    }
}

}  // namespace
