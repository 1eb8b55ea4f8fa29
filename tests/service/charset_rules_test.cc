// Tests of the dispatcher's character-set rules: in-conversion of the
// caller's texts into copies, out-conversion of texts and entry lists in
// place, and the special rules of the profile operations, for every pair of
// caller and database character sets. The ANSI letter a-umlaut is 0xE4, the
// OEM one 0x84.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "service/charset.h"
#include "retrieval/retrieval.h"
#include "service/dispatcher.h"

namespace {

constexpr char kAnsi[] = "\xE4x";
constexpr char kOem[] = "\x84x";

class CharsetRules : public ::testing::Test {
protected:
    void SetUp() override {
        saved_caller_ = rt::gDispatch.callerCharType;
        saved_db_ = rt::gDispatch.dbCharType;
        rt::ResetCharTables();
    }
    void TearDown() override {
        rt::gDispatch.callerCharType = saved_caller_;
        rt::gDispatch.dbCharType = saved_db_;
    }
    static void Set(uint16_t caller, uint16_t db) {
        rt::gDispatch.callerCharType = caller;
        rt::gDispatch.dbCharType = db;
    }
    uint16_t saved_caller_ = 0, saved_db_ = 0;
};

using rt::kCharAnsi;
using rt::kCharOem;
using rt::TextConv;

TEST_F(CharsetRules, InConversionIntoCopies) {
    struct Case {
        const char *what;
        TextConv conv;
        uint16_t caller, db;
        const char *in, *out;
    } cases[] = {
        {"in, equal sets copy", TextConv::In, kCharAnsi, kCharAnsi, kAnsi, kAnsi},
        {"in, equal OEM sets copy", TextConv::In, kCharOem, kCharOem, kOem, kOem},
        {"in, ANSI caller, OEM database", TextConv::In, kCharAnsi, kCharOem, kAnsi, kOem},
        {"in, OEM caller, ANSI database", TextConv::In, kCharOem, kCharAnsi, kOem, kAnsi},
        {"none copies", TextConv::None, kCharAnsi, kCharOem, kAnsi, kAnsi},
        {"profile write, OEM caller", TextConv::OemToAnsiIfCallerOem, kCharOem, kCharOem, kOem, kAnsi},
        {"profile write, ANSI caller", TextConv::OemToAnsiIfCallerOem, kCharAnsi, kCharOem, kAnsi, kAnsi},
        {"profile read, OEM caller, ANSI db", TextConv::OemToAnsiIfCallerOemDbAnsi, kCharOem, kCharAnsi, kOem,
         kAnsi},
        {"profile read, OEM caller, OEM db", TextConv::OemToAnsiIfCallerOemDbAnsi, kCharOem, kCharOem, kOem, kOem},
        {"profile read, ANSI caller, OEM db", TextConv::OemToAnsiIfCallerOemDbAnsi, kCharAnsi, kCharOem, kAnsi,
         kAnsi},
    };
    for (const Case &c : cases) {
        Set(c.caller, c.db);
        char source[8];
        std::strcpy(source, c.in);
        char copy[8] = "zzzzzzz";
        rt::ConvertInto(c.conv, source, copy);
        EXPECT_STREQ(c.out, copy) << c.what;
        EXPECT_STREQ(c.in, source) << c.what << ": the caller's text stays as it was";
    }
}

TEST_F(CharsetRules, OutConversionInPlace) {
    struct Case {
        uint16_t caller, db;
        const char *in, *out;
    } cases[] = {
        {kCharAnsi, kCharAnsi, kOem, kOem},
        {kCharOem, kCharOem, kAnsi, kAnsi},
        {kCharAnsi, kCharOem, kOem, kAnsi},
        {kCharOem, kCharAnsi, kAnsi, kOem},
    };
    for (const Case &c : cases) {
        Set(c.caller, c.db);
        char text[8];
        std::strcpy(text, c.in);
        rt::OutConvert(text);
        EXPECT_STREQ(c.out, text) << c.caller << "/" << c.db;
    }
}

TEST_F(CharsetRules, EntryListConvertsTextsButNotTheirValues) {
    Set(kCharAnsi, kCharOem);
    // "\x84" value 0x84848484, "b\x84" value 0x00000084, end.
    const char list[] = "\x84\0\x84\x84\x84\x84" "b\x84\0\x84\0\0\0" "\0\x84";
    char buffer[sizeof list];
    std::memcpy(buffer, list, sizeof list);
    rt::OutConvertEntryList(buffer);
    const char expected[] = "\xE4\0\x84\x84\x84\x84" "b\xE4\0\x84\0\0\0" "\0\x84";
    EXPECT_EQ(0, std::memcmp(expected, buffer, sizeof list));
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(CharsetRules, ProfileOperationsConvertTheirTexts) {
    const std::string file = ::testing::TempDir() + "charset_rules.ini";
    std::remove(file.c_str());
    // An OEM caller writes: section, key and value reach the file in ANSI.
    Set(kCharOem, kCharOem);
    char section[] = "S\x84";
    char key[] = "K\x84";
    char value[] = "V\x84";
    ParmStruct block;
    ResetPS(&block);
    block.ptr[0] = section;
    block.ptr[1] = key;
    block.ptr[2] = value;
    block.ptr[3] = const_cast<char *>(file.c_str());
    ASSERT_EQ(0u, RTFunction(RT_SERVICE_RETRIEVAL, CmdWritePPS, &block));
    EXPECT_EQ("[S\xE4]\nK\xE4=V\xE4\n", ReadFile(file));
    EXPECT_EQ(section, block.ptr[0]);
    EXPECT_EQ(value, block.ptr[2]);
    EXPECT_STREQ("V\x84", value);

    // An OEM caller reads from an ANSI database's point of view: the names
    // are converted to ANSI, the value handed back out-converted to OEM.
    Set(kCharOem, kCharAnsi);
    char out[32];
    ResetPS(&block);
    block.ptr[0] = section;
    block.ptr[1] = key;
    block.ptr[3] = const_cast<char *>(file.c_str());
    block.ptr[4] = out;
    block.us[1] = sizeof out;
    ASSERT_EQ(0u, RTFunction(RT_SERVICE_RETRIEVAL, CmdGetPPS, &block));
    EXPECT_STREQ("V\x84", out);

    // With an OEM database the names are not converted: the ANSI section is
    // not found and the default comes back.
    Set(kCharOem, kCharOem);
    ASSERT_EQ(0u, RTFunction(RT_SERVICE_RETRIEVAL, CmdGetPPS, &block));
    EXPECT_STREQ(".", out);
    std::remove(file.c_str());
}

}  // namespace
