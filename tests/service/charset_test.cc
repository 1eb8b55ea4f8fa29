// ANSI/OEM tables, checked against the C library's iconv as an independent
// reference for every character both sets have, plus the listed replacements.
#include "service/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace rt {
namespace {

// One byte through iconv; nothing when the target set lacks the character.
std::optional<uint8_t> Iconv(const char *to, const char *from, uint8_t byte) {
    // Opens a fresh converter on every call, so each byte is checked with no state left over from
    // earlier bytes; iconv_t(-1) means this iconv does not know one of the two sets.
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return std::nullopt;
    char in[1] = {char(byte)};
    char out[8];
    char *ip = in, *op = out;
    size_t il = 1, ol = sizeof out;
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // A failed conversion, or one that gives anything other than exactly one byte, counts as no
    // counterpart, so a partial or multi-byte result is never compared.
    if (rc == size_t(-1) || op - out != 1) return std::nullopt;
    return uint8_t(out[0]);
}

// The replacements for characters the other set lacks (and the no-break
// space, which is replaced although both sets have it).
const std::map<uint8_t, uint8_t> kAnsiReplacements = {
    {0x80, 0x80}, {0x81, 0x81}, {0x82, 0x2C}, {0x84, 0x2C}, {0x85, 0x5F}, {0x86, 0xFD}, {0x87, 0xFC},
    {0x88, 0x88}, {0x89, 0x25}, {0x8A, 0x53}, {0x8B, 0x3C}, {0x8C, 0x4F}, {0x8D, 0x8D}, {0x8E, 0x8E},
    {0x8F, 0x8F}, {0x90, 0x90}, {0x91, 0x60}, {0x92, 0x27}, {0x93, 0x22}, {0x94, 0x22}, {0x95, 0x95},
    {0x96, 0x2D}, {0x97, 0x5F}, {0x98, 0x98}, {0x99, 0x99}, {0x9A, 0x73}, {0x9B, 0x3E}, {0x9C, 0x6F},
    {0x9D, 0x9D}, {0x9E, 0x9E}, {0x9F, 0x59}, {0xA0, 0x20},
};
// Keys are code page 850 bytes, and values are the Windows-1252 bytes kOemToAnsi must hold for
// them; kAnsiReplacements plays the same part for kAnsiToOem.
const std::map<uint8_t, uint8_t> kOemReplacements = {
    {0x0F, 0xA4}, {0x14, 0xB6}, {0x15, 0xA7}, {0xB0, 0x5F}, {0xB1, 0x5F}, {0xB2, 0x5F}, {0xB3, 0xA6},
    {0xB4, 0xA6}, {0xB9, 0xA6}, {0xBA, 0xA6}, {0xBB, 0x2B}, {0xBC, 0x2B}, {0xBF, 0x2B}, {0xC0, 0x2B},
    {0xC1, 0x2D}, {0xC2, 0x2D}, {0xC3, 0x2B}, {0xC4, 0x2D}, {0xC5, 0x2B}, {0xC8, 0x2B}, {0xC9, 0x2B},
    {0xCA, 0x2D}, {0xCB, 0x2D}, {0xCC, 0xA6}, {0xCD, 0x2D}, {0xCE, 0x2B}, {0xD5, 0x69}, {0xD9, 0x2B},
    {0xDA, 0x2B}, {0xDB, 0x5F}, {0xDC, 0x5F}, {0xDF, 0x5F}, {0xF2, 0x5F}, {0xFE, 0x5F}, {0xFF, 0x20},
};

// Walks all 256 bytes. A byte listed in replacements must map to its listed value, and any other
// byte must equal iconv's single-byte answer. A byte with neither stops the check.
void CheckAgainstIconv(const uint8_t *table, const char *to, const char *from,
                       const std::map<uint8_t, uint8_t> &replacements) {
    // Probing with 'A' first separates an iconv that lacks a code page from a byte that has no
    // counterpart, so a missing converter fails once with a clear message.
    ASSERT_TRUE(Iconv(to, from, 'A').has_value()) << "iconv lacks " << from << " or " << to;
    int agreed = 0;
    for (int b = 0; b < 256; ++b) {
        auto rep = replacements.find(uint8_t(b));
        if (rep != replacements.end()) {
            EXPECT_EQ(table[b], rep->second) << from << " byte " << b;
            continue;
        }
        auto want = Iconv(to, from, uint8_t(b));
        ASSERT_TRUE(want.has_value()) << from << " byte " << b << " has no counterpart and no replacement";
        EXPECT_EQ(table[b], *want) << from << " byte " << b;
        ++agreed;
    }
    EXPECT_EQ(agreed + int(replacements.size()), 256);
}

TEST(Charset, AnsiToOemAgreesWithIconv) {
    CheckAgainstIconv(kAnsiToOem, "CP850", "CP1252", kAnsiReplacements);
}

TEST(Charset, OemToAnsiAgreesWithIconv) {
    CheckAgainstIconv(kOemToAnsi, "CP1252", "CP850", kOemReplacements);
}

// Starts at 0x20 so control bytes are left out; every other byte not replaced on the ANSI side
// must survive ANSI to OEM and back unchanged.
TEST(Charset, RoundTripKeepsSharedCharacters) {
    for (int b = 0x20; b < 256; ++b) {
        if (kAnsiReplacements.count(uint8_t(b))) continue;
        EXPECT_EQ(kOemToAnsi[kAnsiToOem[b]], b) << b;
    }
}

// Right after ResetCharTables, the settable pair in gCharTables must match the fixed tables byte
// for byte.
TEST(Charset, SettableTablesStartAsTheFixedOnes) {
    ResetCharTables();
    EXPECT_EQ(std::memcmp(gCharTables.QVOemChar, kAnsiToOem, 256), 0);
    EXPECT_EQ(std::memcmp(gCharTables.QVAnsiChar, kOemToAnsi, 256), 0);
}

// Covers the QV-prefixed converters and the plain ones; the empty string must come out empty.
TEST(Charset, Converters) {
    ResetCharTables();
    struct Case {
        void (*fn)(const char *, char *);
        const char *in, *out;
    } cases[] = {
        {QVAnsiToOem, "\xE4", "\x84"},
        {QVOemToAnsi, "\x84", "\xE4"},
        {QVAnsiToOem, "\x93x\x94", "\"x\""},
        {QVOemToAnsi, "\xDA\xC4", "+-"},
        {AnsiToOem, "M\xFC\x6Cler \xDF", "M\x81ller \xE1"},
        {OemToAnsi, "M\x81ller \xE1", "M\xFCller \xDF"},
        {AnsiToOem, "", ""},
    };
    // Each case runs twice: first into a buffer prefilled with 'z', so a missing terminator shows
    // up, then in place with source and target the same buffer, which must give the same text.
    for (const auto &c : cases) {
        char buf[32];
        std::memset(buf, 'z', sizeof buf);
        c.fn(c.in, buf);
        EXPECT_STREQ(buf, c.out) << c.in;
        std::strcpy(buf, c.in);
        c.fn(buf, buf);  // in place
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

// A null source leaves an empty target string; a null target, or both null, must return without
// writing.
TEST(Charset, NullArguments) {
    char buf[4] = "abc";
    QVAnsiToOem(nullptr, buf);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "abc");
    OemToAnsi(nullptr, buf);
    EXPECT_STREQ(buf, "");
    AnsiToOem("x", nullptr);  // nothing happens
    QVOemToAnsi(nullptr, nullptr);
}

// Changing one entry of the settable table changes only QVAnsiToOem's result; AnsiToOem keeps
// 0x84, and ResetCharTables undoes the change.
TEST(Charset, SetTablesOnlyChangeTheSettablePair) {
    ResetCharTables();
    gCharTables.QVOemChar[0xE4] = 0x61;
    char buf[4];
    QVAnsiToOem("\xE4", buf);
    EXPECT_STREQ(buf, "a");
    AnsiToOem("\xE4", buf);
    EXPECT_STREQ(buf, "\x84");
    ResetCharTables();
    QVAnsiToOem("\xE4", buf);
    EXPECT_STREQ(buf, "\x84");
}

// TranslateBytes takes a length rather than stopping at a terminator, so the zero in the middle is
// kept and the byte after it is still translated.
TEST(Charset, TranslateBytesKeepsZeros) {
    char buf[3] = {char(0xE4), 0, char(0xFC)};
    TranslateBytes(kAnsiToOem, buf, 3);
    EXPECT_EQ(uint8_t(buf[0]), 0x84);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(uint8_t(buf[2]), 0x81);
}

}  // namespace
}  // namespace rt
