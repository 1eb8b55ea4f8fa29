// selection_rows_test.cc - the dispatcher rows of the selection and marks,
// the entry lists and the selection documents, through RTFunction.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "service/charset.h"
#include "query/selection.h"
#include "retrieval/retrieval.h"
#include "selection_db.h"
#include "storage/coding.h"

namespace rt {
namespace {

using seltest::kDocs;
using seltest::kUmlaut;
using seltest::kUntitled;
using seltest::MakeStep;
using seltest::OpenDb;
using seltest::Title;

// Pairs the value RTFunction returns (0 on success, 3 on every failure these tests check) with the
// parameter block as the call left it, so a test can check both the result and the output fields.
struct Call {
    uint32_t service;
    ParmStruct ps;
};

// ps is taken by value, so RTFunction changes only this copy; the caller's block stays reusable
// and the changed copy comes back in the Call.
Call Rt(uint16_t op, ParmStruct ps) {
    uint32_t svc = RTFunction(3, op, &ps);
    return Call{svc, ps};
}

// A block with only ul[0] set: the entry index for most selection rows, or the step number for
// CmdInitAuswahl.
ParmStruct Entry(uint32_t k) {
    ParmStruct ps{};
    ps.ul[0] = k;
    return ps;
}

// One element of the list CmdLoadEntries writes; equality compares text and value, so whole lists
// can be compared with EXPECT_EQ.
struct ListEntry {
    std::string text;
    uint32_t value;
    bool operator==(const ListEntry &o) const { return text == o.text && value == o.value; }
};

// Reads an entry list: texts with a 32-bit value each, ended by an empty
// text with the value 0.
std::vector<ListEntry> ReadList(const char *p) {
    // Each entry is a NUL-ended text followed by four value bytes, read with memcpy because they
    // need not be aligned; "Title 2" moves p by 8 for the text and 4 for the value.
    std::vector<ListEntry> list;
    while (*p != '\0') {
        ListEntry e{p, 0};
        p += e.text.size() + 1;
        std::memcpy(&e.value, p, 4);
        p += 4;
        list.push_back(e);
    }
    // p now points at the NUL of the empty closing text; the four bytes after it hold its value.
    uint32_t end;
    std::memcpy(&end, p + 1, 4);
    EXPECT_EQ(end, 0u) << "the list ends with six zero bytes";
    return list;
}

TEST(SelectionRows, WithoutSelectionEveryRowAnswersNoSelect) {
    OpenDb o(false);
    ASSERT_TRUE(o.ok());
    // Filled with 'x' so any row that writes into the buffer despite having no selection leaves a
    // visible change.
    std::vector<char> buf(4096, 'x');
    for (uint16_t op : {CmdInitAuswahl, CmdCopyAuswahl, CmdCopyMarkiert, CmdClrMarkiert, CmdCountAuswahl,
                        CmdCountMarkiert, CmdIstMarkiert, CmdClrMark, CmdSetMark, CmdLoadEntry, CmdShowSelPrep0,
                        CmdLoadEntries, CmdShowSelLines, CmdShowChoicePrep0, CmdShowChoiceLines}) {
        ParmStruct ps{};
        ps.ptr[0] = buf.data();
        ps.ul[0] = 0;
        // Preset to 99 so the checks below accept either a row that leaves the counts alone or one
        // that writes 0.
        ps.ul[3] = ps.ul[4] = 99;
        Call c = Rt(op, ps);
        EXPECT_EQ(c.service, 3u) << "operation " << op;
        EXPECT_EQ(c.ps.us[0], RT_NoSelect) << "operation " << op;
        EXPECT_TRUE(c.ps.ul[3] == 0 || c.ps.ul[3] == 99) << "operation " << op;
        EXPECT_TRUE(c.ps.ul[4] == 0 || c.ps.ul[4] == 99) << "operation " << op;
    }
    // With no selection the list count reads as 0.
    EXPECT_EQ(Rt(CmdCountAuswahl, {}).ps.ul[3], 0u);
}

TEST(SelectionRows, ListAndMarks) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    // Step 0 takes every document: ul[3] is the entry count (20) and ul[4] the number of marks
    // (0).
    Call c = Rt(CmdInitAuswahl, Entry(0));
    ASSERT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.ul[3], kDocs);
    EXPECT_EQ(c.ps.ul[4], 0u);

