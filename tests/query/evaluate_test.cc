// Evaluation against a database: every relation and truncation kind, the
// whole-prefix shortcut, left truncation through the inverse prefix, the
// scans, the errors of key preparation, cancel and progress.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "query_db.h"

namespace rt::qtest {
namespace {

// Each record ends at a blank line and is one document, numbered by the trailing comments.
// Documents 0 to 6 hold only TI and document 7 holds only AU, which is why TI=* yields 0 to 6 and
// AU=* yields 7 alone.
const char *kRecords =
    "TI: ROSE TULPE\n\n"    // 0
    "TI: ROSEN\n\n"         // 1
    "TI: ROBE\n\n"          // 2
    "TI: ROSES\n\n"         // 3
    "TI: HECKENROSE\n\n"    // 4
    "TI: ROE\n\n"           // 5
    "TI: BSS\n\n"           // 6
    "AU: MEIER\n\n";        // 7

class EvaluateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.Open(StandardDesc(kRecords))); }
    // Both hooks are global, so they are cleared here; otherwise CancelSoon or RecordProgress
    // would stay installed for later tests.
    void TearDown() override {
        SetCancelFunction(nullptr);
        SetFileTransFunction(nullptr);
    }
    QueryDb db;
};

struct EvalCase {
    const char *query;
    std::set<uint32_t> docs;
};

TEST_F(EvaluateTest, RelationsAndTruncationKinds) {
    // TI=* and AU=* below read the stored set of all documents of the prefix.
    ASSERT_NE(lpGData->prefixes[0].summaryPos, 0u);
    // Document 0 also holds TULPE, which sorts after ROSE, so it is in TI>ROSE but not in TI<ROSE,
    // whose hits are ROBE, HECKENROSE, ROE and BSS. RO*E needs prefix RO and suffix E (ROSE, ROBE,
    // ROE), while RO?E needs exactly one character between them and so drops ROE. A BIS range
    // includes both ends and is empty when reversed.
    const std::vector<EvalCase> cases = {
        {"ROSE", {0}},
        {"rose", {0}},
        {"\"ROSE\"", {0}},
        {"ROSE*", {0, 1, 3}},
        {"*ROSE", {0, 4}},
        {"*ROSE*", {0, 1, 3, 4}},
        {"**", {0, 1, 2, 3, 4, 5, 6}},
        {"RO*E", {0, 2, 5}},
        {"RO*OSE", {0}},
        {"RO?E", {0, 2}},
        {"?OSE", {0}},
        {"B?", {6}},  // BSS folds to B and one character for SS
        {"TI=ROBE BIS ROSE", {0, 2, 5}},
        {"TI=ROBE BIS ROS*", {0, 1, 2, 3, 5}},
        {"TI=ROSE BIS ROBE", {}},
        {"TI<ROSE", {2, 4, 5, 6}},
        {"TI<=ROSE", {0, 2, 4, 5, 6}},
        {"TI>ROSE", {0, 1, 3}},
        {"TI>=ROSE", {0, 1, 3}},
        {"TI>=\"\"", {0, 1, 2, 3, 4, 5, 6}},
        {"TI=*", {0, 1, 2, 3, 4, 5, 6}},
        {"AU=*", {7}},
        {"TI=(ROSE , ROBE)", {0, 2}},
        {"KAKTUS", {}},
        {"ROSE UND KAKTUS", {}},
        {"ROSE* NICHT ROSEN", {0, 3}},
        {"TI=* NICHT ROSE*", {2, 4, 5, 6}},
        {"ROSE ODER ROSEN ODER ROBE ODER ROSES ODER HECKENROSE ODER ROE ODER BSS ODER AU=MEIER",
         {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto &c : cases) {
        FindResult r = QueryDb::Find(c.query);
        SCOPED_TRACE(c.query);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.hits, c.docs.size());
        EXPECT_EQ(QueryDb::StepSet(r.step), c.docs);
    }
}

TEST_F(EvaluateTest, StepReferencesAndReservedSets) {
    // These two searches become S1 (all eight documents) and S2 (none), and the later queries rely
    // on that order. For example, S1 NICHT ROSE leaves 8 - 1 = 7.
    FindResult all = QueryDb::Find("TI=* ODER AU=*");
    EXPECT_EQ(all.hits, 8u);
    FindResult none = QueryDb::Find("KAKTUS");
    EXPECT_EQ(QueryDb::Find("ROSE ODER S1").hits, 8u);
    EXPECT_EQ(QueryDb::Find("ROSE UND S2").hits, 0u);
    EXPECT_EQ(QueryDb::Find("S1 NICHT ROSE").hits, 7u);
    EXPECT_EQ(QueryDb::Find("S2 NICHT ROSE").hits, 0u);
    EXPECT_EQ(QueryDb::StepSet(QueryDb::Find("S1 NICHT S2").step).size(), 8u);
    EXPECT_EQ(none.hits, 0u);
    // The store holds only the steps: every intermediate block came back.
    EXPECT_EQ(lpDt->blockCount, int32_t(gFindList.lastStep));
}

TEST_F(EvaluateTest, KeyErrors) {
    // R*S*E and *RO*SE each carry two truncations, RO?* mixes a mask with truncation, and TI<""
    // gives a less-than relation an empty key. A key of 247 letters is refused, while 246 passes
    // below.
    const std::vector<std::pair<std::string, uint16_t>> cases = {
        {"AU=*ER", P_WrongChar},  // AU has no inverse prefix
        {"R*S*E", P_WrongChar},
        {"*RO*SE", P_WrongChar},
        {"RO?*", P_WrongChar},
        {"TI<*", P_WrongChar},
        {"TI>ROSE*", P_WrongChar},
        {"TI<\"\"", P_ErrInExpr},
        {"TI<", P_NilKey},
        {"TI=ROSE BIS RO?E", P_WrongChar},
        {std::string(247, 'A'), P_ErrInExpr},
        {std::string(300, 'A') + "*", P_ErrInExpr},
        {"S5", RT_InvOrderNo},
        {"ROSE UND S0", RT_InvOrderNo},
    };
    for (const auto &[q, code] : cases) {
        FindResult r = QueryDb::Find(q);
        EXPECT_EQ(r.code, code) << q.substr(0, 40);
        EXPECT_EQ(r.service, 3u);
    }
    EXPECT_EQ(QueryDb::Find(std::string(246, 'A')).code, 0);
    // Nothing was stored by the failed searches, nothing leaked.
    EXPECT_EQ(gFindList.lastStep, 1u);
    EXPECT_EQ(lpDt->blockCount, 1);
}

TEST(EvaluateNoSummary, WholePrefixWithoutStoredSet) {
    QueryDb db;
    build::BuildDesc d = StandardDesc(kRecords);
    d.summaries = false;
    ASSERT_TRUE(db.Open(d));
    // Without summaries the prefix has no stored set of all documents, so TI=* and AU=* must reach
    // the same 7 and 1 hits another way.
    ASSERT_EQ(lpGData->prefixes[0].summaryPos, 0u);
    FindResult r = QueryDb::Find("TI=*");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.hits, 7u);
    EXPECT_EQ(QueryDb::Find("AU=*").hits, 1u);
}

