// The plain query syntax through the public functions, on databases that
// retrieval-build --auto makes from real records: ISO 3166 code lists and
// Debian package records (tests/data/plain). The expected counts were made
// with a word split, case and accent folding and a phrase check in Python
// on the same records.
#include <gtest/gtest.h>

#include <string>

#include "build.h"
#include "query/query_db.h"
#include "retrieval/plain.h"

namespace rt::qtest {
namespace {

const std::string kData = std::string(RT_SOURCE_DIR) + "/tests/data/plain/";

// Builds an --auto database from one record file and opens it.
class PlainDb : public ::testing::Test {
protected:
    void OpenAuto(const std::string &file, const std::string &name) {
        build::BuildDesc d;
        std::string error;
        ASSERT_TRUE(build::DeriveBuildDesc({kData + file}, name, &d, &error)) << error;
        d.outputDir = ".";
        d.name = name;
        ASSERT_TRUE(db_.Open(d));
    }

    static RTPlainAnswer Find(const char *text, const char *field = nullptr) {
        RTPlainAnswer a{};
        RTPlainFind(text, field, &a);
        return a;
    }

    QueryDb db_;
};

struct Row {
    const char *typed;
    const char *field;  // the box, null for the main box
    uint32_t hits;
};

void ExpectRows(const std::vector<Row> &rows) {
    for (const auto &r : rows) {
        RTPlainAnswer a{};
        uint16_t rc = RTPlainFind(r.typed, r.field, &a);
        EXPECT_EQ(rc, 0) << r.typed << ": " << a.message << " / " << a.hint;
        EXPECT_EQ(a.hits, r.hits) << r.typed;
        if (rc == 0) {
            EXPECT_NE(a.step, 0u) << r.typed;
        }
    }
}

TEST_F(PlainDb, CodeListsAnswerAsPeopleMeanThem) {
    OpenAuto("iso.jsonl", "iso");
    ExpectRows({
        {"Schleswig-Holstein", nullptr, 1},
        {"Baden-W\xC3\xBCrttemberg", nullptr, 1},
        {"baden-wurttemberg", nullptr, 1},  // case and accents folded as the index folds them
        {"Saint-Barth\xC3\xA9lemy", nullptr, 2},
        {"d'Ivoire", nullptr, 1},
        {"\"united kingdom\"", nullptr, 1},
        {"\"kingdom united\"", nullptr, 0},  // a phrase keeps its order
        {"france", nullptr, 2},             // a bare word searches all text
        {"LI=3166-2", nullptr, 39},
        {"list:3166-2", nullptr, 39},
        {"official_name=republic", nullptr, 9},
        {"alpha_2=FR", nullptr, 1},
        {"<100", "numeric", 4},
        {">=600", "NU", 11},
        {"numeric:1..99", nullptr, 4},
        {"numeric:<100", nullptr, 4},  // as numeric<100
        {"NU:>=600", nullptr, 11},
        {"republic -official_name:republic", nullptr, 1},
    });
}

TEST_F(PlainDb, PackageRecordsAnswerAsPeopleMeanThem) {
    OpenAuto("status.txt", "packages");
    ExpectRows({
        {"editor vim", nullptr, 3},
        {"editor", nullptr, 9},
        {"editor -vim", nullptr, 6},
        {"editor NOT vim", nullptr, 6},
        {"-vim", nullptr, 27},
        {"editor OR vim", nullptr, 11},
        {"editor AND SE=editors", nullptr, 4},
        {"PA=libc6-dev", nullptr, 1},
        {"clangd-1?", nullptr, 2},  // wildcards inside the pieces of one word
        {"gcc-?2", nullptr, 1},
        {"c?angd-14", nullptr, 2},
        {"VE=1.19-1", nullptr, 1},
        {"Section:editors", nullptr, 6},
    });
    // The query language itself speaks English on an --auto database, and
    // ANDs words written side by side.
    EXPECT_EQ(QueryDb::Find("editor AND SE=editors").hits, 4u);
    EXPECT_EQ(QueryDb::Find("editor vim").hits, 3u);
}

TEST_F(PlainDb, MistakesAnswerInPlainEnglish) {
    OpenAuto("status.txt", "packages");
    RTPlainAnswer a = Find("title:editor");
    EXPECT_EQ(a.code, P_WrongChar);
    EXPECT_EQ(a.column, 1u);
    EXPECT_NE(std::string(a.message).find("no field `title`; fields: PA Package"), std::string::npos) << a.message;
    // The list is longer than the answer holds: it says that it goes on.
    EXPECT_TRUE(std::string(a.message).ends_with("...")) << a.message;
    a = Find("editor AND");
    EXPECT_EQ(a.code, P_KeyExp);
    EXPECT_EQ(a.column, 8u);
    // Columns count characters, not bytes.
    a = Find("\xC3\xA9t\xC3\xA9 (vim");
    EXPECT_EQ(a.code, P_CloseBrackExp);
    EXPECT_EQ(a.column, 5u);
    a = Find("vim", "nosuchfield");
    EXPECT_EQ(a.code, P_NoLegalPfx);
    a = Find("-- &");  // punctuation alone
    EXPECT_EQ(a.code, P_NilKey);
    a = Find("\xE6\x97\xA5");  // --auto makes a UTF-8 database: any character is searched
    EXPECT_EQ(a.code, 0);
    a = Find("\xC3");
    EXPECT_EQ(a.code, P_WrongChar);
    // A failed search leaves no step.
    EXPECT_EQ(a.step, 0u);
}

TEST_F(PlainDb, TranslationAndTermsForDiagnosticsAndHighlighting) {
    OpenAuto("iso.jsonl", "iso");
    char out[512];
    RTPlainAnswer a{};
    ASSERT_EQ(RTPlainTranslate("Baden-W\xC3\xBCrttemberg -alpha_2:DE", nullptr, out, sizeof out, &a), 0) << a.message;
    EXPECT_STREQ(out, "(TX=\"Baden\" AND TX=\"W\xC3\xBCrttemberg\") NOT AL=\"DE\"");
    ASSERT_EQ(RTPlainTerms("Baden-W\xC3\xBCrttemberg rep* -alpha_2:DE", nullptr, out, sizeof out, &a), 0);
    EXPECT_STREQ(out, "Baden\nW\xC3\xBCrttemberg\nrep*\n");
    // A short buffer is cut, never overrun, and never in the middle of a character.
    char small[8];
    ASSERT_EQ(RTPlainTerms("W\xC3\xBCrttemberg", nullptr, small, 3, &a), 0);
    EXPECT_STREQ(small, "W");
}

TEST_F(PlainDb, LongAndHostileTextsGiveACodeNeverACrash) {
    OpenAuto("status.txt", "packages");
    std::string many, phrase = "\"", nots, ors;
    for (int i = 0; i < 5000; ++i) {
        many += "vim ";
        phrase += "vim ";
        nots += "-";
        ors += "vim OR ";
    }
    phrase += "\"";
    for (const std::string &t : {many, phrase, nots + "vim", ors + "vim", std::string(100000, '('), std::string(100000, '"'),
                                 std::string(50000, '*') + "x", std::string("field:") + std::string(3000, 'a') + "=b"}) {
        RTPlainAnswer a{};
        uint16_t rc = RTPlainFind(t.c_str(), nullptr, &a);
        if (rc == 0) {
            EXPECT_LE(a.hits, 32u);
        } else {
            EXPECT_NE(std::string(a.message), "") << t.substr(0, 40);
        }
    }
    // The session still works afterwards.
    EXPECT_EQ(Find("editor vim").hits, 3u);
}

TEST(PlainNoDbTest, RefusesWithoutAnOpenDatabase) {
    RTPlainAnswer a{};
    EXPECT_EQ(RTPlainFind("vim", nullptr, &a), RT_FNotOpen);
    EXPECT_NE(std::string(a.message), "");
    EXPECT_EQ(RTPlainFind("vim", nullptr, nullptr), RT_IllPara);
}

}  // namespace
}  // namespace rt::qtest
