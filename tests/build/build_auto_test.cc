// Builds without a hand-written description: retrieval-build --auto derives
// one from the records, --print-description shows it, and a build from the
// shown description makes the same files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db_view.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

int RunBuild(const std::string &args) {
    int rc = std::system((std::string(RT_BUILD_PROGRAM) + " " + args).c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Slurp(const test::TempFolder &dir, const std::string &file) {
    test::FixtureDb f;
    f.dir = dir.path();
    f.keep = true;
    return f.Bytes(file);
}

TEST(BuildAuto, DerivedDescriptions) {
    struct Case {
        const char *file;
        const char *records;
        std::vector<const char *> lines;     // lines the description must hold
        std::vector<const char *> missing;   // and must not
    } cases[] = {
        {"mixed.jsonl",
         "{\"title\": \"Zebra crossing\", \"year\": 1999, \"born\": \"2001-02-03\", \"price\": 3.5, \"n\": \"12\"}\n"
         "{\"title\": \"apple\", \"year\": \"-2001\", \"born\": \"2001-02-04T10:00\", \"price\": 4, \"n\": \"x\","
         " \"gone\": null}\n",
         {"InputFormat=jsonl", "CharSet=UTF-8", "StdPrefix=6", "Collation=builtin", "Operators=english",
          "BetweenWords=and", "Paths=relative", "P6=TX, text, SF, title+price+n, cut=words, cutlong=yes",
          "F1=title, title, 'title: ', 1, 0, 0, 0, 0", "F5=n, n, 'n: '",
          "P1=TI, title, SF, title, cut=words, cutlong=yes", "P2=YE, year, S, year, cut=whole",
          "P3=BO, born, S, born, cut=whole", "P4=PR, price, SF, price, cut=words", "P5=N, n, SF, n, cut=words",
          "[FORMAT]\nP2=libqvlong.so\nP3=libdatum.so\n"},
         {"gone", "F6"}},
        // Tagged records: a field given twice is no longer one number; a
        // number beyond 32 bits is text; clashing short names and names
        // that would read as search steps get other letters; a field
        // without any value gets no index.
        {"recs.txt",
         "tiles: 4\ntitle: A b\nS1x: 2024-01-01 10:00:00\nyr: 1999\nbig: 4294967296\nodd name,x: q\nempty:\n\n"
         "tiles: 5\ntitle: c\nyr: 2000\nyr: 2001\nbig: 1\n",
         {"InputFormat=tagged", "StdPrefix=7", "F6='odd name,x', odd_name_x, 'odd_name_x: '",
          "P1=TI, tiles, S, tiles, cut=whole", "P2=TT, title, SF, title", "P3=SX, S1x, S, S1x, cut=whole",
          "P4=YR, yr, SF, yr, cut=words", "P5=BI, big, SF", "P6=OD, odd_name_x, SF", "F7=empty",
          "P7=TX, text, SF, title+yr+big+odd_name_x, cut=words", "[FORMAT]\nP1=libqvlong.so\nP3=libdatum.so\n"},
         {"P8="}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        test::TempFolder dir;
        std::string in = dir.Write(c.file, c.records);
        ASSERT_EQ(RunBuild("--auto --print-description " + in + " > " + dir.File("desc.ini")), 0);
        std::string desc = Slurp(dir, "desc.ini");
        for (const char *l : c.lines) EXPECT_NE(desc.find(l), std::string::npos) << l << "\n" << desc;
        for (const char *l : c.missing) EXPECT_EQ(desc.find(l), std::string::npos) << l << "\n" << desc;
    }
}

// The derived description builds; the typed indexes hold the plug-ins'
// stored forms; a build from the printed description gives the same files.
TEST(BuildAuto, BuildsAndRoundTripsThroughThePrintedDescription) {
    test::TempFolder dir;
    std::string in = dir.Write("recs.jsonl",
                               "{\"title\": \"Zebra crossing\", \"year\": 1999, \"day\": \"2024-01-31\"}\n"
                               "{\"title\": \"apple \\u00e9t\\u00e9 \\u2603\", \"year\": -7, \"day\": \"1999-12-01T08:30:00\"}\n");
    ASSERT_EQ(RunBuild("-q --auto -o " + dir.File("mydb") + " " + in), 0);
    ASSERT_EQ(RunBuild("--auto --print-description -o " + dir.File("mydb") + " " + in + " > " + dir.File("d.ini")), 0);
    ASSERT_EQ(RunBuild("-q -o " + dir.File("again") + " " + dir.File("d.ini")), 0);
    test::FixtureDb db;
    db.dir = dir.File("mydb");
    db.name = "mydb";
    db.keep = true;
    for (const char *ext : {".doc", ".ref", ".idx", ".acc"}) {
        test::FixtureDb again;
        again.dir = dir.File("again");
        again.keep = true;
        EXPECT_EQ(db.Bytes(std::string("mydb") + ext), again.Bytes(std::string("mydb") + ext)) << ext;
    }
    Db view(db);
    ASSERT_EQ(view.docCount, 2u);
    EXPECT_EQ(view.Fields(1)[1], "apple \xC3\xA9t\xC3\xA9 \xE2\x98\x83");  // UTF-8, every character kept
    std::vector<std::string> words, years, days;
    for (auto &l : view.Leaves(0)) words.push_back(l.key);
    for (auto &l : view.Leaves(1)) years.push_back(l.key);
    for (auto &l : view.Leaves(2)) days.push_back(l.key);
    // Keys are folded ("ete"), the spelling kept behind the key end byte 31.
    EXPECT_EQ(words, (std::vector<std::string>{"apple", "crossing", "ete\x1F\xC3\xA9t\xC3\xA9", "zebra\x1FZebra"}));
    EXPECT_EQ(years, (std::vector<std::string>{"-9999999992", "00000001999"}));
    EXPECT_EQ(days, (std::vector<std::string>{"1999-12-01 08:30:00", "2024-01-31 00:00:00"}));

    // Usage errors: no records, no output folder.
    EXPECT_EQ(RunBuild("--auto 2>/dev/null"), 2);
    EXPECT_EQ(RunBuild("--auto " + in + " 2>/dev/null"), 2);
    EXPECT_EQ(RunBuild("-q --auto -o " + dir.File("x") + " " + dir.File("none.jsonl") + " 2>/dev/null"), 1);
}

}  // namespace
}  // namespace rt