int gCancelAfter = 0;
// Starting from 2, the counter drops to 1 and then 0 on the first two calls, which return 0. On
// the third call it reaches -1, which returns 1 and cancels.
int CancelSoon() { return --gCancelAfter < 0 ? 1 : 0; }

TEST_F(EvaluateTest, CancelStopsAScan) {
    gCancelAfter = 2;
    SetCancelFunction(CancelSoon);
    // *O* is truncated on both sides, so it scans the keys and polls the cancel function. When not
    // cancelled it matches documents 0 to 5; BSS and TULPE hold no O.
    FindResult r = QueryDb::Find("*O*");
    EXPECT_EQ(r.code, RT_EmptyOrder);
    EXPECT_EQ(r.service, 7u);
    SetCancelFunction(nullptr);
    EXPECT_EQ(QueryDb::Find("*O*").hits, 6u);
}

std::vector<uint32_t> gProgress;
// Every report must carry the same total of 1000000 and never pass it; the done values are kept in
// call order.
void RecordProgress(uint32_t total, uint32_t done) {
    EXPECT_EQ(total, 1000000u);
    EXPECT_LE(done, total);
    gProgress.push_back(done);
}

TEST_F(EvaluateTest, ProgressIsReported) {
    gProgress.clear();
    SetFileTransFunction(RecordProgress);
    ASSERT_EQ(QueryDb::Find("ROSE ODER *OS* ODER TULPE").code, 0);
    ASSERT_FALSE(gProgress.empty());
    EXPECT_EQ(gProgress.back(), 1000000u);
    EXPECT_EQ(gProgress.front(), 0u);
}

TEST_F(EvaluateTest, ImplicitOperatorAndAlternativeWords) {
    ParmStruct ps{};
    // With this setting, two words without an operator count only documents holding both: ROSE
    // TULPE matches document 0 and ROSE ROBE matches nothing. Once reset to zero, the same pair is
    // refused with P_WrongChar.
    ps.ul[0] = 2;
    RTFunction(3, CmdSetAutoOperator, &ps);
    EXPECT_EQ(QueryDb::Find("ROSE TULPE").hits, 1u);
    EXPECT_EQ(QueryDb::Find("ROSE ROBE").hits, 0u);
    ps = ParmStruct{};
    RTFunction(3, CmdSetAutoOperator, &ps);
    EXPECT_EQ(QueryDb::Find("ROSE TULPE").code, P_WrongChar);
    // Alternative forms come from retrieve.ini, read when the search runs.
    {
        // Opening in append mode keeps what retrieve.ini already holds. The added OROP line makes
        // | and OR ELSE act as ODER, so ROSE, ROBE and ROE give 3 hits.
        std::FILE *f = std::fopen("retrieve.ini", "a");
        ASSERT_NE(f, nullptr);
        std::fputs("[LOGICAL]\nOROP=|, \"OR ELSE\"\n", f);
        std::fclose(f);
    }
    EXPECT_EQ(QueryDb::Find("ROSE | ROBE OR ELSE ROE").hits, 3u);
}

}  // namespace
}  // namespace rt::qtest
