// selection_test.cc - the selection list, its marks and the entry texts,
// on builder databases with and without a selection, through the module's
// functions and through the dispatcher rows.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "query/selection.h"
#include "retrieval/retrieval.h"
#include "selection_db.h"
#include "storage/client.h"
#include "storage/coding.h"
#include "storage/gdata.h"

namespace rt {
namespace {

using test::FixtureDb;
using seltest::kDocs;
using seltest::kUntitled;
using seltest::MakeStep;
using seltest::OpenDb;
using seltest::Title;

// Reads entry k through LoadEntry into a buffer with 8 spare 'x' bytes; the default size holds the
// longest entry text and its NUL, and the text up to the first NUL is returned even when rc fails.
std::string Entry(uint32_t k, uint32_t size = kMaxEntryText + 1) {
    std::vector<char> buf(size + 8, 'x');
    int rc = LoadEntry(k, buf.data(), size);
    EXPECT_EQ(rc, 0) << "entry " << k;
    return buf.data();
}

// 0xFFFF is preset so an output GetAbsSelPos never wrote shows up as a wrong document.
uint32_t SelDoc(uint32_t k) {
    uint32_t d = 0xFFFF;
    EXPECT_EQ(GetAbsSelPos(k, &d), 0) << "entry " << k;
    return d;
}

// ---- the module ----

TEST(Selection, StepZeroSelectsEveryDocument) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    ASSERT_TRUE(HasSelection());
    // Before InitAuswahl the list is empty even though the database has a selection.
    EXPECT_EQ(EntryCount(), 0u);
    EXPECT_EQ(CountAuswahl(), 0u);
    ASSERT_EQ(InitAuswahl(0), 0);
    EXPECT_EQ(EntryCount(), kDocs);
    EXPECT_EQ(CountAuswahl(), kDocs) << "no bit beyond the last document";
    EXPECT_EQ(SelDoc(0), 0u);
    EXPECT_EQ(SelDoc(kDocs - 1), kDocs - 1);
    uint32_t d;
    // kDocs is one past the last entry.
    EXPECT_EQ(GetAbsSelPos(kDocs, &d), RT_WrongDoc);
    CopyAuswahlNachMarkiert();
    EXPECT_EQ(CountMarkiert(), kDocs);
}

TEST(Selection, MarksOfAThreeHitStep) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    const uint32_t s = MakeStep({2, 7, 11});
    ASSERT_EQ(InitAuswahl(s), 0);
    EXPECT_EQ(EntryCount(), 3u);
    EXPECT_EQ(CountAuswahl(), 3u);
    EXPECT_EQ(SelDoc(0), 2u);
    EXPECT_EQ(SelDoc(1), 7u);
    EXPECT_EQ(SelDoc(2), 11u);
    EXPECT_EQ(CountMarkiert(), 0u);

    CopyAuswahlNachMarkiert();
    EXPECT_EQ(CountMarkiert(), 3u);
    ClrMark(1);
    EXPECT_EQ(IstMarkiert(1), 0);
    EXPECT_NE(IstMarkiert(2), 0);
    EXPECT_EQ(CountMarkiert(), 2u);
    SetMark(3);  // not an entry: nothing happens
    EXPECT_EQ(CountMarkiert(), 2u);
    EXPECT_EQ(IstMarkiert(3), 0);

    // GetAbsMarkPos counts marks only: with entries 0 and 2 marked, k = 0 gives document 2 and k =
    // 1 document 11.
    uint32_t d = 0;
    EXPECT_EQ(GetAbsMarkPos(0, &d), 0);
    EXPECT_EQ(d, 2u);
    EXPECT_EQ(GetAbsMarkPos(1, &d), 0);
    EXPECT_EQ(d, 11u);
    EXPECT_EQ(GetAbsMarkPos(2, &d), RT_WrongDoc) << "k equal to the number of marks";
    EXPECT_EQ(GetAbsMarkPos(0, nullptr), RT_IllPara);

    SetMark(1);
    EXPECT_EQ(CountMarkiert(), 3u);
    ClrMarkiert();
    EXPECT_EQ(CountMarkiert(), 0u);
    EXPECT_EQ(CountAuswahl(), 3u) << "clearing marks leaves the list";
}

