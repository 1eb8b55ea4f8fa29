// display_key_test.cc - positioning the index display at a start key
// (Display0): the list's length, the exact and prefix flags, the step back,
// rejected forms, and the display state it leaves for the windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "display_fixture.h"
#include "platform/memory.h"
#include "query/display.h"
#include "retrieval/retrieval.h"
#include "service/display_cmds.h"

namespace rt {
namespace {

using test::HandIndex;
using test::HandKey;

const std::vector<HandKey> kTitles = {{"LILIE", 3}, {"NELKE", 1}, {"ROSE", 7},
                                      {"ROSEN", 2}, {"TULPE", 5}, {"VEILCHEN", 4}};
const std::vector<HandKey> kAuthors = {{"MEIER", 2}, {"MUELLER", 1}, {"SCHMIDT", 3}};

struct Outcome {
    int rc;
    uint32_t count, notExact, notPrefix, start;  // start: 0-based line of the prefix
};

Outcome Open(ClientData *dt, const std::string &text, uint32_t notExactIn = 0) {
    std::vector<char> t(text.begin(), text.end());
    t.push_back(0);
    DisplayInfo info{};
    info.notExact = notExactIn;
    info.firstPos = 9;
    info.buffer = t.data();
    const int rc = Display0(dt, t.data(), &info);
    EXPECT_EQ(info.result, rc);
    EXPECT_EQ(info.buffer, nullptr);
    EXPECT_EQ(info.firstPos, 0u);
    EXPECT_EQ(std::string(t.data()), text);  // the caller's text is not changed
    return {rc, info.count, info.notExact, info.notPrefix, gDisplay.start - 2};
}

class DisplayKey : public ::testing::Test {
protected:
    void SetUp() override {
        // Two lines per block: the lists start in and across blocks of a
        // three-level index.
        idx_.Install({{"TI", kTitles}, {"AU", kAuthors}});
    }
    HandIndex idx_{16, 2};
};

TEST_F(DisplayKey, EdgeCases) {
    constexpr uint32_t B = kDisplayStepBack;
    struct Case {
        const char *text;
        uint32_t notExactIn;
        Outcome want;
    } const cases[] = {
        // Empty key, blanks only, a prefix alone: the whole prefix.
        {"", 0, {0, 6, 1, 0, 0}},
        {"   ", 0, {0, 6, 1, 0, 0}},
        {"TI=", 0, {0, 6, 1, 0, 0}},
        {"  AU =  ", 0, {0, 3, 1, 0, 0}},
        {"TI=*", 0, {0, 6, 1, 0, 0}},
        // A key in the index.
        {"TI=ROSE", 0, {0, 4, 0, 0, 2}},
        {"TI=ROSE", B, {0, 4, 0, 0, 2}},
        {"ti = ROSE ", 0, {0, 4, 0, 0, 2}},
        {"ROSE", 0, {0, 4, 0, 0, 2}},  // the default prefix
        {"AU=MUELLER", 0, {0, 2, 0, 0, 1}},
        // A beginning of the next line: no step back.
        {"TI=ROS", 0, {0, 4, 1, 0, 2}},
        {"TI=ROS", B, {0, 4, 1, 0, 2}},
        // Between two lines: from the next line, or with the step back from
        // the line before the key's place.
        {"TI=PFLANZE", 0, {0, 4, 1, 1, 2}},
        {"TI=PFLANZE", B, {0, 5, 1, 1, 1}},
        {"TI=ROSENROT", 0, {0, 2, 1, 1, 4}},
        {"TI=ROSENROT", B, {0, 3, 1, 1, 3}},
        // Before the first line: nothing to step back to.
        {"TI=AAA", B, {0, 6, 1, 1, 0}},
        // Beyond the last line: an empty list.
        {"TI=ZZZ", 0, {0, 0, 0, 0, 0xFFFFFFFF}},
        {"TI=ZZZ", B, {0, 0, 0, 0, 0xFFFFFFFF}},
        // Right truncation and ranges.
        {"TI=ROSE*", 0, {0, 2, 0, 0, 2}},
        {"TI=RO*", B, {0, 2, 1, 0, 2}},
        {"TI=ROSEX*", 0, {0, 0, 0, 0, 0xFFFFFFFF}},
        {"TI=N BIS S", 0, {0, 3, 1, 0, 1}},
        {"TI=NELKE BIS ROSE", 0, {0, 2, 0, 0, 1}},
        // Rejected forms.
        {"TI<ROSE", 0, {RT_EmptyOrder, 0, 0, 0, 0}},
        {"TI>=ROSE", 0, {RT_EmptyOrder, 0, 0, 0, 0}},
        {"TI=(A , B)", 0, {RT_EmptyOrder, 0, 0, 0, 0}},
        {"ROSE UND LILIE", 0, {RT_EmptyOrder, 0, 0, 0, 0}},
        {"TX=ROSE", 0, {RT_EmptyOrder, 0, 0, 0, 0}},
        {"TI=\"ROSE", 0, {RT_EmptyOrder, 0, 0, 0, 0}},
        {"TI=ROSE?", 0, {P_WrongChar, 0, 0, 0, 0}},
        {"TI=*OSE", 0, {P_WrongChar, 0, 0, 0, 0}},
        {"TI=*OS*", 0, {P_WrongChar, 0, 0, 0, 0}},
        {"TI=R*E", 0, {P_WrongChar, 0, 0, 0, 0}},
        {"TI=R?SE BIS T", 0, {P_WrongChar, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.notExactIn == B ? " (step back)" : ""));
        // A list to be left alone by failures.
        ASSERT_EQ(Open(idx_.dt(), "TI=NELKE").rc, 0);
        const uint32_t keptStart = gDisplay.start, keptCount = gDisplay.count;
        const Outcome got = Open(idx_.dt(), c.text, c.notExactIn);
        EXPECT_EQ(got.rc, c.want.rc);
        if (c.want.rc != 0) {
            EXPECT_EQ(gDisplay.start, keptStart);
            EXPECT_EQ(gDisplay.count, keptCount);
            continue;
        }
        EXPECT_EQ(got.count, c.want.count);
        EXPECT_EQ(got.notExact, c.want.notExact);
        EXPECT_EQ(got.notPrefix, c.want.notPrefix);
        EXPECT_EQ(got.start, c.want.start);
        EXPECT_EQ(gDisplay.count, c.want.count);
    }
}

TEST_F(DisplayKey, WindowsFollowTheList) {
    char buf[1024];
    ASSERT_EQ(Open(idx_.dt(), "TI=PFLANZE", kDisplayStepBack).rc, 0);
    DisplayInfo w{};
    w.firstPos = 0;
    w.lastPos = 4;
    w.buffer = buf;
    ASSERT_EQ(DisplayMatch1(idx_.dt(), &w), 0);
    std::vector<std::string> texts;
    for (const char *p = buf; *p != 0; p += std::strlen(p) + 5) texts.push_back(p);
    EXPECT_EQ(texts, (std::vector<std::string>{"NELKE", "ROSE", "ROSEN", "TULPE", "VEILCHEN"}));
    EXPECT_EQ(GetDWord(buf + 6), 1u);

    w.lastPos = 5;
    EXPECT_EQ(DisplayMatch1(idx_.dt(), &w), RT_RangeErr);

    // After an empty list every window is out of range.
    ASSERT_EQ(Open(idx_.dt(), "TI=ZZZ").rc, 0);
    w.lastPos = 0;
    EXPECT_EQ(DisplayMatch1(idx_.dt(), &w), RT_RangeErr);
}

TEST_F(DisplayKey, OverlongTextsAndKeys) {
    EXPECT_EQ(Open(idx_.dt(), "TI=" + std::string(246, 'A')).rc, 0);
    EXPECT_EQ(Open(idx_.dt(), "TI=" + std::string(247, 'A')).rc, P_ErrInExpr);
    EXPECT_EQ(Open(idx_.dt(), "TI=" + std::string(600, 'A')).rc, P_ErrInExpr);
    EXPECT_EQ(Open(idx_.dt(), std::string(4096, ' ')).rc, 0);
    EXPECT_EQ(Open(idx_.dt(), std::string(4097, ' ')).rc, RT_IllPara);
}

// Typed keys in lower case are stored in upper case.
int32_t Upper(char *src, char *dst, uint32_t size) {
    std::snprintf(dst, size, "%s", src);
    for (char *p = dst; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return 0;
}
int32_t Refuse(char *, char *, uint32_t) {
    return 1;
}

struct InputPlugin {
    ConvertElement el{};
    std::vector<char> buffer = std::vector<char>(kConvertBufferSize + 1);
    ConvertState cs{};
    InputPlugin(int prefix, FormatInputFn fn) {
        el.FormatInput = fn;
        el.kind = kConvertPrefix;
        el.number = static_cast<uint16_t>(prefix + 1);
        cs.elements = &el;
        cs.elementCount = 1;
        cs.buffer = buffer.data();
        SetActiveConvertState(&cs);
    }
    ~InputPlugin() { SetActiveConvertState(nullptr); }
};

TEST_F(DisplayKey, StartKeyThroughTheInputPlugin) {
    {
        InputPlugin plugin(0, Upper);
        const Outcome got = Open(idx_.dt(), "TI=rose");
        EXPECT_EQ(got.rc, 0);
        EXPECT_EQ(got.start, 2u);
        EXPECT_EQ(got.notExact, 0u);  // compared in the stored form
        EXPECT_EQ(got.notPrefix, 0u);
        const Outcome trunc = Open(idx_.dt(), "TI=ros*");
        EXPECT_EQ(trunc.count, 2u);
        EXPECT_EQ(trunc.notPrefix, 0u);
    }
    {
        // A failing input conversion of the key search is reported.
        InputPlugin plugin(1, Refuse);
        EXPECT_EQ(Open(idx_.dt(), "AU=MEIER").rc, RT_IndexInputConv);
        EXPECT_EQ(Open(idx_.dt(), "TI=ROSE").rc, 0);
    }
}

TEST_F(DisplayKey, AdapterReportsTheListInTheBlock) {
    ParmStruct ps{};
    char text[] = "TI=PFLANZE";
    ps.ptr[0] = text;
    ps.ul[2] = kDisplayStepBack;
    ASSERT_EQ(TsrDisplay0(&ps), 0);
    EXPECT_EQ(ps.us[0], 0);
    EXPECT_EQ(ps.ul[0], 1u);
    EXPECT_EQ(ps.ul[1], 5u);
    EXPECT_EQ(ps.ul[3], 1u);
    EXPECT_EQ(ps.ul[4], 6u);  // keys of the prefix
    EXPECT_EQ(ps.ul[5], 1u);
    EXPECT_EQ(ps.ul[6], 1u);

    ParmStruct bad{};
    char rejected[] = "TI<ROSE";
    bad.ptr[0] = rejected;
    bad.ul[0] = bad.ul[1] = 77;
    EXPECT_EQ(TsrDisplay0(&bad), RT_EmptyOrder);
    EXPECT_EQ(bad.us[0], RT_EmptyOrder);
    EXPECT_EQ(bad.ul[0], 77u);  // nothing else written on failure
    EXPECT_EQ(bad.ul[1], 77u);
}

}  // namespace
}  // namespace rt
