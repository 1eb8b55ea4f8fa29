// Reading documents of every record version, with and without compression
// and document coding, in both byte orders: the field list, the whole
// formatted text and the windowed formatted text agree with the records.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "doc_fixture.h"

namespace rt {
namespace {

using testdoc::BuildAndOpen;
using testdoc::Records;
using testdoc::SmallDesc;

// Builder input for two documents, separated by the blank line. The line that starts with a space
// continues the TX field above it, and the tests below expect it joined to "First line" by a '\r'.
// The second document has no AU field.
const char *kRecords =
    "TI: Rose garden\n"
    "AU: Miller\n"
    "TX: First line\n"
    " second line\n"
    "\n"
    "TI: Tulips\n"
    "TX: Only text\n";

// Reads one document's unformatted field stream, limited to bytes first..last, which are 0-based
// and inclusive, and to at most size bytes. The defaults ask for the whole stream. On a nonzero
// return it gives an empty string, so a caller that needs to tell failure from an empty window
// passes code.
std::string Unformatted(uint32_t doc, const void *request = nullptr, uint32_t first = 0,
                        uint32_t last = 0xFFFFFFF0, uint32_t size = 100000, int *code = nullptr) {
    // The 16 bytes after size are guard bytes. The check below proves the call wrote nothing past
    // size.
    std::vector<char> out(size + 16, 'X');
    ShowState st{0, 0, 0, doc, request, out.data()};
    uint32_t written = 0, total = 0;
    int rc = ShowUnformated(lpDt, &st, first, last, size, &written, &total);
    if (code) *code = rc;
    if (rc != 0) return {};
    for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 'X');
    // The stream holds '\0' bytes inside it, so the length comes from the written count and not
    // from strlen.
    return std::string(out.data(), written);
}

// Show writes the whole formatted document as '\0'-terminated text. The 4096-byte buffer is enough
// for the short test documents.
std::string Formatted(uint32_t doc, const void *request = nullptr, int *code = nullptr) {
    std::vector<char> out(4096, 'X');
    ShowState st{0, 0, 0, doc, request, out.data()};
    int rc = Show(lpDt, &st);
    if (code) *code = rc;
    // The state's code field must carry the same result that Show returns.
    EXPECT_EQ(st.code, uint32_t(rc));
    return rc == 0 ? std::string(out.data()) : std::string();
}

// Reads the formatted text between characters first and last, which are 1-based and inclusive.
// size counts the terminating '\0', and total receives the full length including that terminator.
std::string Windowed(uint32_t doc, uint32_t first = 1, uint32_t last = 100000, uint32_t size = 4096,
                     uint32_t *total = nullptr) {
    std::vector<char> out(size + 16, 'X');
    ShowState st{0, 0, 0, doc, nullptr, out.data()};
    uint32_t written = 0, t = 0;
    EXPECT_EQ(ShowFormated(lpDt, &st, first, last, size, &written, &t), 0);
    if (total) *total = t;
    // The written count leaves out the terminator.
    EXPECT_EQ(written, std::strlen(out.data()));
    return std::string(out.data());
}

// Formatted text ends lines with CRLF and indents the continuation line by four spaces.
const std::string kDoc0Text = "TI: Rose garden\r\nAU: Miller\r\nTX: First line\r\n    second line\r\n";
const std::string kDoc1Text = "TI: Tulips\r\nTX: Only text\r\n";

using Variant = std::tuple<int, bool, int, bool>;  // version, LZW, docCode, big-endian

class RecordVersions : public ::testing::TestWithParam<Variant> {
protected:
    // Closes the database after every case, so each parameter set builds and opens its own.
    void TearDown() override { testdoc::CloseForTest(); }
};

TEST_P(RecordVersions, FieldListAndTexts) {
    auto [version, lzw, docCode, big] = GetParam();
    build::BuildDesc desc = SmallDesc(version, lzw, docCode);
    if (big) desc.order = ByteOrder::Big;
    ASSERT_TRUE(BuildAndOpen(desc, kRecords));
    // The opened database must report the version and compression it was built with.
    ASSERT_EQ(lpGData->dbVersion, version);
    ASSERT_EQ(lpGData->compression, lzw ? 1 : 0);

    // Field texts of versions 2 and 3 end in '\r' before their '\0'; version 1 texts do not.
    const char *tail = version == 1 ? "" : "\r";
    auto recs = Records(Unformatted(0));
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0], std::make_pair(uint16_t(1), std::string("Rose garden") + tail + std::string(1, '\0')));
    EXPECT_EQ(recs[1], std::make_pair(uint16_t(2), std::string("Miller") + tail + std::string(1, '\0')));
    EXPECT_EQ(recs[2],
              std::make_pair(uint16_t(3), std::string("First line\rsecond line") + tail + std::string(1, '\0')));
    // Document 1 has no AU field, so its records skip from field 1 to field 3.
    auto recs1 = Records(Unformatted(1));
    ASSERT_EQ(recs1.size(), 2u);
    EXPECT_EQ(recs1[0].first, 1);
    EXPECT_EQ(recs1[1].first, 3);

    EXPECT_EQ(Windowed(0), kDoc0Text);
    EXPECT_EQ(Windowed(1), kDoc1Text);
    // Version 3 databases refuse the plain Show call with RT_DBVersion. The windowed call above
    // works for all three versions.
    if (version == 3) {
        int code = 0;
        Formatted(0, nullptr, &code);
        EXPECT_EQ(code, RT_DBVersion);
    } else {
        EXPECT_EQ(Formatted(0), kDoc0Text);
        EXPECT_EQ(Formatted(1), kDoc1Text);
    }
}

