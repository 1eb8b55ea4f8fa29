// Text helpers: ASCII-only case folding, blank trimming, reversal.
#include "platform/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace rt {
namespace {

// Each case checks only whether the result is zero; the sign and size of unequal results are
// checked after the loop.
TEST(Text, CaseInsensitiveCompare) {
    struct Case {
        const char *a, *b;
        // A length of 0 picks strcasecmp, because strncasecmp with length 0 compares nothing and
        // reports equal, as the check after the loop expects.
        size_t n;  // 0: strcasecmp
        bool equal;
    } cases[] = {
        {"MISC", "misc", 0, true},
        {"DB", "DBNAME", 0, false},
        {"\xC4", "\xE4", 0, false},  // no folding above 0x7F
        {"a[", "A{", 0, false},      // only letters fold
        {"", "", 0, true},
        {"DBNAME", "dbshort", 2, true},
        {"DBNAME", "dbshort", 3, false},
        {"abc", "xyz", 0, false},
    };
    for (const auto &c : cases) {
        int r = c.n ? strncasecmp(c.a, c.b, c.n) : strcasecmp(c.a, c.b);
        EXPECT_EQ(r == 0, c.equal) << c.a << " / " << c.b << " / " << c.n;
    }
    EXPECT_EQ(strncasecmp("abc", "xyz", 0), 0);
    EXPECT_LT(strcasecmp("DB", "DBNAME"), 0);    // the text that ends first
    // 'a' - 'B' is 97 - 66 = 31, while the folded letters would give 'a' - 'b' = -1, so the
    // expected result uses the bytes as given.
    EXPECT_EQ(strcasecmp("a", "B"), 'a' - 'B');  // difference of the unfolded bytes
    // As unsigned bytes, 0xE4 (228) is greater than 0xC4 (196); read as signed char, both would be
    // negative.
    EXPECT_GT(strcasecmp("\xE4", "\xC4"), 0);    // bytes compared as unsigned
}

TEST(Text, Trimming) {
    struct Case {
        void (*fn)(char *);
        const char *in, *out;
    } cases[] = {
        {ScanRBlanks, "  a b  ", "  a b"}, {ScanLBlanks, "  a b  ", "a b  "},
        {ScanOffBlanks, "  a b  ", "a b"}, {ScanOffBlanks, "    ", ""},
        {ScanOffBlanks, " a\t", "a\t"},  // blanks only, a tab stays
        {ScanOffBlanks, "", ""},           {StripWS, "value \t\v\f\r\n", "value"},
        {StripWS, "a\r\n", "a"},           {StripWS, " \n", ""},
        {StripWS, "\tx", "\tx"},
    };
    for (const auto &c : cases) {
        std::string s = c.in;
        // Each helper edits the buffer in place, and c_str reads the result up to the first zero
        // byte.
        c.fn(s.data());
        EXPECT_STREQ(s.c_str(), c.out) << '"' << c.in << '"';
    }
}

TEST(Text, Reverse) {
    for (auto [in, out] : {std::pair{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abcde", "edcba"}}) {
        std::string s = in;
        // strrev must return the same pointer it was given.
        EXPECT_EQ(strrev(s.data()), s.data());
        EXPECT_STREQ(s.c_str(), out);
    }
}

TEST(Text, WriteStringLineWritesOnlyShortTexts) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    // Stderr now goes to the pipe's write end. The expected text shows that 256 characters, an
    // empty text and a null pointer print nothing, and that nothing is added between outputs.
    int saved = dup(2);
    dup2(pipefd[1], 2);
    WriteStringLine(std::string(256, 'x').c_str());
    WriteStringLine("");
    WriteStringLine(nullptr);
    WriteStringLine("hi");
    WriteStringLine(std::string(255, 'y').c_str());
    // Descriptor 2 is restored and both write ends are closed before reading, because read returns
    // 0 only once no write end is open; otherwise the loop would block.
    dup2(saved, 2);
    close(saved);
    close(pipefd[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    close(pipefd[0]);
    EXPECT_EQ(got, "hi" + std::string(255, 'y'));
}

}  // namespace
}  // namespace rt
