// Search steps: numbering, searching into a step, the ring of 99 entries,
// deletion with its cascade and the renumbering of stored queries, and the
// dispatcher rows of the search operations.
#include <gtest/gtest.h>

#include <string>

#include "query/steps.h"
#include "query_db.h"

namespace rt::qtest {
namespace {

const char *kRecords =
    "TI: ROSE TULPE\nAU: MEIER\nKW: GARTEN\n\n"
    "TI: ROSE NELKE\nAU: SCHULZE\nKW: GARTEN, BALKON\n\n"
    "TI: TULPE\nAU: MEIER\n\n"
    "TI: NELKE ROSE\nAU: MUELLER\nKW: BALKON\n\n"
    "TI: FLIEDER\nAU: SCHULZE\n\n";

class StepsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.Open(StandardDesc(kRecords))); }
    // Runs searches that must all succeed.
    void Searches(std::initializer_list<const char *> qs) {
        for (const char *q : qs) {
            FindResult r = QueryDb::Find(q);
            ASSERT_EQ(r.code, 0) << q;
        }
    }
    QueryDb db;
};

TEST_F(StepsTest, NumberingAndCounts) {
    FindResult r = QueryDb::Find("ROSE");
    EXPECT_EQ(r.service, 0u);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.step, 1u);
    EXPECT_EQ(r.hits, 3u);
    r = QueryDb::Find("  TULPE  ");
    EXPECT_EQ(r.step, 2u);
    EXPECT_EQ(r.hits, 2u);
    EXPECT_EQ(QueryDb::StepText(2), "TULPE");
    uint32_t n = 0;
    EXPECT_EQ(GetDocCnt(lpDt, 0, &n), 0);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(GetDocCnt(lpDt, 1, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(GetDocCnt(lpDt, 3, &n), RT_InvOrderNo);
    EXPECT_EQ(GetFindEntryNo(lpDt, 0), -RT_InvOrderNo);
    EXPECT_EQ(GetFindEntryNo(lpDt, 3), -RT_InvOrderNo);
}

TEST_F(StepsTest, EmptyAndFullResults) {
    FindResult r = QueryDb::Find("KAKTUS");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.hits, 0u);
    EXPECT_EQ(r.step, 1u);
    r = QueryDb::Find("ROSE ODER TULPE ODER FLIEDER");
    EXPECT_EQ(r.hits, 5u);
    int32_t e = GetFindEntryNo(lpDt, 2);
    int32_t set = 0;
    ASSERT_EQ(LoadAcc(lpDt, gFindList.entries[e].block, &set), 0);
    EXPECT_EQ(set, kSetAllDocs);
    r = QueryDb::Find("TI=*");
    EXPECT_EQ(r.hits, 5u);
    // A failed search stores nothing and keeps the numbering.
    r = QueryDb::Find("ROSE UND");
    EXPECT_EQ(r.code, P_WrongChar);
    EXPECT_EQ(r.service, 3u);
    EXPECT_EQ(QueryDb::Find("ROSE").step, 4u);
    r = QueryDb::Find("S9");
    EXPECT_EQ(r.code, RT_InvOrderNo);
}

TEST_F(StepsTest, SearchIntoStep) {
    Searches({"ROSE", "TULPE"});
    FindResult r = QueryDb::Call(CmdFindDef, "FLIEDER", nullptr, 5);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.step, 5u);
    EXPECT_EQ(r.hits, 1u);
    EXPECT_EQ(gFindList.lastStep, 5u);
    EXPECT_EQ(QueryDb::StepSet(3), QueryDb::StepSet(5));
    // Overwriting an existing step keeps its number and changes its count.
    r = QueryDb::Call(CmdFindDef, "NELKE", nullptr, 1);
    EXPECT_EQ(r.step, 1u);
    EXPECT_EQ(r.hits, 2u);
    uint32_t n = 0;
    GetDocCnt(lpDt, 1, &n);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(QueryDb::StepText(1), "NELKE");
    for (uint32_t bad : {0u, 100u}) {
        r = QueryDb::Call(CmdFindDef, "ROSE", nullptr, bad);
        EXPECT_EQ(r.code, RT_EmptyOrder);
        EXPECT_EQ(r.step, 0u);
        EXPECT_EQ(r.hits, 0u);
    }
}

TEST_F(StepsTest, PrefixSearches) {
    FindResult r = QueryDb::Call(CmdFindPfx, "MEIER", "au");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.hits, 2u);
    r = QueryDb::Call(CmdFindPfx, "MEIER", "XX");
    EXPECT_EQ(r.code, P_NoLegalPfx);
    EXPECT_EQ(r.step, 0xFFFFFFFFu);
    EXPECT_EQ(r.hits, 0u);
    r = QueryDb::Call(CmdFindPfxDef, "GARTEN", "KW", 4);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.step, 4u);
    EXPECT_EQ(r.hits, 2u);
    for (uint32_t bad : {0u, 100u}) {
        r = QueryDb::Call(CmdFindPfxDef, "GARTEN", "KW", bad);
        EXPECT_EQ(r.code, P_NoLegalPfx);
        EXPECT_EQ(r.step, 0xFFFFFFFFu);
        EXPECT_EQ(r.hits, 0u);
    }
    // The standard prefix is back after a prefix search.
    EXPECT_EQ(QueryDb::Find("ROSE").hits, 3u);
}

