// UTF-8 conversion of the public interface: exact round trips through both
// 8-bit sets, refusal of characters a set lacks and of malformed input,
// decomposed accents, and bounded destinations.
#include <gtest/gtest.h>

#include <string>

#include "retrieval/utf8.h"

namespace {

std::string ToUtf8(uint16_t set, const std::string &bytes) {
    char out[1024];
    const size_t len = RTCharSetToUtf8(set, bytes.data(), bytes.size(), out, sizeof out);
    EXPECT_EQ(len, std::string(out).size());
    return out;
}

TEST(Utf8, EveryByteOfBothSetsRoundTrips) {
    for (uint16_t set : {uint16_t(0), uint16_t(1)}) {
        for (int b = 1; b < 256; ++b) {
            const std::string byte(1, char(b));
            const std::string utf8 = ToUtf8(set, byte);
            char back[8];
            size_t at = 99;
            uint32_t bad = 99;
            ASSERT_EQ(RTUtf8ToCharSet(set, utf8.c_str(), back, sizeof back, &at, &bad), RT_UTF8_Ok)
                << "set " << set << " byte " << b;
            EXPECT_EQ(std::string(back), byte) << "set " << set << " byte " << b;
        }
    }
}

TEST(Utf8, KnownCharacters) {
    struct Case {
        uint16_t set;
        const char *utf8;
        const char *bytes;
    } cases[] = {
        {1, "caf\xC3\xA9", "caf\xE9"},          // é
        {0, "caf\xC3\xA9", "caf\x82"},
        {1, "stra\xC3\x9F" "e", "stra\xDF" "e"},  // ß
        {0, "stra\xC3\x9F" "e", "stra\xE1" "e"},
        {1, "\xE2\x82\xAC", "\x80"},            // € exists in Windows-1252 only
        {0, "\xE2\x94\x8C", "\xDA"},            // box corner exists in code page 850 only
        {1, "cafe\xCC\x81", "caf\xE9"},         // e + combining acute
        {0, "A\xCC\x88", "\x8E"},               // A + combining diaeresis
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_EQ(RTUtf8ToCharSet(c.set, c.utf8, out, sizeof out, nullptr, nullptr), RT_UTF8_Ok) << c.utf8;
        EXPECT_EQ(std::string(out), c.bytes) << c.utf8;
    }
}

TEST(Utf8, RefusesWhatTheSetLacksAndMalformedInput) {
    struct Case {
        uint16_t set;
        const char *utf8;
        int rc;
        size_t offset;
        uint32_t character;
    } cases[] = {
        {0, "a \xE2\x82\xAC", RT_UTF8_NotInSet, 2, 0x20AC},      // € in code page 850
        {1, "x\xF0\x9F\x98\x80", RT_UTF8_NotInSet, 1, 0x1F600},  // an emoji
        {1, "\xE2\x94\x8C", RT_UTF8_NotInSet, 0, 0x250C},        // box corner in Windows-1252
        {1, "ab\xC3", RT_UTF8_Malformed, 2, 0},                   // cut short
        {1, "\xC0\xAF", RT_UTF8_Malformed, 0, 0},                 // over-long '/'
        {1, "\xED\xA0\x80", RT_UTF8_Malformed, 0, 0},             // a surrogate
        {1, "\xFF", RT_UTF8_Malformed, 0, 0},
    };
    for (const Case &c : cases) {
        char out[64];
        size_t at = 99;
        uint32_t bad = 99;
        EXPECT_EQ(RTUtf8ToCharSet(c.set, c.utf8, out, sizeof out, &at, &bad), c.rc) << c.utf8;
        EXPECT_EQ(at, c.offset) << c.utf8;
        EXPECT_EQ(bad, c.character) << c.utf8;
        EXPECT_EQ(std::string(out).find('?'), std::string::npos);
    }
}

TEST(Utf8, DestinationsAreBounded) {
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(RTUtf8ToCharSet(1, "abcdef", small, sizeof small, nullptr, nullptr), RT_UTF8_BufShort);
    EXPECT_EQ(std::string(small), "abc");
    EXPECT_EQ(RTUtf8ToCharSet(1, nullptr, small, sizeof small, nullptr, nullptr), RT_UTF8_Ok);
    EXPECT_EQ(std::string(small), "");
    EXPECT_EQ(RTUtf8ToCharSet(1, "abc", nullptr, 0, nullptr, nullptr), RT_UTF8_BufShort);

    // "é" needs two bytes: with room for three, "aé" does not fit whole and
    // the é is left out rather than cut.
    char out[4];
    EXPECT_EQ(RTCharSetToUtf8(1, "a\xE9\xE9", 3, out, sizeof out), 5u);
    EXPECT_EQ(std::string(out), "a\xC3\xA9");
    EXPECT_EQ(RTCharSetToUtf8(1, "a\xE9", 2, nullptr, 0), 3u);
    // Zero bytes inside the counted text are characters too.
    char withZero[8];
    EXPECT_EQ(RTCharSetToUtf8(1, "a\0b", 3, withZero, sizeof withZero), 3u);
    EXPECT_EQ(std::string(withZero, 3), std::string("a\0b", 3));
}

}  // namespace