// 3 versions × 2 compression settings × 3 document codings gives 18 little-endian cases.
INSTANTIATE_TEST_SUITE_P(All, RecordVersions,
                         ::testing::Combine(::testing::Values(1, 2, 3), ::testing::Bool(), ::testing::Values(0, 1, 2),
                                            ::testing::Values(false)));
// Big-endian runs only with LZW and document coding 2: three cases.
INSTANTIATE_TEST_SUITE_P(BigEndian, RecordVersions,
                         ::testing::Combine(::testing::Values(1, 2, 3), ::testing::Values(true),
                                            ::testing::Values(2), ::testing::Values(true)));

class RecordReading : public ::testing::Test {
protected:
    void TearDown() override { testdoc::CloseForTest(); }
};

TEST_F(RecordReading, FieldLenDropsLeadingBytesOfVersionOneFields) {
    build::BuildDesc desc = SmallDesc(1, false, 0);
    desc.fieldLen = 3;
    ASSERT_TRUE(BuildAndOpen(desc, "TI: Rose garden\nAU: Mi\n"));
    // Each stored text carries FIELDLEN bytes before it; the field list and
    // the formatted text both drop them.
    auto recs = Records(Unformatted(0));
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].second, std::string("Rose garden") + std::string(1, '\0'));
    EXPECT_EQ(recs[1].second, std::string("Mi") + std::string(1, '\0'));
    // Three bytes: "Mi" and its '\0', with no padding and no '\r' in version 1.
    EXPECT_EQ(recs[1].second.size(), 3u);
    EXPECT_EQ(Formatted(0), "TI: Rose garden\r\nAU: Mi\r\n");
}

TEST_F(RecordReading, RequestsPickAndRepeatFields) {
    ASSERT_TRUE(BuildAndOpen(SmallDesc(2, false, 0), kRecords));
    // The request asks for AU, then 0xFFFF, then TI, AU, 9 and 0. The records come back as 2, 1,
    // 2, so a field may repeat and field 9 adds nothing. 0xFFFF gives no record, but in the
    // formatted text it gives the empty line between AU and TI.
    auto req = testdoc::Request({2, 0xFFFF, 1, 2, 9, 0});
    auto recs = Records(Unformatted(0, req.data()));
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].first, 2);
    EXPECT_EQ(recs[1].first, 1);
    EXPECT_EQ(recs[2].first, 2);
    EXPECT_EQ(Formatted(0, req.data()), "AU: Miller\r\n\r\nTI: Rose garden\r\nAU: Miller\r\n");
    auto empty = testdoc::Request({});
    int code = 0;
    Unformatted(0, empty.data(), 0, 10, 100, &code);
    // An empty request is rejected with RT_IllPara.
    EXPECT_EQ(code, RT_IllPara);
}