    // After the list is copied into the marks, ul[4] reports all 20 entries as marked.
    c = Rt(CmdCopyAuswahl, {});
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.ul[4], kDocs);

    // us[3] carries the mark of the entry given in ul[0]; us[0] stays 0 on success.
    c = Rt(CmdIstMarkiert, Entry(3));
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.us[0], 0);
    EXPECT_EQ(c.ps.us[3], 1);

    // Each row that changes marks reports the new mark count in ul[4]: 20 - 1 = 19.
    c = Rt(CmdClrMark, Entry(3));
    EXPECT_EQ(c.ps.us[3], 0);
    EXPECT_EQ(c.ps.ul[4], kDocs - 1);
    c = Rt(CmdSetMark, Entry(kDocs));  // not an entry
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.ul[4], kDocs - 1);

    // ul[0] and ul[3] both hold the list count here, ul[4] the marks.
    c = Rt(CmdCountAuswahl, {});
    EXPECT_EQ(c.ps.ul[0], kDocs);
    EXPECT_EQ(c.ps.ul[3], kDocs);
    EXPECT_EQ(c.ps.ul[4], kDocs - 1);
    c = Rt(CmdCountMarkiert, {});
    EXPECT_EQ(c.ps.ul[0], kDocs - 1);
    EXPECT_EQ(c.ps.ul[4], kDocs - 1);

    // Clearing every mark drops the count to 0; the next two calls mark entries 0 and 2, so the
    // list copied from the marks has two entries.
    c = Rt(CmdClrMarkiert, Entry(0));
    EXPECT_EQ(c.ps.ul[4], 0u);
    Rt(CmdSetMark, Entry(0));
    Rt(CmdSetMark, Entry(2));
    c = Rt(CmdCopyMarkiert, {});
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.ul[3], 2u);
    EXPECT_EQ(c.ps.ul[4], 2u);

    // 77 is no existing step, so the row fails with RT_InvOrderNo.
    c = Rt(CmdInitAuswahl, Entry(77));
    EXPECT_EQ(c.service, 3u);
    EXPECT_EQ(c.ps.us[0], RT_InvOrderNo);
}

TEST(SelectionRows, LoadEntryAndEntries) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    // The step holds documents 2, 7 and 11, so entries 0, 1 and 2 stand for them; marking entry 1
    // marks document 7.
    const uint32_t s = MakeStep({2, 7, 11});
    ASSERT_EQ(Rt(CmdInitAuswahl, Entry(s)).service, 0u);
    Rt(CmdSetMark, Entry(1));

    std::vector<char> buf(4096, 'x');
    ParmStruct ps = Entry(1);
    ps.ptr[0] = buf.data();
    // The text of entry 1 goes to ptr[0]; us[3] is its mark (1) and ul[3] the entry count (3).
    Call c = Rt(CmdLoadEntry, ps);
    EXPECT_EQ(c.service, 0u);
    EXPECT_STREQ(buf.data(), "Title 7");
    EXPECT_EQ(c.ps.us[3], 1);
    EXPECT_EQ(c.ps.ul[3], 3u);

    const std::vector<ListEntry> all = {{"Title 2", 0}, {"Title 7", 1}, {"Title 11", 0}};
    // The ranges (0, 2) and (2, 0) give the same three entries, so the order of first and last
    // does not matter; only the marked entry 1 has the value 1, and ul[4] is the mark count.
    for (auto [first, last] : {std::pair{0u, 2u}, std::pair{2u, 0u}}) {
        ps = {};
        ps.ptr[0] = buf.data();
        ps.ul[1] = first;
        ps.ul[2] = last;
        c = Rt(CmdLoadEntries, ps);
        EXPECT_EQ(c.service, 0u);
        EXPECT_EQ(ReadList(buf.data()), all);
        EXPECT_EQ(c.ps.ul[3], 3u);
        EXPECT_EQ(c.ps.ul[4], 1u);
    }

    // A range beyond the list: the entries up to its end, then 32.
    ps = {};
    ps.ptr[0] = buf.data();
    ps.ul[1] = 1;
    ps.ul[2] = 0xFFFFFFFF;
    // Preset so the check below can see that the failing call writes no count.
    ps.ul[3] = 99;
    c = Rt(CmdLoadEntries, ps);
    EXPECT_EQ(c.service, 3u);
    EXPECT_EQ(c.ps.us[0], RT_RangeErr);
    EXPECT_EQ(ReadList(buf.data()), std::vector<ListEntry>(all.begin() + 1, all.end()));
    EXPECT_EQ(c.ps.ul[3], 99u) << "no counts after a failure";

    // An empty entry text ends the list.
    ASSERT_EQ(Rt(CmdInitAuswahl, Entry(0)).service, 0u);
    // ps still holds the buffer and the preset counts; over the full list, entry 4 is listed,
    // entry 5 has an empty text and ends the list, so entry 6 never appears and the call still
    // succeeds.
    ps.ul[1] = kUntitled - 1;
    ps.ul[2] = kUntitled + 1;
    c = Rt(CmdLoadEntries, ps);
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(ReadList(buf.data()), (std::vector<ListEntry>{{Title(kUntitled - 1), 0}}));
}

