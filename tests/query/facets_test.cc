// facets_test.cc - facet counts (RTFacetCounts) on databases built from
// inline records: every count equals the hits of the search ANDed with the
// key, for lists stored as entries, as bit sets and in the older entry
// format; a step of every document gives the index's own counts; and the
// refusals (no database, no prefix, no step, too many keys, a corrupt list).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "retrieval/facets.h"
#include "retrieval/retrieval.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

// Records with a section (skewed: one section holds about half of the
// documents, so its list is long) and title words from a small vocabulary.
std::string Records(int docs, std::map<std::string, uint32_t> *sections) {
    std::mt19937 rng(11);
    std::string out;
    for (int d = 0; d < docs; ++d) {
        const std::string se = rng() % 2 ? "MAIN" : "S" + std::to_string(rng() % 12);
        ++(*sections)[se];
        out += "TI: W" + std::to_string(rng() % 5) + " W" + std::to_string(5 + rng() % 5) + "\nSE: " + se + "\n\n";
    }
    return out;
}

struct Session {
    std::unique_ptr<test::ScopedChdir> here;
    explicit Session(const test::FixtureDb &db) : here(std::make_unique<test::ScopedChdir>(db.dir)) {
        ParmStruct ps{};
        ps.ptr[0] = const_cast<char *>("t");
        ps.us[0] = 1;
        EXPECT_EQ(RTFunction(3, CmdInit, &ps), 0u);
    }
    ~Session() {
        ParmStruct ps{};
        RTFunction(3, CmdExit, &ps);
    }
};

// Searches `query` into a new step: {step, hits}.
std::pair<uint32_t, uint32_t> Find(const std::string &query) {
    std::string q = query;
    ParmStruct ps{};
    ps.ptr[0] = q.data();
    EXPECT_EQ(RTFunction(3, CmdFind, &ps), 0u) << query;
    return {ps.ul[0], ps.ul[1]};
}

std::map<std::string, uint32_t> Facets(uint32_t step, const char *prefix, int *rc = nullptr) {
    std::vector<RTFacetCount> out(64);
    uint32_t found = 0;
    const int r = RTFacetCounts(step, prefix, 1000, out.data(), uint32_t(out.size()), &found);
    if (rc != nullptr) *rc = r;
    std::map<std::string, uint32_t> m;
    for (uint32_t i = 0; i < found && i < out.size(); ++i) m[out[i].key] = out[i].count;
    return m;
}

struct Layout {
    const char *name;
    uint16_t accFormat;
    uint32_t bitSetThreshold;
};

class FacetCountsTest : public ::testing::TestWithParam<Layout> {};

TEST_P(FacetCountsTest, EqualTheSearchAndedWithEachKey) {
    std::map<std::string, uint32_t> sections;
    auto db = test::MakeFixtureDb(Records(3000, &sections), {"TI=TI:words", "SE=SE"}, [](build::BuildDesc &d) {
        d.accFormat = GetParam().accFormat;
        d.bitSetThreshold = GetParam().bitSetThreshold;
    });
    ASSERT_TRUE(db->ok()) << db->error;
    if (GetParam().bitSetThreshold > 0) {
        ASSERT_NE(db->Bytes("t.acc").find("\xFF\xFF\xFF"), std::string::npos) << "no list stored as a bit set";
    }
    Session s(*db);

    // Step 0 is every document: the index's own counts.
    EXPECT_EQ(Facets(0, "se"), sections);

    for (const char *query : {"W1", "W2 UND W7", "W0 ODER W9", "W3 NICHT SE=MAIN"}) {
        const auto [step, hits] = Find(query);
        ASSERT_GT(hits, 0u) << query;
        const auto facets = Facets(step, "SE");
        uint32_t total = 0;
        for (const auto &[key, n] : sections) {
            const uint32_t separate = Find("s" + std::to_string(step) + " UND SE=" + key).second;
            const auto it = facets.find(key);
            EXPECT_EQ(it == facets.end() ? 0u : it->second, separate) << query << " / " << key;
            total += separate;
        }
        EXPECT_EQ(total, hits) << query;  // every document has one section
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FacetCountsTest,
                         ::testing::Values(Layout{"entries", 0x103, 0}, Layout{"stored_bit_sets", 0x103, 40},
                                           Layout{"format_100", 0x100, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FacetCounts, Refusals) {
    std::map<std::string, uint32_t> sections;
    auto db = test::MakeFixtureDb(Records(200, &sections), {"TI=TI:words", "SE=SE"});
    ASSERT_TRUE(db->ok()) << db->error;
    RTFacetCount out[4];
    uint32_t found = 99;
    EXPECT_EQ(RTFacetCounts(0, "SE", 1000, out, 4, &found), RT_FNotOpen);
    EXPECT_EQ(found, 0u);

    Session s(*db);
    const uint32_t step = Find("W1").first;
    EXPECT_EQ(RTFacetCounts(step, "XX", 1000, out, 4, &found), P_NoLegalPfx);
    EXPECT_EQ(RTFacetCounts(step + 5, "SE", 1000, out, 4, &found), RT_InvOrderNo);
    EXPECT_EQ(RTFacetCounts(step, "SE", 5, out, 4, &found), RT_2ManyRecs);
    EXPECT_EQ(RTFacetCounts(step, "SE", 1000, nullptr, 4, &found), RT_IllPara);
    // Fewer places than keys: the first keys in index order, and how many
    // there are.
    ASSERT_EQ(RTFacetCounts(0, "SE", 1000, out, 4, &found), 0);
    EXPECT_EQ(found, sections.size());
    EXPECT_STREQ(out[0].key, sections.begin()->first.c_str());
    EXPECT_EQ(out[0].count, sections.begin()->second);
    // A step without hits has no keys.
    const uint32_t none = Find("W1 NICHT W1").first;
    ASSERT_EQ(RTFacetCounts(none, "SE", 1000, out, 4, &found), 0);
    EXPECT_EQ(found, 0u);
}

TEST(FacetCounts, CorruptListGivesACode) {
    std::map<std::string, uint32_t> sections;
    auto db = test::MakeFixtureDb(Records(200, &sections), {"TI=TI:words", "SE=SE"},
                                  [](build::BuildDesc &d) { d.bitSetThreshold = 0; });
    ASSERT_TRUE(db->ok()) << db->error;
    Session s(*db);
    const uint32_t step = Find("W1").first;
    // Then every access list becomes entries of 0, which name no document.
    const std::string acc = db->Bytes("t.acc");
    ASSERT_FALSE(acc.empty());
    {
        std::fstream f(db->Path("t.acc"), std::ios::binary | std::ios::in | std::ios::out);
        f << std::string(acc.size(), '\0');
    }
    RTFacetCount out[4];
    uint32_t found = 7;
    EXPECT_EQ(RTFacetCounts(step, "SE", 1000, out, 4, &found), RT_WrongDoc);
    EXPECT_EQ(found, 0u);
    // Step 0 reads no list: the index's counts.
    EXPECT_EQ(RTFacetCounts(0, "SE", 1000, out, 4, &found), 0);
    EXPECT_EQ(found, sections.size());
}

}  // namespace
}  // namespace rt
