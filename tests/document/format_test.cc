// Line layout and field loop of the formatted document output, over a fake
// field source: every layout case is a row of (settings, value, text).
#include "document/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "retrieval/retrieval.h"

namespace rt {
namespace {

struct FakeField {
    FieldStyle style;
    std::optional<std::string> value;  // nullopt: the record has no such field
    bool hidden = false;
};

// Field source backed by maps: Style and Hidden use map::at and throw std::out_of_range for an
// unknown field; Value reports absence both for unknown fields and for nullopt values; Convert
// returns failConvert when it is set, otherwise the mapped text or the value unchanged.
class FakeSource : public FieldSource {
public:
    std::map<uint32_t, FakeField> fields;
    std::map<uint32_t, std::string> conversions;  // field -> converted text
    int failConvert = 0;

    FieldStyle Style(uint32_t f) const override { return fields.at(f).style; }
    bool Hidden(uint32_t f) const override { return fields.at(f).hidden; }
    // The code is always 0 here, so an absent field is never mixed up with a read error.
    bool Value(uint32_t f, std::string_view *v, int *code) override {
        *code = 0;
        auto it = fields.find(f);
        if (it == fields.end() || !it->second.value) return false;
        *v = *it->second.value;
        return true;
    }
    int Convert(uint32_t f, std::string_view v, std::string_view *out) override {
        if (failConvert) return failConvert;
        auto it = conversions.find(f);
        *out = it == conversions.end() ? v : std::string_view(it->second);
        return 0;
    }
};

// A request is a 16-bit count followed by the 16-bit entries, both in host byte order.
std::vector<uint8_t> Request(std::vector<uint16_t> entries) {
    std::vector<uint8_t> r(2 + 2 * entries.size());
    uint16_t n = static_cast<uint16_t>(entries.size());
    std::memcpy(r.data(), &n, 2);
    std::memcpy(r.data() + 2, entries.data(), 2 * entries.size());
    return r;
}

struct Formatted {
    int code;
    std::string text;  // without the two closing zero bytes
    size_t measured;
    size_t written;
    uint32_t lines;
};

// Runs the formatter twice: first into a sink with no buffer, to measure, then into a buffer 16
// bytes larger. Both passes must return the same code and the second must not overflow; on success
// the text must end in two zero bytes, which are cut off.
Formatted Format(const DocFormat &fmt, FakeSource &src, const void *request) {
    FieldRequest req(request, fmt);
    DocSink count(nullptr, 0);
    Formatted r{};
    r.code = FormatDocument(fmt, src, req, count);
    r.measured = count.size();
    std::vector<char> buf(r.measured + 16, 'X');
    DocSink write(buf.data(), buf.size());
    int code2 = FormatDocument(fmt, src, req, write);
    EXPECT_EQ(r.code, code2);
    EXPECT_FALSE(write.overflow());
    r.written = write.size();
    r.lines = write.lines();
    if (r.code == 0) {
        EXPECT_GE(r.written, 2u);
        EXPECT_EQ(buf[r.written - 1], '\0');
        EXPECT_EQ(buf[r.written - 2], '\0');
        r.text.assign(buf.data(), r.written - 2);
    }
    return r;
}

// labelLen comes from strlen, so labels must be zero-terminated; no label gives length 0.
FieldStyle Style(int32_t margin, int32_t width, const char *label = nullptr, int32_t showLabel = 0,
                 int32_t linesBefore = 0, int32_t linesAfterLabel = 0) {
    FieldStyle s;
    s.margin = margin;
    s.lineWidth = width;
    s.label = label;
    s.labelLen = label ? static_cast<uint32_t>(std::strlen(label)) : 0;
    s.showLabel = showLabel;
    s.linesBefore = linesBefore;
    s.linesAfterLabel = linesAfterLabel;
    return s;
}

struct LayoutCase {
    const char *name;
    FieldStyle style;
    std::optional<std::string> value;
    bool showEmpty;
    int32_t fieldLen;
    std::string expected;
};

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

// Formats field 1 alone with no request; the sink's line count must equal the number of CRLF pairs
// in the text.
TEST_P(LayoutTable, OneField) {
    const LayoutCase &c = GetParam();
    DocFormat fmt;
    fmt.fieldCount = 1;
    fmt.showEmptyFields = c.showEmpty;
    fmt.fieldLenBytes = c.fieldLen;
    FakeSource src;
    src.fields[1] = FakeField{c.style, c.value};
    Formatted r = Format(fmt, src, nullptr);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.text, c.expected);
    uint32_t crlf = 0;
    for (size_t i = 0; i + 1 < r.text.size(); ++i) crlf += r.text[i] == '\r' && r.text[i + 1] == '\n';
    EXPECT_EQ(r.lines, crlf);
    // The measuring pass never asks for less room than the text takes.
    EXPECT_GE(r.measured + 1, r.written);
}

const std::string CRLF = "\r\n";

// Worked rows: width 10 breaks "abcd efghijk" after the blank; width 5 with no break character
// cuts every 5 characters; width 0 acts as 79, so the 80th x still joins the line, as "abcdef"
// does at width 5; margin 10 pads the label "AU:" to 10 columns, while "TITLE:" at margin 2 pushes
// the value right after it; fieldLen 2 drops two leading characters after each carriage return.
INSTANTIATE_TEST_SUITE_P(
    Layout, LayoutTable,
    ::testing::Values(
        LayoutCase{"BreakAfterBlank", Style(0, 10), "abcd efghijk", false, 0, "abcd " + CRLF + "efghijk" + CRLF},
        LayoutCase{"HardBreakWithoutBreakChar", Style(0, 5), "abcdefghijkl", false, 0,
                   "abcde" + CRLF + "fghij" + CRLF + "kl" + CRLF},
        LayoutCase{"LastCharacterMayPassTheWidth", Style(0, 5), "abcdef", false, 0, "abcdef" + CRLF},
        LayoutCase{"WidthZeroMeans79", Style(0, 0), std::string(80, 'x'), false, 0,
                   std::string(79, 'x') + "x" + CRLF},
        LayoutCase{"TrailingCarriageReturnAddsNoLine", Style(0, 10), "abc\r", false, 0, "abc" + CRLF},
        LayoutCase{"CarriageReturnInsideStartsIndentedLine", Style(2, 20), "ab\rcd", false, 0,
                   "  ab" + CRLF + "  cd" + CRLF},
        LayoutCase{"ContinuationLinesKeepTheMargin", Style(3, 8), "aaaa bbbb", false, 0,
                   "   aaaa " + CRLF + "   bbbb" + CRLF},
        LayoutCase{"BreakCharactersOtherThanBlank", Style(0, 6), "ab-cd/efgh", false, 0,
                   "ab-cd/" + CRLF + "efgh" + CRLF},
        LayoutCase{"FieldLenDropsLeadingCharacters", Style(0, 10), "abcde", false, 2, "cde" + CRLF},
        LayoutCase{"FieldLenAppliesAfterEachCarriageReturn", Style(0, 10), "abcde\rxyzw", false, 2,
                   "cde" + CRLF + "zw" + CRLF},
        LayoutCase{"ShortLabelLiesInTheMargin", Style(10, 40, "AU:", 1), "value", false, 0,
                   "AU:       value" + CRLF},
        LayoutCase{"LongLabelPushesTheValue", Style(2, 40, "TITLE:", 1), "value", false, 0, "TITLE:value" + CRLF},
        LayoutCase{"LabelOnItsOwnLine", Style(2, 40, "TI", 1, 0, 1), "value", false, 0,
                   "TI" + CRLF + "  value" + CRLF},
        LayoutCase{"LabelNotShownWithoutShowLabel", Style(4, 40, "TI", 0, 0, 2), "v", false, 0, "    v" + CRLF},
        LayoutCase{"LinesBeforePositive", Style(0, 40, nullptr, 0, 2), "v", false, 0, CRLF + CRLF + "v" + CRLF},
        LayoutCase{"EmptyItemLinesBeforeNegative", Style(0, 40, nullptr, 0, -2), std::string(), false, 0,
                   CRLF + CRLF},
        LayoutCase{"EmptyItemLinesBeforePositive", Style(0, 40, nullptr, 0, 2), std::string(), false, 0, ""},
        LayoutCase{"EmptyItemShownWithEmptyFields", Style(0, 40, "TI:", 1), std::string(), true, 0, "TI:" + CRLF},
        LayoutCase{"AbsentFieldSkippedEntirely", Style(0, 40, "TI:", 1, -2), std::nullopt, false, 0, ""},
        LayoutCase{"AbsentFieldShownWithEmptyFields", Style(0, 40, "TI:", 1), std::nullopt, true, 0, "TI:" + CRLF},
        LayoutCase{"WidthBelowMarginStillMovesOn", Style(5, 3), "abc", false, 0,
                   "     a" + CRLF + "     bc" + CRLF}),
    [](const ::testing::TestParamInfo<LayoutCase> &i) { return std::string(i.param.name); });

// Request entries: 0xFFFF gives an empty line, 7 lies beyond fieldCount 3 and adds nothing, and 0
// gives the document header; with no request the header comes first and hidden field 3 is left
// out.
TEST(FormatDocument, RequestWithEmptyLineAndHeader) {
    DocFormat fmt;
    fmt.fieldCount = 3;
    fmt.docHeader = "== DOC ==";
    FakeSource src;
    src.fields[1] = FakeField{Style(0, 40), "one"};
    src.fields[2] = FakeField{Style(0, 40), "two"};
    src.fields[3] = FakeField{Style(0, 40), "three", true};
    auto req = Request({1, 0xFFFF, 2, 7, 0});
    EXPECT_EQ(Format(fmt, src, req.data()).text, "one" + CRLF + CRLF + "two" + CRLF + "== DOC ==" + CRLF);
    // The default request: header line, then every field; field 3 is hidden.
    EXPECT_EQ(Format(fmt, src, nullptr).text, "== DOC ==" + CRLF + "one" + CRLF + "two" + CRLF);
}

// The converted text replaces the value; a conversion error makes the whole call return that code.
TEST(FormatDocument, ConversionReplacesTheValueAndItsFailureEndsTheText) {
    DocFormat fmt;
    fmt.fieldCount = 1;
    FakeSource src;
    src.fields[1] = FakeField{Style(0, 40), "2023-12-24"};
    src.conversions[1] = "24.12.2023";
    EXPECT_EQ(Format(fmt, src, nullptr).text, "24.12.2023" + CRLF);
    src.failConvert = RT_FieldOutputConv;
    EXPECT_EQ(Format(fmt, src, nullptr).code, RT_FieldOutputConv);
}

// The buffer holds 64 bytes but the sink is told 32; the 100-character value does not fit, so
// overflow is set and bytes 32..63 keep their 'X'.
TEST(FormatDocument, WritingNeverPassesTheCapacity) {
    DocFormat fmt;
    fmt.fieldCount = 1;
    FakeSource src;
    src.fields[1] = FakeField{Style(0, 40), std::string(100, 'a')};
    std::vector<char> buf(64, 'X');
    DocSink out(buf.data(), 32);
    FormatDocument(fmt, src, FieldRequest(nullptr, fmt), out);
    EXPECT_TRUE(out.overflow());
    for (size_t i = 32; i < buf.size(); ++i) EXPECT_EQ(buf[i], 'X');
}

struct WindowResult {
    std::string out;
    size_t written;
    uint64_t total;
};

// Asks for characters a..b (1-based, inclusive) of the formatted text into size z, the terminating
// zero included; bytes from z on must stay 'X'. written() counts the characters stored and count()
// the full text length plus one.
WindowResult Window(const DocFormat &fmt, FakeSource &src, uint64_t a, uint64_t b, size_t z) {
    std::vector<char> buf(z + 8, 'X');
    WindowSink sink(buf.data(), a, b, z);
    EXPECT_EQ(FormatWindow(fmt, src, FieldRequest(nullptr, fmt), sink), 0);
    for (size_t i = z; i < buf.size(); ++i) EXPECT_EQ(buf[i], 'X') << "byte " << i << " beyond the size";
    return {std::string(buf.data()), sink.written(), sink.count()};
}

TEST(FormatWindow, WindowsOfTheText) {
    DocFormat fmt;
    fmt.fieldCount = 2;
    FakeSource src;
    // "TI:" padded to margin 4 gives "TI: "; field 2's linesBefore of 1 adds the empty line.
    src.fields[1] = FakeField{Style(4, 40, "TI:", 1), "Rose\r"};
    src.fields[2] = FakeField{Style(0, 40, nullptr, 0, 1), "abc\r"};
    const std::string full = "TI: Rose" + CRLF + CRLF + "abc" + CRLF;
    WindowResult all = Window(fmt, src, 1, 1000, 1000);
    EXPECT_EQ(all.out, full);
    EXPECT_EQ(all.total, full.size() + 1);
    // Characters 1..5 plus the terminator fit exactly in a size of 6.
    WindowResult head = Window(fmt, src, 1, 5, 6);
    EXPECT_EQ(head.out, "TI: R");
    EXPECT_EQ(head.written, 5u);
    // From 3 with size 4, only three characters fit beside the zero, giving ": R".
    WindowResult cut = Window(fmt, src, 3, 1000, 4);
    EXPECT_EQ(cut.out, ": R");
    EXPECT_EQ(cut.total, full.size() + 1);
    // Characters 5..8 follow "TI: " and spell "Rose".
    WindowResult middle = Window(fmt, src, 5, 8, 100);
    EXPECT_EQ(middle.out, "Rose");
}

TEST(FormatWindow, TakenBackCharactersLeaveOnlyWrittenOnesOut) {
    // "abcd efghijk" with width 10 writes "efghi" on the first line and
    // takes it back. With the size running out inside those characters the
    // output must still be the start of the final text.
    DocFormat fmt;
    fmt.fieldCount = 1;
    FakeSource src;
    src.fields[1] = FakeField{Style(0, 10), "abcd efghijk"};
    const std::string full = "abcd " + CRLF + "efghijk" + CRLF;
    // A size z holds z - 1 characters plus the zero, so the output must be the first z - 1
    // characters of the final text and never the taken-back "efghi" from the first line.
    for (size_t z = 1; z < 20; ++z) {
        WindowResult r = Window(fmt, src, 1, 100, z);
        EXPECT_EQ(r.out, full.substr(0, std::min(full.size(), z - 1))) << "size " << z;
        EXPECT_EQ(r.total, full.size() + 1);
    }
    // Four-character windows at every start, compared with the final text.
    for (uint64_t a = 1; a < 12; ++a) {
        WindowResult r = Window(fmt, src, a, a + 3, 100);
        EXPECT_EQ(r.out, full.substr(a - 1, 4)) << "from " << a;
    }
}

TEST(FormatWindow, EmptyAndAbsentFields) {
    DocFormat fmt;
    fmt.fieldCount = 2;
    FakeSource src;
    src.fields[1] = FakeField{Style(0, 40, "A:", 1), std::string()};
    src.fields[2] = FakeField{Style(0, 40, "B:", 1), std::nullopt};
    // With showEmptyFields off, the empty value still shows its label line while the absent field
    // gives nothing; with it on, both appear.
    EXPECT_EQ(Window(fmt, src, 1, 100, 100).out, "A:" + CRLF);
    fmt.showEmptyFields = true;
    EXPECT_EQ(Window(fmt, src, 1, 100, 100).out, "A:" + CRLF + "B:" + CRLF);
}

}  // namespace
}  // namespace rt