TEST(SelectionRows, EntryTextsInTheCallersCharacterSet) {
    // The character set passed to CmdInit in us[0]; with 0, entry texts come back converted by
    // QVAnsiToOem.
    OpenDb o(true, nullptr, /*callerCharSet=*/0);
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(Rt(CmdInitAuswahl, Entry(0)).service, 0u);
    std::string oem = Title(kUmlaut);
    // Converts in place within the string's own buffer; the ASSERT_NE ensures the a-umlaut really
    // changes, so the comparisons below can tell converted from unconverted text.
    QVAnsiToOem(oem.c_str(), oem.data());
    ASSERT_NE(oem, Title(kUmlaut));

    std::vector<char> buf(4096, 'x');
    ParmStruct ps = Entry(kUmlaut);
    ps.ptr[0] = buf.data();
    EXPECT_EQ(Rt(CmdLoadEntry, ps).service, 0u);
    EXPECT_EQ(std::string(buf.data()), oem);

    ps = {};
    ps.ptr[0] = buf.data();
    ps.ul[1] = kUmlaut - 1;
    ps.ul[2] = kUmlaut;
    EXPECT_EQ(Rt(CmdLoadEntries, ps).service, 0u);
    // Only the text holding a non-ASCII character differs; the plain title of the preceding entry
    // comes back unchanged.
    EXPECT_EQ(ReadList(buf.data()), (std::vector<ListEntry>{{Title(kUmlaut - 1), 0}, {oem, 0}}));
}

TEST(SelectionRows, LongEntryTextIsCutAt256) {
    // Appends 300 'L' to t.sdc and rewrites the first 8-byte record of t.srf, which belongs to
    // document 0, as a little-endian 32-bit offset (the file size before the append, i.e. where
    // the run starts) and a 16-bit length of 300.
    OpenDb o(true, [](test::FixtureDb &db) {
        std::string sdc = db.Bytes("t.sdc");
        std::ofstream(db.Path("t.sdc"), std::ios::app | std::ios::binary) << std::string(300, 'L');
        std::fstream f(db.Path("t.srf"), std::ios::in | std::ios::out | std::ios::binary);
        uint8_t rec[8] = {};
        Store32(rec, uint32_t(sdc.size()), ByteOrder::Little);
        Store16(rec + 4, 300, ByteOrder::Little);
        f.write(reinterpret_cast<const char *>(rec), 8);  // document 0
    });
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(Rt(CmdInitAuswahl, Entry(0)).service, 0u);
    // Room for the longest text and its NUL, plus 16 'x' guard bytes that must stay untouched.
    std::vector<char> buf(kMaxEntryText + 1 + 16, 'x');
    ParmStruct ps = Entry(0);
    ps.ptr[0] = buf.data();
    EXPECT_EQ(Rt(CmdLoadEntry, ps).service, 0u);
    EXPECT_EQ(std::string(buf.data()), std::string(kMaxEntryText, 'L'));
    EXPECT_EQ(std::string(buf.data() + kMaxEntryText + 1, 16), std::string(16, 'x')) << "nothing written beyond";
}

