// Every function result code that has a name has an English sentence, and
// a number without a code has the text for unknown codes.
#include "retrieval/english.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "retrieval/retrieval.h"

namespace {

// The code's name, through CmdGetErrorStr3 (66).
std::string CodeName(uint16_t code) {
    char name[80] = {};
    ParmStruct b{};
    b.ptr[0] = name;
    b.us[0] = code;
    RTFunction(RT_SERVICE_RETRIEVAL, CmdGetErrorStr3, &b);
    return name;
}

TEST(EnglishTexts, EveryNamedCodeHasASentence) {
    for (uint16_t code = 0; code < MAXERR; ++code) {
        const std::string name = CodeName(code);
        const std::string text = RTEnglishText(code);
        SCOPED_TRACE(std::to_string(code) + " " + name);
        if (name.rfind("Unbekannter Fehler", 0) == 0 || name == "RT_Reserved") {
            EXPECT_EQ(text, "Unknown error.");
        } else {
            EXPECT_NE(text, "Unknown error.");
            EXPECT_EQ(text.back(), '.');
        }
    }
    EXPECT_STREQ(RTEnglishText(P_CloseBrackExp), "The query lacks a closing parenthesis.");
    EXPECT_STREQ(RTEnglishText(500), "Unknown error.");
}

}  // namespace
