// End-to-end tests of SHOW's two keys for screens: "layout=fields" (each
// document as its field records, one "N=value" line per field and "N+line"
// for further lines of a value), "facets" (per prefix the number of hits
// per key) and "sort" (a sort file's order), run on the real server as a
// gateway starts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_db.h"

namespace {

using rt::test::MakeFixtureDb;
using rt::test::ServerDb;

// Sections: "haus" is in documents 0, 1, 2 and 4; SE of those: A, A, B, C.
const char *const kRecords =
    "TI: Haus am See\nSE: A\nNO: a<b & c\n  <!--DOC 7-->\n  second line\n\n"
    "TI: Das alte Haus\nSE: A\n\n"
    "TI: Haus und Hof\nSE: B\n\n"
    "TI: Garten\nSE: B\n\n"
    "TI: Haus\nSE: C\n\n";

class ShowForScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new ServerDb(MakeFixtureDb(kRecords, {"TI=TI:words", "SE=SE"},
                                             [](rt::build::BuildDesc &d) {
                                                 d.recordVersion = 2;
                                                 d.sorts.push_back({"TI", "by title", false});
                                             }));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->error(); }

    static std::string Answer(const std::vector<std::string> &more, const std::string &options = "-v -c -1") {
        std::vector<std::string> lines = {"qvdb=t", "fields=TI", "TI=haus"};
        lines.insert(lines.end(), more.begin(), more.end());
        const auto run = server_->Run("SHOW -f " + server_->Settings(lines) + " " + options + "\n");
        EXPECT_EQ(run.status, 0) << run.out;
        return run.out;
    }

    static ServerDb *server_;
};
ServerDb *ShowForScreens::server_ = nullptr;

TEST_F(ShowForScreens, FieldRecordsOneLinePerLineOfAValue) {
    const std::string out = Answer({"layout=fields"}, "-v -n 0 -c 2");
    EXPECT_EQ(out, "OK\nTI=haus\n4\n0\n2\n<!--DOC 0-->\n1=Haus am See\n2=A\n3=a<b & c\n3+ <!--DOC 7-->\n3+ second line\n"
                   "<!--DOC 1-->\n1=Das alte Haus\n2=A\n");
    // A field list chooses the fields, in the list's order.
    EXPECT_EQ(Answer({"layout=fields"}, "-v -n 3 -c 1 -p 2,1"), "OK\nTI=haus\n4\n3\n1\n<!--DOC 3-->\n2=C\n1=Haus\n");
}

TEST_F(ShowForScreens, FacetCountsAfterTheDocuments) {
    const std::string out = Answer({"facets=SE+XX TI"}, "-v -c 0");
    EXPECT_EQ(out, "OK\nTI=haus\n4\n0\n0\n<!--FACET 0-->\nSE\n2 A\n1 B\n1 C\n<!--FACET 1-->\nXX\n-1 48\n"
                   "<!--FACET 2-->\nTI\n1 alte\n1 am\n1 Das\n4 Haus\n1 Hof\n1 See\n1 und\n");
}

TEST_F(ShowForScreens, SortOrder) {
    const std::string sorted = Answer({"layout=fields", "sort=1"}, "-v -c -1 -p 1");
    EXPECT_EQ(sorted, "OK\nTI=haus\n4\n0\n-1\n<!--DOC 0-->\n1=Das alte Haus\n<!--DOC 1-->\n1=Haus\n"
                      "<!--DOC 2-->\n1=Haus am See\n<!--DOC 3-->\n1=Haus und Hof\n");
    EXPECT_EQ(Answer({"layout=fields", "sort=0"}, "-v -c 1 -p 1"), "OK\nTI=haus\n4\n0\n1\n<!--DOC 0-->\n1=Haus am See\n");
    // A sort file the database does not have: the error reply.
    const auto run = server_->Run("SHOW -f " + server_->Settings({"qvdb=t", "fields=TI", "TI=haus", "sort=7"}) + " -v\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\n-1\n-1\n-1\nCmdSetSortNr: 103"), std::string::npos) << run.out;
}

TEST_F(ShowForScreens, WithoutTheKeysTheAnswerIsUnchanged) {
    const std::string plain = Answer({});
    EXPECT_EQ(Answer({"layout=", "facets=", "sort="}), plain);
    EXPECT_EQ(Answer({"layout=text"}), plain);
    EXPECT_NE(plain.find("<!--DOC 0-->\nTI: Haus am See\n"), std::string::npos) << plain;
    // Statistics mode writes no facets.
    const auto run = server_->Run("SHOW -f " + server_->Settings({"qvdb=t", "fields=TI", "TI=haus", "facets=SE"}) +
                                  " -s\n");
    EXPECT_EQ(run.out, "OK\nTI 4\nTotal 4\n");
}

}  // namespace