TEST(Selection, MarkedEntriesBecomeTheList) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    // Entries 0 to 4 are documents 1, 3, 4, 9, 15; marking entries 0 and 2 leaves documents 1 and
    // 4 as the new list.
    ASSERT_EQ(InitAuswahl(MakeStep({1, 3, 4, 9, 15})), 0);
    SetMark(0);
    SetMark(2);
    CopyMarkiertNachAuswahl();
    EXPECT_EQ(CountAuswahl(), 2u);
    EXPECT_EQ(EntryCount(), 5u) << "the entry count stays";
    EXPECT_EQ(SelDoc(0), 1u);
    EXPECT_EQ(SelDoc(1), 4u);
    uint32_t d;
    EXPECT_EQ(GetAbsSelPos(2, &d), RT_WrongDoc) << "below the entry count, but the list is shorter";
    EXPECT_EQ(IstMarkiert(3), 0);
    // Entry 2 lies below EntryCount but beyond the shortened list.
    EXPECT_EQ(LoadEntry(2, std::vector<char>(300).data(), 300), RT_RangeErr);
}

TEST(Selection, InitAuswahlOutcomes) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    const uint32_t three = MakeStep({0, 8, 16});
    const uint32_t none = MakeStep({});
    std::vector<uint32_t> all;
    for (uint32_t d = 0; d < kDocs; ++d) all.push_back(d);
    const uint32_t every = MakeStep(all);

    ASSERT_EQ(InitAuswahl(three), 0);
    SetMark(1);
    // A step without hits fails with RT_EmptyOrder, and the list and its marks stay as they were.
    EXPECT_EQ(InitAuswahl(none), RT_EmptyOrder);
    EXPECT_EQ(EntryCount(), 3u) << "a step without hits changes nothing";
    EXPECT_EQ(SelDoc(2), 16u);
    EXPECT_EQ(InitAuswahl(99), RT_InvOrderNo);
    EXPECT_EQ(CountAuswahl(), 3u);

    // The mark was set on entry 1, document 8; after rebuilding from all documents it shows on
    // entry 8, so marks follow documents, not entry positions.
    ASSERT_EQ(InitAuswahl(every), 0);
    EXPECT_EQ(EntryCount(), kDocs);
    EXPECT_EQ(CountAuswahl(), kDocs);
    EXPECT_EQ(CountMarkiert(), 1u) << "the marks stay as they were";
    EXPECT_EQ(IstMarkiert(8), 1) << "document 8 is entry 8 now";

    // Forgetting every step leaves the list as it was built.
    ASSERT_EQ(InitAuswahl(three), 0);
    // InitFind forgets the search steps but not the list built from one of them.
    InitFind(lpDt);
    EXPECT_EQ(CountAuswahl(), 3u);
    EXPECT_EQ(SelDoc(1), 8u);
}

TEST(Selection, EntryTexts) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(InitAuswahl(0), 0);
    for (uint32_t k = 0; k < kDocs; ++k) EXPECT_EQ(Entry(k), k == kUntitled ? "" : Title(k));
    // A destination of 5 bytes holds four characters and the NUL; one byte holds only the NUL.
    EXPECT_EQ(Entry(12, 5), "Titl") << "cut to the destination";
    EXPECT_EQ(Entry(12, 1), "");

    char buf[300];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(LoadEntry(kDocs, buf, sizeof buf), RT_RangeErr);
    EXPECT_EQ(buf[0], '\0') << "the destination is emptied first";
    // A null destination and a zero size are both rejected with RT_BufShort.
    EXPECT_EQ(LoadEntry(0, nullptr, 10), RT_BufShort);
    EXPECT_EQ(LoadEntry(0, buf, 0), RT_BufShort);

    ASSERT_EQ(InitAuswahl(MakeStep({4, 5, 6})), 0);
    EXPECT_EQ(Entry(0), Title(4));
    // Entry 1 of this step is document 5, which has no title.
    EXPECT_EQ(Entry(1), "") << "a stored length of 0";
    EXPECT_EQ(Entry(2), Title(6));
}

// Rewrites the selection reference record of document d.
void PatchRef(FixtureDb &db, uint32_t d, uint32_t pos, uint16_t len) {
    // Records of t.srf are 8 bytes at offset 8 * d, so d = 3 starts at byte 24: a 32-bit
    // little-endian position in t.sdc, a 16-bit length and two zero bytes.
    std::fstream f(db.Path("t.srf"), std::ios::in | std::ios::out | std::ios::binary);
    uint8_t rec[8] = {};
    Store32(rec, pos, ByteOrder::Little);
    Store16(rec + 4, len, ByteOrder::Little);
    f.seekp(std::streamoff(8 * d));
    f.write(reinterpret_cast<const char *>(rec), 8);
}