TEST_F(StepsTest, DeleteAll) {
    Searches({"ROSE", "TULPE"});
    ParmStruct ps{};
    EXPECT_EQ(RTFunction(3, CmdDeleteAll, &ps), 0u);
    EXPECT_EQ(ps.us[0], 0);
    EXPECT_EQ(gFindList.lastStep, 0u);
    EXPECT_EQ(QueryDb::Find("ROSE").step, 1u);
}

TEST_F(StepsTest, CascadeDeletesCitingStepsAndRenumbers) {
    Searches({"ROSE", "TULPE", "S1 UND ROSE", "NELKE", "S4 ODER S2"});
    ASSERT_EQ(DeleteQueries(lpDt, 2, 2, nullptr), 0);
    EXPECT_EQ(gFindList.lastStep, 3u);
    EXPECT_EQ(QueryDb::StepText(1), "ROSE");
    EXPECT_EQ(QueryDb::StepText(2), "S1 UND ROSE");
    EXPECT_EQ(QueryDb::StepText(3), "NELKE");
    EXPECT_EQ(QueryDb::Find("S3").hits, 2u);
}

TEST_F(StepsTest, CascadeRewritesLaterReferences) {
    Searches({"ROSE", "TULPE", "NELKE", "S3 NICHT S1"});
    ASSERT_EQ(DeleteQueries(lpDt, 2, 2, nullptr), 0);
    EXPECT_EQ(gFindList.lastStep, 3u);
    EXPECT_EQ(QueryDb::StepText(3), "S2 NICHT S1");
}

TEST_F(StepsTest, CascadeThroughAChain) {
    Searches({"ROSE", "TULPE", "S2 UND ROSE", "NELKE", "S4 ODER ROSE", "S3 ODER S5"});
    uint32_t list[2] = {1, 2};
    ASSERT_EQ(DeleteQueries(lpDt, 0, 0, list), 0);
    EXPECT_EQ(list[0], 3u);
    EXPECT_EQ(QueryDb::StepText(2), "NELKE");
    EXPECT_EQ(QueryDb::StepText(3), "S2 ODER ROSE");
    uint32_t bad[2] = {1, 7};
    EXPECT_EQ(DeleteQueries(lpDt, 0, 0, bad), RT_FindListErr);
    EXPECT_EQ(DeleteQueries(lpDt, 3, 2, nullptr), RT_RangeErr);
    EXPECT_EQ(DeleteQueries(lpDt, 2, 4, nullptr), RT_InvOrderNo);
}

TEST_F(StepsTest, RewriteKeepsQuotedKeysAndOtherForms) {
    Searches({"ROSE", "TULPE", "NELKE", "\"S3\" ODER S3 ODER (S3) ODER STATEMENT=1"});
    ASSERT_EQ(DeleteQueries(lpDt, 2, 2, nullptr), 0);
    EXPECT_EQ(QueryDb::StepText(3), "\"S3\" ODER S2 ODER (S2) ODER STATEMENT=1");
}

TEST_F(StepsTest, RingOf99) {
    for (int i = 1; i <= 99; ++i) ASSERT_EQ(QueryDb::Find(i % 2 ? "ROSE" : "TULPE").step, uint32_t(i));
    // The 100th search deletes step 1 first.
    FindResult r = QueryDb::Find("NELKE");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.step, 99u);
    EXPECT_EQ(QueryDb::StepText(1), "TULPE");
    EXPECT_EQ(QueryDb::StepText(99), "NELKE");
    // Step 1 is cited by every later step: they all go with it.
    ParmStruct ps{};
    RTFunction(3, CmdDeleteAll, &ps);
    Searches({"ROSE"});
    for (int i = 2; i <= 99; ++i) ASSERT_EQ(QueryDb::Find("S1 ODER TULPE").step, uint32_t(i));
    r = QueryDb::Find("NELKE");
    EXPECT_EQ(r.step, 1u);
    EXPECT_EQ(gFindList.lastStep, 1u);
    // Every block of the store is back except the one of the new step.
    EXPECT_EQ(lpDt->blockCount, 1);
}

TEST_F(StepsTest, RecordOfAStepThatCannotBeAddedIsReleased) {
    for (int i = 1; i <= 99; ++i) ASSERT_EQ(QueryDb::Find("ROSE").step, uint32_t(i));
    // Make step 2's record unreadable: deleting step 1 for the 100th search
    // then fails in the cascade, and the new step cannot be added.
    int32_t e2 = GetFindEntryNo(lpDt, 2);
    int32_t saved = gFindList.entries[e2].block;
    gFindList.entries[e2].block = 500;
    FindResult r = QueryDb::Find("TULPE");
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.hits, 0u);
    EXPECT_EQ(r.step, 0xFFFFFFFFu);
    // Step 1's block and the new record's block are free again; the list
    // has no hole (step 2 became step 1).
    EXPECT_EQ(lpDt->blockCount, 98);
    EXPECT_EQ(gFindList.lastStep, 98u);
    gFindList.entries[GetFindEntryNo(lpDt, 1)].block = saved;
    EXPECT_EQ(QueryDb::StepText(1), "ROSE");
    EXPECT_EQ(QueryDb::Find("TULPE").step, 99u);
}

}  // namespace
}  // namespace rt::qtest
