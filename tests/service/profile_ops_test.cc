// Tests of the profile-string operations CmdGetPPS and CmdWritePPS through
// RTFunction: a value written is read back, the default rules, the output
// size, key lists and the refused parameters.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "retrieval/retrieval.h"

namespace {

// Each test gets its own INI file in the test temp folder, named after the test, so tests never
// see each other's files.
class ProfileOps : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = ::testing::TempDir() + "profile_ops_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        // The file is removed before the test as well, so a run that failed earlier cannot leave a
        // file the next run would read.
        std::remove(file_.c_str());
    }
    void TearDown() override { std::remove(file_.c_str()); }

    void WriteFile(const std::string &text) { std::ofstream(file_) << text; }
    std::string ReadFile() {
        std::ifstream in(file_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // ptr[0] to ptr[3] carry section, key, value and file name. The return value is the service
    // result, and block.us[0] carries the result code.
    uint32_t Write(const char *section, const char *key, const char *value, ParmStruct &block) {
        ResetPS(&block);
        block.ptr[0] = const_cast<char *>(section);
        block.ptr[1] = const_cast<char *>(key);
        block.ptr[2] = const_cast<char *>(value);
        block.ptr[3] = file_.data();
        return RTFunction(RT_SERVICE_RETRIEVAL, CmdWritePPS, &block);
    }

    // Reads into buffer_ (filled with 'x' first) with output size `size`.
    uint32_t Read(const char *section, const char *key, const char *def, uint16_t size, ParmStruct &block) {
        // The 'x' fill lets tests see exactly how many bytes the read wrote, including the zero
        // byte.
        std::fill(std::begin(buffer_), std::end(buffer_), 'x');
        ResetPS(&block);
        block.ptr[0] = const_cast<char *>(section);
        block.ptr[1] = const_cast<char *>(key);
        block.ptr[2] = const_cast<char *>(def);
        block.ptr[3] = file_.data();
        block.ptr[4] = buffer_;
        // us[1] is the output size including the zero byte: a size of 4 gives "abc" in
        // ValueIsCutToTheOutputSize.
        block.us[1] = size;
        return RTFunction(RT_SERVICE_RETRIEVAL, CmdGetPPS, &block);
    }

    std::string file_;
    // 5000 bytes leaves room for the 4096-byte reads and the 129-byte defaults.
    char buffer_[5000];
};

// Writing to a missing file creates it with the section header, and the read finds the key even
// though section and key are written in a different case.
TEST_F(ProfileOps, WrittenValueIsReadBack) {
    ParmStruct block;
    ASSERT_EQ(0u, Write("MISC", "NextDocNr", "41", block));
    EXPECT_EQ(0, block.us[0]);
    EXPECT_EQ("[MISC]\nNextDocNr=41\n", ReadFile());
    ASSERT_EQ(0u, Read("misc", "NEXTDOCNR", "0", 64, block));
    EXPECT_EQ(0, block.us[0]);
    EXPECT_STREQ("41", buffer_);
    EXPECT_EQ('x', buffer_[3]) << "only the value and its zero byte are written";
}

// A missing key with a null, empty or over-long default yields "." instead of the default. A
// 128-character default is still copied and 129 is not.
TEST_F(ProfileOps, DefaultRules) {
    WriteFile("[A]\nk=v\n");
    const std::string def128(128, 'd'), def129(129, 'd');
    struct Case {
        const char *what;
        const char *key;
        const char *def;
        const char *expected;
    } cases[] = {
        {"found key ignores the default", "k", "dflt", "v"},
        {"missing key, given default", "none", "dflt", "dflt"},
        {"missing key, null default", "none", nullptr, "."},
        {"missing key, empty default", "none", "", "."},
        {"missing key, default of 128", "none", def128.c_str(), def128.c_str()},
        {"missing key, default of 129", "none", def129.c_str(), "."},
    };
    for (const Case &c : cases) {
        ParmStruct block;
        EXPECT_EQ(0u, Read("A", c.key, c.def, 4096, block)) << c.what;
        EXPECT_STREQ(c.expected, buffer_) << c.what;
    }
}

// The value is cut to size minus one characters plus a zero byte. A size of 1 leaves only the zero
// byte, and nothing past it is touched.
TEST_F(ProfileOps, ValueIsCutToTheOutputSize) {
    WriteFile("[A]\nk=abcdefgh\n");
    ParmStruct block;
    EXPECT_EQ(0u, Read("A", "k", "", 4, block));
    EXPECT_STREQ("abc", buffer_);
    EXPECT_EQ('x', buffer_[4]);
    EXPECT_EQ(0u, Read("A", "k", "", 1, block));
    EXPECT_STREQ("", buffer_);
    EXPECT_EQ('x', buffer_[1]);
}

// The list holds each key of [A] followed by a zero byte, then one more zero byte: "one", "two "
// and the end make 3+1+4+1+1 = 10 bytes. The comment and blank lines are skipped, the space before
// '=' is kept and keys of [B] are left out.
TEST_F(ProfileOps, NullKeyListsTheKeysOfTheSection) {
    WriteFile("[A]\none=1\n;c\n\ntwo =2\n[B]\nthree=3\n");
    ParmStruct block;
    EXPECT_EQ(0u, Read("A", nullptr, nullptr, 64, block));
    EXPECT_EQ(std::string("one\0two \0\0", 10), std::string(buffer_, 10));
    EXPECT_EQ('x', buffer_[10]);
}

// Each refused write returns 3 and leaves the file unchanged: a null value, a value of 4097
// characters, a section of 33 characters and a null key. A value of exactly 4096 characters is
// still written.
TEST_F(ProfileOps, RefusedWritesLeaveTheFileAlone) {
    WriteFile("[A]\nk=v\n");
    const std::string longValue(4097, 'v');
    const std::string longSection(33, 's');
    ParmStruct block;
    EXPECT_EQ(3u, Write("A", "k", nullptr, block));
    EXPECT_EQ(RT_IllPara, block.us[0]);
    EXPECT_EQ(3u, Write("A", "k", longValue.c_str(), block));
    EXPECT_EQ(3u, Write(longSection.c_str(), "k", "w", block));
    EXPECT_EQ(3u, Write("A", nullptr, "w", block));
    EXPECT_EQ("[A]\nk=v\n", ReadFile());
    EXPECT_EQ(0u, Write("A", "k", std::string(4096, 'w').c_str(), block));
    EXPECT_EQ("[A]\nk=" + std::string(4096, 'w') + "\n", ReadFile());
}

}  // namespace