// The number of carriage returns of a text.
uint16_t Lines(const char *text) {
    // Counts '\r' characters, used to compare the shapes of two formatted documents.
    uint16_t n = 0;
    for (; *text; ++text) n += *text == '\r';
    return n;
}

TEST(SelectionRows, SelectionDocuments) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    const uint32_t s = MakeStep({2, 7, 11});
    ASSERT_EQ(Rt(CmdInitAuswahl, Entry(s)).service, 0u);
    Rt(CmdSetMark, Entry(1));
    Rt(CmdSetMark, Entry(2));

    // ShowSel: the k-th marked entry.
    Call c = Rt(CmdShowSelPrep0, Entry(0));
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.ul[2], 7u);
    EXPECT_GT(c.ps.us[1], 0);
    EXPECT_EQ(c.ps.ul[3], 3u);
    EXPECT_EQ(c.ps.ul[4], 2u);
    EXPECT_EQ(c.ps.us[3], 0) << "entry 0 of the list is not marked";
    // Kept to compare with the ShowChoice output of the same document below.
    const uint16_t selLines = c.ps.us[1];

    std::vector<char> buf(65536, 'x');
    ParmStruct ps = Entry(1);
    ps.ptr[0] = buf.data();
    // k = 1 is the second mark, entry 2, so document 11 is formatted into the buffer.
    c = Rt(CmdShowSelLines, ps);
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.ul[0], 1u);
    EXPECT_EQ(c.ps.ul[2], 11u);
    EXPECT_NE(std::string(buf.data()).find(Title(11)), std::string::npos);
    EXPECT_GT(Lines(buf.data()), 0);

    // k = 2 equals the mark count, so there is no such mark and the line count is 0.
    c = Rt(CmdShowSelPrep0, Entry(2));
    EXPECT_EQ(c.ps.us[0], RT_WrongDoc) << "only two marks";
    EXPECT_EQ(c.ps.us[1], 0);
    // ps still holds k = 1 and the buffer; a nonzero us[0] is rejected, and a null buffer gives
    // RT_BufShort.
    ps.us[0] = 1;
    EXPECT_EQ(Rt(CmdShowSelLines, ps).ps.us[0], RT_IllPara);
    ps.us[0] = 0;
    ps.ptr[0] = nullptr;
    EXPECT_EQ(Rt(CmdShowSelLines, ps).ps.us[0], RT_BufShort);

    // ShowChoice: the k-th entry of the list.
    c = Rt(CmdShowChoicePrep0, Entry(2));
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.ul[1], 11u);
    EXPECT_EQ(c.ps.ul[2], 11u);
    EXPECT_EQ(c.ps.us[3], 1);
    EXPECT_EQ(c.ps.ul[3], 3u);
    EXPECT_EQ(c.ps.ul[4], 2u);
    c = Rt(CmdShowChoicePrep0, Entry(0));
    EXPECT_EQ(c.ps.ul[1], 2u);
    EXPECT_EQ(c.ps.us[3], 0);
    // Entry 3 is past the three entries.
    c = Rt(CmdShowChoicePrep0, Entry(3));
    EXPECT_EQ(c.service, 3u);
    EXPECT_EQ(c.ps.us[0], RT_WrongDoc);

    ps = Entry(1);
    ps.ptr[0] = buf.data();
    c = Rt(CmdShowChoiceLines, ps);
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.ul[1], 7u);
    EXPECT_NE(std::string(buf.data()).find(Title(7)), std::string::npos);
    // selLines came from document 7 through ShowSelPrep0, so this compares the same document
    // rendered through both rows.
    EXPECT_EQ(Lines(buf.data()), selLines) << "documents 7 and 11 have the same shape";
}

// Search text in ptr[0]; ul[3] and ul[4] preset to 99 to show which counts a search row writes.
ParmStruct Query(const char *q) {
    ParmStruct ps{};
    ps.ptr[0] = const_cast<char *>(q);
    ps.ul[3] = ps.ul[4] = 99;
    return ps;
}