TEST_F(RecordReading, UnformattedWindows) {
    ASSERT_TRUE(BuildAndOpen(SmallDesc(3, true, 1), kRecords));
    const std::string all = Unformatted(0);
    ASSERT_GT(all.size(), 20u);
    EXPECT_EQ(all.substr(all.size() - 2), std::string(2, '\0'));
    // Reversed bounds are ordered; a window is cut by the size, never
    // written beyond it, and counts exactly the bytes written.
    EXPECT_EQ(Unformatted(0, nullptr, 4, 2), all.substr(2, 3));
    EXPECT_EQ(Unformatted(0, nullptr, 0, 4, 6), all.substr(0, 5));
    EXPECT_EQ(Unformatted(0, nullptr, 3, 100, 7), all.substr(3, 7));
    EXPECT_EQ(Unformatted(0, nullptr, uint32_t(all.size()), uint32_t(all.size()) + 10, 8), "");
    // Paging with the count returned rebuilds the stream.
    std::string paged;
    for (uint32_t a = 0; a < all.size();) {
        std::string part = Unformatted(0, nullptr, a, 0xFFFFFFF0, 5);
        // An empty part would leave a unchanged and loop for ever, so the test stops there.
        ASSERT_FALSE(part.empty());
        paged += part;
        a += uint32_t(part.size());
    }
    EXPECT_EQ(paged, all);
    int code = 0;
    // A size of 0 is an illegal parameter. Document 2 does not exist, since only 0 and 1 were
    // built, and gives RT_WrongDoc.
    Unformatted(0, nullptr, 0, 4, 0, &code);
    EXPECT_EQ(code, RT_IllPara);
    Unformatted(2, nullptr, 0, 4, 10, &code);
    EXPECT_EQ(code, RT_WrongDoc);
}

TEST_F(RecordReading, FormattedWindows) {
    ASSERT_TRUE(BuildAndOpen(SmallDesc(3, false, 0), kRecords));
    uint32_t total = 0;
    EXPECT_EQ(Windowed(0, 1, 100000, 4096, &total), kDoc0Text);
    EXPECT_EQ(total, kDoc0Text.size() + 1);
    // Characters 1..5 are five characters, and size 6 leaves room for the terminator.
    EXPECT_EQ(Windowed(0, 1, 5, 6), kDoc0Text.substr(0, 5));
    // Characters 5..15 are eleven characters, starting at offset 4.
    EXPECT_EQ(Windowed(0, 5, 15, 100), kDoc0Text.substr(4, 11));
    // Size 4 cuts the same window to three characters plus the terminator.
    EXPECT_EQ(Windowed(0, 5, 15, 4), kDoc0Text.substr(4, 3));
}

TEST_F(RecordReading, ShowIntoTheShowBufferItself) {
    ASSERT_TRUE(BuildAndOpen(SmallDesc(2, false, 0), kRecords));
    // The output pointer is MyBuf itself; Show must still give the whole text, and docNr stays 0.
    ShowState st{0, 0, 0, 0, nullptr, MyBuf};
    ASSERT_EQ(Show(lpDt, &st), 0);
    EXPECT_EQ(std::string(MyBuf), kDoc0Text);
    EXPECT_EQ(st.docNr, 0u);
}

TEST_F(RecordReading, ShowGrowsTheShowBuffer) {
    build::BuildDesc desc = SmallDesc(2, false, 0);
    desc.fields[0].margin = 30;
    desc.fields[0].lineWidth = 34;
    desc.prefixes[0].cutLongKeys = true;
    ASSERT_TRUE(BuildAndOpen(desc, "TI: " + std::string(3000, 'a') + "\n"));
    // The show buffer starts at only 64 bytes, so Show has to grow it to hold this document.
    ASSERT_EQ(AllocShowBuffer(64), 0);
    std::vector<char> out(40000, 'X');
    ShowState st{0, 0, 0, 0, nullptr, out.data()};
    ASSERT_EQ(Show(lpDt, &st), 0);
    const std::string text(out.data());
    // MyBuf ends up holding text of the same length as the copy in out.
    EXPECT_EQ(text.size() + 1, std::strlen(MyBuf) + 1);
    EXPECT_GE(DocBufSize, text.size() + 2);
    // 3000 letters in lines of 4 beyond a margin of 30.
    EXPECT_EQ(text.substr(0, 38), "TI: " + std::string(26, ' ') + "aaaa\r\n" + std::string(2, ' '));
}

TEST(StripEOL, CutsTrailingBlanksAndSteps) {
    // Three strings follow one another in the array: "abc  " at 0, "   " at 6 and an empty one at
    // 10, then 'x'.
    char text[] = "abc  \0   \0\0x";
    char *p = text;
    StripEOL(&p);
    EXPECT_STREQ(text, "abc");
    // Trailing blanks of "abc  " are cut, and p steps past that string's terminator at index 5.
    EXPECT_EQ(p, text + 6);
    StripEOL(&p);
    // A string of blanks only is left as it was, and p steps to 10.
    EXPECT_STREQ(text + 6, "   ");
    EXPECT_EQ(p, text + 10);
    StripEOL(&p);
    // On an empty string p steps over its terminator only.
    EXPECT_EQ(p, text + 11);
}

}  // namespace
}  // namespace rt
