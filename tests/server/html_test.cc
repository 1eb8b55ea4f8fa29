// HTML entity table.
#include "html.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace rt {
namespace {

// 0x0D maps to nothing and 0x0A stays itself; every other byte here becomes a numeric or named
// entity, or stays the plain character.
TEST(Html, NamedCases) {
    struct Case {
        unsigned char byte;
        const char *text;
    } cases[] = {
        {0x0D, ""},         {0x0A, "\n"},      {0x09, "&#9;"},     {0x00, "&#0;"},     {0x1F, "&#31;"},
        {0x22, "&quot;"},   {0x26, "&amp;"},   {0x3C, "&lt;"},     {0x3E, "&gt;"},     {0x5C, "&#92;"},
        {0x60, "&#96;"},    {0x7F, "&#127;"},  {0x80, "&#128;"},   {0xA0, "&#160;"},   {0xBF, "&#191;"},
        {0xC0, "&Agrave;"}, {0xC6, "&AElig;"}, {0xD0, "&ETH;"},    {0xD5, "&Otilde;"}, {0xD7, "&#215;"},
        {0xDE, "&THORN;"},  {0xDF, "&szlig;"}, {0xE9, "&eacute;"}, {0xED, "&iacute;"}, {0xF7, "&#247;"},
        {0xFF, "&yuml;"},   {'a', "a"},        {' ', " "},         {'\'', "'"},        {'~', "~"},
    };
    // Printing int(c.byte) names a failing byte by its number, since an unsigned char would print
    // as a character.
    for (const auto &c : cases) EXPECT_STREQ(WEB_tagent(c.byte), c.text) << int(c.byte);
}

// Rules that cover whole ranges, computed here independently of the table.
TEST(Html, Ranges) {
    // Bytes that match no branch below, such as CR, LF, 0x7F and the six escaped ASCII characters,
    // are checked only in NamedCases.
    for (int b = 0; b < 256; ++b) {
        std::string t = WEB_tagent(static_cast<unsigned char>(b));
        std::string numeric = "&#" + std::to_string(b) + ";";
        if ((b < 0x20 && b != 0x0A && b != 0x0D) || (b >= 0x80 && b <= 0xBF) || b == 0xD7 || b == 0xF7) {
            EXPECT_EQ(t, numeric) << b;
        } else if (b >= 0xC0) {
            // A named entity whose first letter is the letter's base, upper
            // case for the capitals 0xC0-0xDE.
            ASSERT_GE(t.size(), 4u) << b;
            EXPECT_EQ(t.front(), '&');
            EXPECT_EQ(t.back(), ';');
            EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(t[1]))) << b;
            // The boundary is 0xDF: that byte and every byte above it give a lower-case first
            // letter.
            EXPECT_EQ(std::isupper(static_cast<unsigned char>(t[1])) != 0, b < 0xDF) << b;
        } else if (b >= 0x20 && b <= 0x7E && std::string("\"&<>\\`").find(char(b)) == std::string::npos) {
            EXPECT_EQ(t, std::string(1, char(b))) << b;
        }
    }
}

TEST(Html, AppendHtmlEntities) {
    std::string out = "x";
    const char text[] = "a<b>\r\n\xE4&";
    // sizeof text - 1 leaves out the terminating NUL; the CR is dropped, the LF is kept, and
    // everything is appended after the existing "x".
    AppendHtmlEntities(out, text, sizeof text - 1);
    EXPECT_EQ(out, "xa&lt;b&gt;\n&auml;&amp;");
    // A null text with a nonzero length appends nothing.
    AppendHtmlEntities(out, nullptr, 5);
    EXPECT_EQ(out, "xa&lt;b&gt;\n&auml;&amp;");
}

}  // namespace
}  // namespace rt