TEST(SelectionRows, SearchesThatBuildTheList) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    Rt(CmdInitAuswahl, Entry(0));
    Rt(CmdSetMark, Entry(0));
    Rt(CmdSetMark, Entry(1));

    // Every title but the missing one and the one without "Title".
    Call c = Rt(CmdFindInit1, Query("Title"));
    ASSERT_EQ(c.service, 0u) << c.ps.us[0];
    EXPECT_EQ(c.ps.ul[1], kDocs - 2);
    EXPECT_EQ(c.ps.ul[3], kDocs - 2);
    EXPECT_EQ(c.ps.ul[4], 2u) << "the marks stay";
    std::vector<char> buf(4096);
    ParmStruct ps = Entry(3);
    ps.ptr[0] = buf.data();
    ASSERT_EQ(Rt(CmdLoadEntry, ps).service, 0u);
    EXPECT_STREQ(buf.data(), Title(4).c_str()) << "documents 3 and 5 are not in the list";

    // Deleting the search steps leaves the list as it was built.
    EXPECT_EQ(Rt(CmdDeleteAll, {}).service, 0u);
    EXPECT_EQ(Rt(CmdCountAuswahl, {}).ps.ul[3], kDocs - 2);

    // CmdFindInit2 builds the list from the single hit, marks every entry, and writes only ul[3],
    // leaving ul[4] at 99.
    c = Rt(CmdFindInit2, Query("7"));
    ASSERT_EQ(c.service, 0u) << c.ps.us[0];
    EXPECT_EQ(c.ps.ul[1], 1u);
    EXPECT_EQ(c.ps.ul[3], 1u);
    EXPECT_EQ(c.ps.ul[4], 99u) << "only the number of entries is reported";
    c = Rt(CmdCountMarkiert, {});
    EXPECT_EQ(c.ps.ul[4], 1u) << "every entry is marked";
    ps = Entry(0);
    ps.ptr[0] = buf.data();
    ASSERT_EQ(Rt(CmdLoadEntry, ps).service, 0u);
    EXPECT_STREQ(buf.data(), "Title 7");

    // The unbalanced parenthesis fails: service 3, a nonzero code, ul[3] untouched.
    c = Rt(CmdFindInit1, Query("(Title"));
    EXPECT_EQ(c.service, 3u);
    EXPECT_NE(c.ps.us[0], 0);
    EXPECT_EQ(c.ps.ul[3], 99u);
    EXPECT_EQ(Rt(CmdCountAuswahl, {}).ps.ul[3], 1u) << "a failed search leaves the list";
}

TEST(SelectionRows, SearchesWithoutSelection) {
    OpenDb o(false);
    ASSERT_TRUE(o.ok());
    // Without a selection the search still counts 18 hits but reports no entries and no marks.
    Call c = Rt(CmdFindInit1, Query("Title"));
    EXPECT_EQ(c.service, 0u) << "the search itself succeeds";
    EXPECT_EQ(c.ps.ul[1], kDocs - 2);
    EXPECT_EQ(c.ps.ul[3], 0u);
    EXPECT_EQ(c.ps.ul[4], 0u);
    c = Rt(CmdFindInit2, Query("Title"));
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.ul[3], 0u);
}

TEST(SelectionRows, EntriesKeepDocumentOrderUnderASortFile) {
    OpenDb o(true);
    ASSERT_TRUE(o.ok());
    ParmStruct sort{};
    // ul[0] picks the sort order before the list is built; the checks below show that the entries
    // still follow document order.
    sort.ul[0] = 1;
    ASSERT_EQ(Rt(CmdSetSortNr, sort).service, 0u);
    ASSERT_EQ(Rt(CmdInitAuswahl, Entry(0)).service, 0u);
    // By author the order would start 0, 1, 10, 11, ...: entry 2 stays
    // document 2 for its text and for its document alike.
    std::vector<char> buf(65536, 'x');
    ParmStruct ps = Entry(2);
    ps.ptr[0] = buf.data();
    ASSERT_EQ(Rt(CmdLoadEntry, ps).service, 0u);
    EXPECT_STREQ(buf.data(), Title(2).c_str());
    Call c = Rt(CmdShowChoicePrep0, Entry(2));
    EXPECT_EQ(c.service, 0u);
    EXPECT_EQ(c.ps.ul[2], 2u);
}

}  // namespace
}  // namespace rt