TEST(Selection, DamagedSelectionFiles) {
    std::string longText(400, 'L');
    uint32_t longPos = 0;
    OpenDb o(true, [&](FixtureDb &db) {
        std::ofstream(db.Path("t.sdc"), std::ios::app | std::ios::binary) << longText;
        // The size after the append minus the 400 appended bytes is where the run of 'L' starts.
        longPos = uint32_t(db.Bytes("t.sdc").size() - longText.size());
        PatchRef(db, 1, longPos, uint16_t(longText.size()));
        PatchRef(db, 2, 0x7FFFFFF0, 10);  // text beyond the file
        PatchRef(db, 3, longPos, 0xFFFF);  // runs past the end of the file
        // The record of the last document is cut off.
        std::string ref = db.Bytes("t.srf");
        // Writes back all but the last 4 bytes, so the final 8-byte record is incomplete.
        std::ofstream(db.Path("t.srf"), std::ios::binary | std::ios::trunc).write(ref.data(), std::streamsize(ref.size() - 4));
    });
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(InitAuswahl(0), 0);
    EXPECT_EQ(Entry(1), std::string(kMaxEntryText, 'L')) << "a longer stored text is cut at 256";
    // A 1000-byte destination takes the whole 400-byte text.
    EXPECT_EQ(Entry(1, 1000), longText);
    char buf[300];
    // The record points far past the end of t.sdc; the read fails and the destination is still
    // emptied.
    EXPECT_EQ(LoadEntry(2, buf, sizeof buf), RT_ReadDoc);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(Entry(3), std::string(kMaxEntryText, 'L')) << "only what the destination holds is read";
    // A 70000-byte destination asks for the full 0xFFFF bytes, which run past the end of t.sdc,
    // while the smaller read above fits inside the file.
    EXPECT_EQ(LoadEntry(3, std::vector<char>(70000).data(), 70000), RT_ReadDoc);
    // The truncated last record cannot be read, which gives RT_ReadRef.
    EXPECT_EQ(LoadEntry(kDocs - 1, buf, sizeof buf), RT_ReadRef);
    EXPECT_EQ(Entry(0), Title(0));
}

TEST(Selection, BigEndianSelectionFiles) {
    // The build writes the selection files in big-endian order; the entries still come out right.
    OpenDb o(true, nullptr, 1, [](build::BuildDesc &d) { d.order = ByteOrder::Big; });
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(InitAuswahl(MakeStep({1, 12, 19})), 0);
    EXPECT_EQ(Entry(0), Title(1));
    EXPECT_EQ(Entry(1), Title(12));
    EXPECT_EQ(Entry(2), Title(19));
}

TEST(Selection, ClosedDatabaseFiles) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(InitAuswahl(0), 0);
    ParmStruct ps{};
    // Closing the database files makes entry texts unavailable while the list in memory keeps its
    // 20 entries; reopening them restores the texts.
    ASSERT_EQ(RTFunction(3, CmdCloseDBFiles, &ps), 0u);
    char buf[300];
    EXPECT_EQ(LoadEntry(0, buf, sizeof buf), RT_NoSelect) << "the selection files are closed";
    EXPECT_EQ(CountAuswahl(), kDocs) << "the list itself stays";
    ASSERT_EQ(RTFunction(3, CmdOpenDBFiles, &ps), 0u);
    EXPECT_EQ(Entry(0), Title(0));
}

TEST(Selection, WithoutSelectSection) {
    OpenDb o(false);
    ASSERT_TRUE(o.ok());
    EXPECT_FALSE(HasSelection());
    // Without a select section every call is refused or does nothing: the counts stay 0 and the
    // output d keeps its preset 7.
    EXPECT_EQ(InitSelect(), RT_NoSelect);
    EXPECT_EQ(InitAuswahl(0), RT_NoSelect);
    CopyAuswahlNachMarkiert();
    CopyMarkiertNachAuswahl();
    ClrMarkiert();
    SetMark(0);
    ClrMark(0);
    EXPECT_EQ(CountAuswahl(), 0u);
    EXPECT_EQ(CountMarkiert(), 0u);
    EXPECT_EQ(EntryCount(), 0u);
    EXPECT_EQ(IstMarkiert(0), 0);
    uint32_t d = 7;
    EXPECT_EQ(GetAbsSelPos(0, &d), RT_NoSelect);
    EXPECT_EQ(GetAbsMarkPos(0, &d), RT_NoSelect);
    EXPECT_EQ(d, 7u);
    char buf[8] = "x";
    EXPECT_EQ(LoadEntry(0, buf, sizeof buf), RT_NoSelect);
}

TEST(Selection, ClosingReleasesTheSelection) {
    {
        OpenDb o(true);
        ASSERT_TRUE(o.ok());
        ASSERT_EQ(InitAuswahl(0), 0);
        EXPECT_TRUE(HasSelection());
    }
    // Leaving the scope runs CmdExit through the OpenDb destructor, which drops the selection and
    // its list.
    EXPECT_FALSE(HasSelection());
    EXPECT_EQ(CountAuswahl(), 0u);
    OpenDb again(true);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(EntryCount(), 0u);
    EXPECT_EQ(CountAuswahl(), 0u) << "a new database starts with an empty list";
}

}  // namespace
}  // namespace rt
