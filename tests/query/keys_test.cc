// Key preparation: relations, truncation kinds and ranges as key areas.
#include "query/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "query/query_facts.h"
#include "query/scanner.h"
#include "retrieval/retrieval.h"

namespace rt {
namespace {

struct KeyCase {
    uint32_t relation;
    const char *key1;
    const char *key2;
    int code;
    std::string out1, out2;
    int range;
    uint16_t trunc;
};

const std::string FF = "\xFF";
const std::string O1 = "\x01";

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override { QfInstallTestFacts(&facts); }
    void TearDown() override { QfInstallTestFacts(nullptr); }
    QueryTestFacts facts;
};

TEST_F(KeysTest, RangeTable) {
    const std::vector<KeyCase> cases = {
        {RelEqual, "ROSE", "", 0, "ROSE", "", 0, TruncNone},
        {RelEqual, "RO?E", "", 0, "RO?E", "", 0, TruncNone},
        {RelEqual, "\"ROSE ROT\"", "", 0, "ROSE ROT", "", 0, TruncNone},
        {RelEqual, "ROSE*", "", 0, "ROSE", "ROSE" + FF, 1, TruncRight},
        {RelEqual, "*", "", 0, "", FF, 1, TruncRight},
        {RelEqual, "*ROSE", "", 0, "ROSE", FF + "ROSE", 1, TruncLeft},
        {RelEqual, "*ROSE*", "", 0, "ROSE", "", 1, TruncBoth},
        {RelEqual, "RO*SE", "", 0, "RO", "SE", 1, TruncInner},
        {RelEqual, "R*S*E", "", P_WrongChar, "", "", 1, TruncNone},
        {RelEqual, "*RO*SE", "", P_WrongChar, "", "", 1, TruncNone},
        {RelEqual, "RO*S*", "", P_WrongChar, "", "", 1, TruncNone},
        {RelEqual, "RO?*", "", P_WrongChar, "", "", 1, TruncNone},
        {RelEqual, "ROSE", "TULPE", 0, "ROSE", "TULPE", 1, TruncNone},
        {RelEqual, "RO*SE", "TU*LPE", 0, "RO", "TU" + FF + "LPE", 1, TruncNone},
        {RelEqual, "ROSE", "TU?PE", P_WrongChar, "", "", 1, TruncNone},
        {RelLess, "ROSE", "", 0, O1, "ROSD" + FF, 1, TruncNone},
        {RelLessEq, "ROSE", "", 0, O1, "ROSE", 1, TruncNone},
        {RelGreater, "ROSE", "", 0, "ROSE" + O1, FF, 1, TruncNone},
        {RelGreaterEq, "ROSE", "", 0, "ROSE", FF, 1, TruncNone},
        {RelGreaterEq, "", "", 0, "", FF, 1, TruncNone},
        {RelLess, "*", "", P_WrongChar, "", "", 1, TruncNone},
        {RelLess, "R?", "", P_WrongChar, "", "", 1, TruncNone},
        {RelGreater, "ROSE*", "", P_WrongChar, "", "", 1, TruncNone},
        {RelLess, "\"\"", "", P_ErrInExpr, "", "", 1, TruncNone},
        {RelLessEq, "A", "B", P_WrongChar, "", "", 1, TruncNone},
        {RelGreater, "A", "B", P_WrongChar, "", "", 1, TruncNone},
        {5, "A", "", P_WhatRelation, "", "", 1, TruncNone},
    };
    auto dt = std::make_unique<ClientData>();
    for (const auto &c : cases) {
        std::snprintf(dt->search.key1, kKeyArea, "%s", c.key1);
        std::snprintf(dt->search.key2, kKeyArea, "%s", c.key2);
        uint16_t trunc = 99;
        int rc = ProcessKeys(dt.get(), c.relation, &trunc);
        SCOPED_TRACE(std::string("key ") + c.key1 + " / " + c.key2 + " rel " + std::to_string(c.relation));
        EXPECT_EQ(rc, c.code);
        if (rc == 0) {
            EXPECT_EQ(std::string(dt->search.key1), c.out1);
            EXPECT_EQ(std::string(dt->search.key2), c.out2);
            EXPECT_EQ(dt->search.rangeFlag, c.range);
            EXPECT_EQ(trunc, c.trunc);
        }
    }
}

TEST_F(KeysTest, EveryTruncationCharacterActsAlike) {
    facts.words[kQfAll] = "*$%";
    auto dt = std::make_unique<ClientData>();
    std::snprintf(dt->search.key1, kKeyArea, "%s", "$ROSE%");
    dt->search.key2[0] = 0;
    uint16_t trunc = 0;
    ASSERT_EQ(ProcessKeys(dt.get(), RelEqual, &trunc), 0);
    EXPECT_EQ(trunc, TruncBoth);
    EXPECT_STREQ(dt->search.key1, "ROSE");
}

TEST_F(KeysTest, LongKeysAreRefusedAndNothingOverruns) {
    auto dt = std::make_unique<ClientData>();
    std::string k(kMaxKeyLen, 'A');
    for (uint32_t rel : {RelEqual, RelLess, RelGreater}) {
        std::snprintf(dt->search.key1, kKeyArea, "%s", (rel == RelEqual ? k.substr(1) + "*" : k).c_str());
        dt->search.key2[0] = 0;
        uint16_t trunc = 0;
        EXPECT_EQ(ProcessKeys(dt.get(), rel, &trunc), 0);
        EXPECT_LT(std::strlen(dt->search.key1), size_t(kKeyArea));
        EXPECT_LT(std::strlen(dt->search.key2), size_t(kKeyArea));
    }
    std::snprintf(dt->search.key1, kKeyArea, "%s", (k + "B").c_str());
    dt->search.key2[0] = 0;
    uint16_t trunc = 0;
    EXPECT_EQ(ProcessKeys(dt.get(), RelEqual, &trunc), P_ErrInExpr);
}

}  // namespace
}  // namespace rt
