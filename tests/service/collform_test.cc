// Tests of operations 53 and 54 through RTFunction: a text into its
// collation form under the open database's table and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "retrieval/retrieval.h"
#include "storage/collate.h"
#include "storage/gdata.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

class CollFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = test::MakeFixtureDb("TI: Alpha\n\nTI: Beta\n\n", {}, [](build::BuildDesc &d) {
            d.collation = build::CollationKind::BuiltIn;
        });
        ASSERT_TRUE(db_->ok()) << db_->error;
        here_ = std::make_unique<test::ScopedChdir>(db_->dir);
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>(db_->name.c_str());
        b.us[0] = 1;  // the caller uses ANSI
        ASSERT_EQ(RTFunction(RT_SERVICE_RETRIEVAL, CmdInit, &b), 0u);
        ASSERT_EQ(b.us[0], 0);
        // a-umlaut weighs like A followed by E.
        CmpTab[2 * 0xE4] = 'A';
        CmpTab[2 * 0xE4 + 1] = 'E';
    }
    void TearDown() override {
        ParmStruct b{};
        RTFunction(RT_SERVICE_RETRIEVAL, CmdExit, &b);
        CmpTabInit(CmpTab);
    }
    uint32_t Run(uint16_t op, const char *text, char *out, uint32_t size, uint16_t us0 = 0) {
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>(text);
        b.ptr[1] = out;
        b.ul[1] = size;
        b.us[0] = us0;
        uint32_t r = RTFunction(RT_SERVICE_RETRIEVAL, op, &b);
        us0_ = b.us[0];
        return r;
    }
    std::unique_ptr<test::FixtureDb> db_;
    std::unique_ptr<test::ScopedChdir> here_;
    uint16_t us0_ = 0;
};

TEST_F(CollFormTest, IntoCollationFormAndBack) {
    char out[64];
    ASSERT_EQ(Run(CmdChar2DblChar, "\xE4rger", out, sizeof out), 0u);
    EXPECT_STREQ(out, "AErger");
    ASSERT_EQ(Run(CmdDblChar2Char, "AErger", out, sizeof out), 0u);
    EXPECT_STREQ(out, "\xE4rger");
    // Cut to the buffer size; us[0] stays as the caller passed it.
    ASSERT_EQ(Run(CmdChar2DblChar, "\xE4rger", out, 3), 0u);
    EXPECT_STREQ(out, "AE");
    EXPECT_EQ(Run(CmdChar2DblChar, "abc", out, sizeof out, 7), uint32_t(ReturnError));
    EXPECT_EQ(us0_, 7);
    EXPECT_STREQ(out, "abc");
    // A missing buffer or text is refused.
    EXPECT_EQ(Run(CmdChar2DblChar, "abc", nullptr, 10), uint32_t(ReturnError));
    EXPECT_EQ(us0_, RT_IllPara);
    EXPECT_EQ(Run(CmdDblChar2Char, nullptr, out, 10), uint32_t(ReturnError));
    EXPECT_EQ(us0_, RT_IllPara);
}

TEST(CollFormNoDb, NeedsAnOpenDatabase) {
    char out[8] = "x";
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>("abc");
    b.ptr[1] = out;
    b.ul[1] = sizeof out;
    EXPECT_EQ(RTFunction(RT_SERVICE_RETRIEVAL, CmdChar2DblChar, &b), uint32_t(IllFunc));
    EXPECT_STREQ(out, "x");
}

}  // namespace
}  // namespace rt
