// Tests of the test plug-in libsearchtest.so, which expands a search term
// into a query text through FormatSearch.
#include <gtest/gtest.h>

#include "plugin_harness.h"

namespace rt {
namespace {

// Builds a version 1 record for prefix TI that varies only in parameter and OR word; the plug-in
// reads no other operator word or file name.
FormatSearchInfo Info(const char *parameter, const char *orWord) {
    FormatSearchInfo info{};
    info.version = 1;
    info.dbIniFile = "/data/db.ini";
    info.parameter = parameter;
    info.prefixIndex = 2;
    info.prefixName = "TI";
    info.andStr = "UND";
    info.orStr = orWord;
    info.notStr = "NICHT";
    info.toStr = "BIS";
    info.allStr = "*";
    info.singleStr = "?";
    return info;
}

TEST(SearchTestPlugin, ExpandsTermsAndTakesItsOtherPaths) {
    const LoadedPlugin &p = Plugin("searchtest");
    ASSERT_NE(p.handle, nullptr) << p.error;
    struct Case {
        const char *term;
        const char *parameter;
        const char *orWord;
        uint32_t size;
        const char *expected;
        int32_t result;
    };
    // For SAME at size 4, Append needs 4 characters plus the zero, 5 bytes, so the unchanged copy
    // is refused with result 1.
    const Case cases[] = {
        {"ROSE", nullptr, "ODER", 4096, "TI=\"ROSE\" ODER TI=\"ROSE-variant\"", 0},
        {"ROSE", "", "OR", 4096, "TI=\"ROSE\" OR TI=\"ROSE-variant\"", 0},
        {"ROSE", "X", "ODER", 4096, "TI=\"ROSE\" ODER TI=\"ROSEX\"", 0},
        {"rose rot", nullptr, "ODER", 4096, "TI=\"rose rot\" ODER TI=\"rose rot-variant\"", 0},
        {"SAMEWORD", nullptr, "ODER", 4096, "SAMEWORD", 0},
        {"failing", nullptr, "ODER", 4096, "", 1},
        {"a\"b", nullptr, "ODER", 4096, "", 1},
        {"ROSE", "x\"", "ODER", 4096, "", 1},
        // 32 characters: a target of 33 bytes holds them, one of 32 does not.
        {"ROSE", nullptr, "ODER", 33, "TI=\"ROSE\" ODER TI=\"ROSE-variant\"", 0},
        {"ROSE", nullptr, "ODER", 32, "", 1},
        {"SAME", nullptr, "ODER", 4, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.term) + " size " + std::to_string(c.size));
        FormatSearchInfo info = Info(c.parameter, c.orWord);
        // Call hands the plug-in a writable copy of the term and &info as its fourth argument,
        // inside a guarded target of c.size bytes.
        Conversion r = Call(p.search, c.term, c.size, &info);
        EXPECT_FALSE(r.overrun);
        EXPECT_EQ(r.result, c.result);
        // The text is compared only on success: a refused "fail" term returns before writing
        // anything, so the target may hold no zero at all.
        if (c.result == 0) {
            EXPECT_EQ(r.target, c.expected);
        }
    }
}

// Each of the three records must be refused before any expansion: a null pointer, a version other
// than 1, and a missing OR word.
TEST(SearchTestPlugin, RefusesAnIncompleteRecord) {
    const LoadedPlugin &p = Plugin("searchtest");
    ASSERT_NE(p.handle, nullptr) << p.error;
    FormatSearchInfo info = Info(nullptr, "ODER");
    EXPECT_EQ(Call(p.search, "ROSE", 64, static_cast<FormatSearchInfo *>(nullptr)).result, 1);
    info.version = 2;
    EXPECT_EQ(Call(p.search, "ROSE", 64, &info).result, 1);
    // A fresh record restores version 1, so only the null OR word causes this refusal.
    info = Info(nullptr, nullptr);
    EXPECT_EQ(Call(p.search, "ROSE", 64, &info).result, 1);
}

}  // namespace
}  // namespace rt
