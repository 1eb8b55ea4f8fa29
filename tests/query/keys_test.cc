// Key preparation: relations, truncation kinds and ranges as key areas.
#include "query/keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "query/query_facts.h"
#include "query/scanner.h"
#include "retrieval/retrieval.h"

namespace rt {
namespace {

// Each row holds a relation, the two typed keys and the expected return code. It also holds the
// key areas, rangeFlag and truncation kind expected afterwards, which are checked only when the
// code is 0.
struct KeyCase {
    uint32_t relation;
    const char *key1;
    const char *key2;
    int code;
    std::string out1, out2;
    int range;
    uint16_t trunc;
};

// As the tables show, FF closes a range from above (ROSE* runs to ROSE plus FF). O1 opens a range
// from below, or just past a key (TI>ROSE starts at ROSE plus O1).
const std::string FF = "\xFF";
const std::string O1 = "\x01";

class KeysTest : public ::testing::Test {
protected:
    // The installed facts stay in force until TearDown, so a test may change them, as facts.words
    // is changed for the truncation characters.
    void SetUp() override { QfInstallTestFacts(&facts); }
    void TearDown() override { QfInstallTestFacts(nullptr); }
    QueryTestFacts facts;
};

TEST_F(KeysTest, RangeTable) {
    // TI<ROSE lowers the last byte (E to D) and appends FF, so the upper end ROSD plus FF stays
    // just below ROSE. *ROSE marks left truncation with a leading FF on key2, and RO*SE splits
    // into RO and SE. In a range, an inner truncation keeps FF between its parts (TU, FF, LPE).
    // Relation 5 is unknown.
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
        // The same ClientData is reused for every row; each case overwrites both key areas, so
        // nothing carries over from the previous row.
        std::snprintf(dt->search.key1, kKeyArea, "%s", c.key1);
        std::snprintf(dt->search.key2, kKeyArea, "%s", c.key2);
        uint16_t trunc = 99;
        int rc = ProcessKeys(dt.get(), c.relation, &trunc, nullptr);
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
    // All three characters now truncate, so $ROSE% is treated like *ROSE* and stripped to ROSE.
    facts.words[kQfAll] = "*$%";
    auto dt = std::make_unique<ClientData>();
    std::snprintf(dt->search.key1, kKeyArea, "%s", "$ROSE%");
    dt->search.key2[0] = 0;
    uint16_t trunc = 0;
    ASSERT_EQ(ProcessKeys(dt.get(), RelEqual, &trunc, nullptr), 0);
    EXPECT_EQ(trunc, TruncBoth);
    EXPECT_STREQ(dt->search.key1, "ROSE");
}

TEST_F(KeysTest, LongKeysAreRefusedAndNothingOverruns) {
    auto dt = std::make_unique<ClientData>();
    // For RelEqual the star makes the key kMaxKeyLen long including its truncation. The relations
    // add bytes (FF, O1) to a full-length key, and the checks show the result still fits the key
    // area. One letter more is refused below.
    std::string k(kMaxKeyLen, 'A');
    for (uint32_t rel : {RelEqual, RelLess, RelGreater}) {
        std::snprintf(dt->search.key1, kKeyArea, "%s", (rel == RelEqual ? k.substr(1) + "*" : k).c_str());
        dt->search.key2[0] = 0;
        uint16_t trunc = 0;
        EXPECT_EQ(ProcessKeys(dt.get(), rel, &trunc, nullptr), 0);
        EXPECT_LT(std::strlen(dt->search.key1), size_t(kKeyArea));
        EXPECT_LT(std::strlen(dt->search.key2), size_t(kKeyArea));
    }
    std::snprintf(dt->search.key1, kKeyArea, "%s", (k + "B").c_str());
    dt->search.key2[0] = 0;
    uint16_t trunc = 0;
    EXPECT_EQ(ProcessKeys(dt.get(), RelEqual, &trunc, nullptr), P_ErrInExpr);
}

// A typed-value plug-in: digits padded with '0' to five places (a fixed
// width, so that byte order is numeric order); anything else is refused.
// It records every source it is given.
std::vector<std::string> gSeen;
// Returns 0 on success and 1 on refusal. It refuses empty input, more than five characters, a
// destination under six bytes, or any non-digit. For example, 100 becomes 00100.
int32_t PadFive(char *src, char *dst, uint32_t size) {
    gSeen.emplace_back(src);
    size_t n = std::strlen(src);
    if (n == 0 || n > 5 || size < 6) return 1;
    for (size_t i = 0; i < n; ++i)
        if (src[i] < '0' || src[i] > '9') return 1;
    std::snprintf(dst, size, "%05d", std::atoi(src));
    return 0;
}
// Accepts any input and writes kMaxKeyLen + 1 sevens, cut only by size, so the length check after
// conversion is exercised.
int32_t TooLong(char *, char *dst, uint32_t size) {
    std::snprintf(dst, size, "%s", std::string(kMaxKeyLen + 1, '7').c_str());
    return 0;
}

// The plug-in bound to prefix 0 of an open database's conversions.
struct TypedPrefix {
    ConvertElement el{};
    std::vector<char> buffer = std::vector<char>(kConvertBufferSize + 1);
    ConvertState cs{};
    // Installs this element as the only one in the active conversion state. As asserted below,
    // InputConversion(0) then finds it and InputConversion(1) finds nothing. The destructor clears
    // the active state.
    explicit TypedPrefix(FormatInputFn fn) {
        el.FormatInput = fn;
        el.kind = kConvertPrefix;
        el.number = 1;
        cs.elements = &el;
        cs.elementCount = 1;
        cs.buffer = buffer.data();
        SetActiveConvertState(&cs);
    }
    ~TypedPrefix() { SetActiveConvertState(nullptr); }
};

// Typed values are converted before the relation adds its bytes; the
// plug-in sees only what the user typed, never 0x01, 0xFF, a lowered last
// byte or a truncation character.
TEST_F(KeysTest, TypedValuesAreConvertedBeforeTheRelation) {
    TypedPrefix typed(PadFive);
    const ConvertElement *conv = InputConversion(0);
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(InputConversion(1), nullptr);
    // Conversion comes first: RelLess 100 pads to 00100, then lowers its last byte to / and
    // appends FF. In a range, a truncated key keeps only its converted prefix, so 2*9 gives 00002
    // plus FF and drops the part after the star. An empty quoted key with RelGreater spans O1 to
    // FF and never reaches the plug-in.
    const std::vector<KeyCase> cases = {
        {RelEqual, "100", "", 0, "00100", "", 0, TruncNone},
        {RelEqual, "\" 100 \"", "", 0, "00100", "", 0, TruncNone},
        {RelEqual, "10*", "", 0, "00010", "00010" + FF, 1, TruncRight},
        {RelEqual, "*", "", 0, "", FF, 1, TruncRight},
        {RelEqual, "100", "2000", 0, "00100", "02000", 1, TruncNone},
        {RelEqual, "1*", "2*", 0, "00001", "00002" + FF, 1, TruncNone},
        {RelEqual, "1", "2*9", 0, "00001", "00002" + FF, 1, TruncNone},
        {RelEqual, "*", "20", 0, "", "00020", 1, TruncNone},
        {RelEqual, "5", "*", 0, "00005", FF, 1, TruncNone},
        {RelLess, "100", "", 0, O1, "0010/" + FF, 1, TruncNone},
        {RelLessEq, "100", "", 0, O1, "00100", 1, TruncNone},
        {RelGreater, "100", "", 0, "00100" + O1, FF, 1, TruncNone},
        {RelGreaterEq, "-0", "", RT_IndexInputConv, "", "", 1, TruncNone},
        {RelGreaterEq, "100", "", 0, "00100", FF, 1, TruncNone},
        {RelGreaterEq, "", "", 0, "", FF, 1, TruncNone},
        {RelGreater, "\"\"", "", 0, O1, FF, 1, TruncNone},
        // Patterns are matched against the stored forms as typed.
        {RelEqual, "1?0", "", 0, "1?0", "", 0, TruncNone},
        {RelEqual, "*10", "", 0, "10", FF + "10", 1, TruncLeft},
        {RelEqual, "*10*", "", 0, "10", "", 1, TruncBoth},
        {RelEqual, "1*0", "", 0, "1", "0", 1, TruncInner},
        // Refused values; the relation's own errors come first.
        {RelEqual, "x", "", RT_IndexInputConv, "", "", 1, TruncNone},
        {RelEqual, "x*", "", RT_IndexInputConv, "", "", 1, TruncNone},
        {RelEqual, "5", "x", RT_IndexInputConv, "", "", 1, TruncNone},
        {RelLess, "x", "", RT_IndexInputConv, "", "", 1, TruncNone},
        {RelLess, "\" \"", "", P_ErrInExpr, "", "", 1, TruncNone},
        {RelLess, "1*", "", P_WrongChar, "", "", 1, TruncNone},
        {RelGreater, "1?", "", P_WrongChar, "", "", 1, TruncNone},
    };
    auto dt = std::make_unique<ClientData>();
    // The recorded sources are cleared here, so the checks after the loop see only this table's
    // values.
    gSeen.clear();
    for (const auto &c : cases) {
        std::snprintf(dt->search.key1, kKeyArea, "%s", c.key1);
        std::snprintf(dt->search.key2, kKeyArea, "%s", c.key2);
        uint16_t trunc = 99;
        int rc = ProcessKeys(dt.get(), c.relation, &trunc, conv);
        SCOPED_TRACE(std::string("key ") + c.key1 + " / " + c.key2 + " rel " + std::to_string(c.relation));
        EXPECT_EQ(rc, c.code);
        if (rc == 0) {
            EXPECT_EQ(std::string(dt->search.key1), c.out1);
            EXPECT_EQ(std::string(dt->search.key2), c.out2);
            EXPECT_EQ(dt->search.rangeFlag, c.range);
            EXPECT_EQ(trunc, c.trunc);
        }
    }
    ASSERT_FALSE(gSeen.empty());
    // Every source must be bare user text, with no relation bytes, truncation or mask characters,
    // quotes or outer spaces. This shows the quoted " 100 " was trimmed before conversion.
    for (const std::string &s : gSeen) {
        EXPECT_EQ(s.find_first_of(O1 + FF + "*?\""), std::string::npos) << s;
        EXPECT_FALSE(s.empty());
        EXPECT_NE(s.front(), ' ');
        EXPECT_NE(s.back(), ' ');
    }

    // A stored form that does not fit the key area is refused, not cut.
    TypedPrefix tooLong(TooLong);
    // TooLong now replaces PadFive as the active plug-in, so InputConversion(0) returns its
    // element.
    std::snprintf(dt->search.key1, kKeyArea, "%s", "1");
    dt->search.key2[0] = 0;
    uint16_t trunc = 0;
    EXPECT_EQ(ProcessKeys(dt.get(), RelEqual, &trunc, InputConversion(0)), RT_IndexInputConv);
}

}  // namespace
}  // namespace rt
