// Tests of the conversion plug-in loader: loading and binding libraries,
// reading section FORMAT, the element lookups and the clean-up on failure.
#include "convert/convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "retrieval/retrieval.h"
#include "support/handdb.h"

namespace rt {
namespace {

using handdb::ScopedDir;
using handdb::WriteFile;

// String pool stand-in for the parameters.
std::vector<std::string> gPool;
// Insert callback for ScanFormatSection: each call keeps a copy of the len bytes in gPool and
// returns its characters.
char *TestInsert(const char *text, size_t len) {
    gPool.emplace_back(text, len);
    return gPool.back().data();
}

// Each test runs in a scoped directory; the written section FORMAT is followed by another section
// so the scan must stop at its end.
class FormatTest : public ::testing::Test {
protected:
    void TearDown() override {
        FreeConvertState(&cs_);
        SetActiveConvertState(nullptr);
    }
    // Frees any earlier state first and makes cs_ the active state even when the scan fails, so
    // the Get lookups always read cs_.
    int Scan(const std::string &format) {
        FreeConvertState(&cs_);
        WriteFile("db.ini", "[FORMAT]\n" + format + "[OTHER]\nX=1\n");
        int rc = ScanFormatSection("db.ini", &cs_, TestInsert);
        SetActiveConvertState(&cs_);
        return rc;
    }
    ScopedDir dir_;
    ConvertState cs_{};
};

// Unloading clears library, functions, kind and number but keeps the parameter; a library
// exporting none of the names is refused and not kept.
TEST(LoadLibTest, BindsWhatTheLibraryExports) {
    ConvertElement el{};
    ASSERT_EQ(QVLoadLib(RT_TESTPLUG_FULL, &el), 0);
    EXPECT_NE(el.library, nullptr);
    ASSERT_NE(el.FormatInput, nullptr);
    ASSERT_NE(el.FormatSearch, nullptr);
    char src[] = "abc", out[16];
    EXPECT_EQ(el.FormatInput(src, out, sizeof out), 0);
    EXPECT_STREQ(out, "ABC");
    el.parameter = "kept";
    QVUnloadLib(&el);
    EXPECT_EQ(el.library, nullptr);
    EXPECT_EQ(el.FormatOutput, nullptr);
    EXPECT_EQ(el.kind, kConvertEmpty);
    EXPECT_EQ(el.number, 0);
    EXPECT_STREQ(el.parameter, "kept");

    ASSERT_EQ(QVLoadLib(RT_TESTPLUG_OUTONLY, &el), 0);
    EXPECT_EQ(el.FormatInput, nullptr);
    EXPECT_NE(el.FormatOutput, nullptr);
    EXPECT_EQ(el.FormatSearch, nullptr);
    QVUnloadLib(&el);

    EXPECT_EQ(QVLoadLib(RT_TESTPLUG_NONE, &el), RT_FctNotInLib);
    EXPECT_EQ(el.library, nullptr);
    EXPECT_EQ(QVLoadLib("/nonexistent/libconv.so", &el), RT_LibNotLoaded);
    EXPECT_EQ(QVLoadLib("", &el), RT_LibNotLoaded);
    QVUnloadLib(&el);  // an empty element stays empty
}

// Field 0, field 257, prefix 221, an unknown letter and a key without number are all skipped, so
// neither elements nor the buffer are allocated.
TEST_F(FormatTest, NoValidKeyMeansNoConversions) {
    ASSERT_EQ(Scan("F0=" RT_TESTPLUG_FULL "\nF257=x\nP221=x\nX1=y\nP=z\n"), 0);
    EXPECT_EQ(cs_.elementHandle, 0);
    EXPECT_EQ(cs_.buffer, nullptr);
    EXPECT_EQ(cs_.elementCount, 0u);
    EXPECT_EQ(GetConvertElementForField(0), nullptr);
    EXPECT_EQ(GetConvertBuffer(), nullptr);
}

// STANDARD.DLL by bare name or by path still counts as an element and gets the buffer, but every
// lookup for it returns null.
TEST_F(FormatTest, StandardDllIsTheBuiltInBehaviour) {
    ASSERT_EQ(Scan("F3=STANDARD.DLL\nP1=/opt/conv/standard.dll,x\n"), 0);
    EXPECT_EQ(cs_.elementCount, 2u);
    ASSERT_NE(cs_.buffer, nullptr);
    EXPECT_EQ(GlobalSize(cs_.bufferHandle), kConvertBufferSize + 1);
    EXPECT_EQ(GetConvertElementForField(2), nullptr);
    EXPECT_EQ(GetConvertElementForIndex(0), nullptr);
    EXPECT_EQ(GetConvertBuffer(), cs_.buffer);
}

// Keys and values are trimmed and a lower-case f is accepted; the second comma item becomes the
// parameter and a third is dropped, and lookups are zero-based, so F2 is field index 1.
TEST_F(FormatTest, KeysBindFieldsAndPrefixes) {
    ASSERT_EQ(Scan("F2 = " RT_TESTPLUG_OUTONLY " , de , ignored\nP2=" RT_TESTPLUG_FULL "\n f3=" RT_TESTPLUG_FULL
                   "\n"),
              0);
    EXPECT_EQ(cs_.elementCount, 3u);
    ConvertElement *f2 = GetConvertElementForField(1);
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(f2->kind, kConvertField);
    ASSERT_NE(f2->parameter, nullptr);
    EXPECT_STREQ(f2->parameter, "de");
    EXPECT_EQ(f2->FormatInput, nullptr);
    ConvertElement *p2 = GetConvertElementForIndex(1);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->parameter, nullptr);
    EXPECT_NE(p2->FormatSearch, nullptr);
    EXPECT_EQ(GetConvertElementForIndex(2), nullptr);  // F3 is a field, not prefix 3
    EXPECT_NE(GetConvertElementForField(2), nullptr);
    EXPECT_EQ(GetConvertElementForField(0), nullptr);
}

// F3 and F03 name the same field: both libraries load, but the lookup returns the first element.
TEST_F(FormatTest, FirstBindingOfAFieldWins) {
    ASSERT_EQ(Scan("F3=" RT_TESTPLUG_OUTONLY "\nF03=" RT_TESTPLUG_FULL "\n"), 0);
    ASSERT_EQ(cs_.elementCount, 2u);
    ConvertElement *e = GetConvertElementForField(2);
    ASSERT_EQ(e, &cs_.elements[0]);
    EXPECT_EQ(e->FormatInput, nullptr);
    EXPECT_NE(cs_.elements[1].FormatInput, nullptr);
}

// One allocate-and-free finds the next free handle; getting that same handle after the failed scan
// shows every block of the scan was freed.
TEST_F(FormatTest, OneFailingPluginFailsTheWholeSection) {
    const uint16_t probe = GlobalAlloc(0, 1);
    GlobalFree(probe);
    EXPECT_EQ(Scan("F1=" RT_TESTPLUG_FULL "\nF2=/nonexistent/lib.so\nF3=" RT_TESTPLUG_FULL "\n"), RT_LibNotLoaded);
    EXPECT_EQ(cs_.elements, nullptr);
    EXPECT_EQ(cs_.elementCount, 0u);
    EXPECT_EQ(cs_.buffer, nullptr);
    EXPECT_EQ(GetConvertElementForField(0), nullptr);
    // Every block taken was given back: the next allocation reuses the slot.
    const uint16_t again = GlobalAlloc(0, 1);
    EXPECT_EQ(again, probe);
    GlobalFree(again);
    EXPECT_EQ(Scan("P1=" RT_TESTPLUG_NONE "\n"), RT_FctNotInLib);
    EXPECT_EQ(cs_.elementHandle, 0);
}

// The 220 key names are 14 to 16 characters each, about 3400 in all, so F1 and many P keys lie
// past the list, leaving field 0 unbound.
TEST_F(FormatTest, KeysBeyondTheKeyListAreNotSeen) {
    std::string format;
    // Blanks before the '=' belong to the key name: 220 long names fill the
    // 2048-byte key list long before the last key.
    for (int i = 1; i <= 220; ++i) format += "P" + std::to_string(i) + std::string(12, ' ') + "=STANDARD.DLL\n";
    format += "F1=" RT_TESTPLUG_FULL "\n";
    ASSERT_EQ(Scan(format), 0);
    EXPECT_LT(cs_.elementCount, 220u);
    EXPECT_EQ(GetConvertElementForField(0), nullptr);
}

}  // namespace
}  // namespace rt
