// The document operations end to end through RTFunction: showing by
// position and by number, prepared lines, windowed output, document numbers
// and the reference prefetch size.
#include "service/doc_adapters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "document/address.h"
#include "retrieval/retrieval.h"
#include "storage/client.h"
#include "storage/gdata.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

// Call sends an operation to the retrieval service and returns the dispatcher's result.
uint32_t Call(uint16_t op, ParmStruct *b) { return RTFunction(RT_SERVICE_RETRIEVAL, op, b); }

// Three records separated by blank lines. The second TX line of the first record starts with a
// space and is a continuation line; the last record has no trailing blank line.
const char *kRecords =
    "TI: Rose garden\nAU: Miller\nTX: First line\n second line\n\n"
    "TI: Tulips\nTX: Only text\n\n"
    "TI: Lilac\nAU: Smith\n";

class DocCmds : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture indexes TI, and every field gets margin 4 and line width 40. The margin is
        // why the continuation line in kDoc0 is indented by four spaces.
        db_ = test::MakeFixtureDb(kRecords, {"TI=TI:words"}, [](build::BuildDesc &d) {
            d.recordVersion = 2;
            d.lzw = true;
            for (auto &f : d.fields) {
                f.margin = 4;
                f.lineWidth = 40;
            }
        });
        ASSERT_TRUE(db_->ok()) << db_->error;
        // The working directory is switched to the database directory for the whole test and is
        // restored in TearDown, only after CmdExit has run.
        here_ = std::make_unique<test::ScopedChdir>(db_->dir);
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>(db_->name.c_str());
        b.us[0] = 0;  // the caller uses the database's own character set here
        // On failure, us[0] holds the code and is printed with the assertion.
        ASSERT_EQ(Call(CmdInit, &b), 0u) << b.us[0];
        ParmStruct e{};
        e.us[0] = 0;
        Call(CmdEnableDBChars, &e);
    }
    void TearDown() override {
        ParmStruct b{};
        // The database is closed before the directory change is undone.
        Call(CmdExit, &b);
        here_.reset();
    }
    std::unique_ptr<test::FixtureDb> db_;
    std::unique_ptr<test::ScopedChdir> here_;
};

// This is the text document 0 is expected to produce: CRLF line ends, with the continuation line
// indented by the margin.
const std::string kDoc0 = "TI: Rose garden\r\nAU: Miller\r\nTX: First line\r\n    second line\r\n";

TEST_F(DocCmds, ShowByPositionAndByNumber) {
    // The buffer is prefilled with 'X' so that only text ending at the written terminator compares
    // equal.
    std::vector<char> out(4096, 'X');
    ParmStruct b{};
    b.ptr[0] = out.data();
    // ul[0] 0 selects step 0 and ul[1] is the position in it. The document number comes back in
    // ul[2], and ul[7], which the call does not use, must come back as 99.
    b.ul[0] = 0;
    b.ul[1] = 0;
    b.ul[7] = 99;
    ASSERT_EQ(Call(CmdShow, &b), 0u);
    EXPECT_EQ(std::string(out.data()), kDoc0);
    EXPECT_EQ(b.ul[2], 0u);
    EXPECT_EQ(b.ul[7], 99u);  // given back

    // CmdShowByDocNr with 2 shows the third record, and ul[2] also reports 2.
    b.ul[1] = 2;
    ASSERT_EQ(Call(CmdShowByDocNr, &b), 0u);
    EXPECT_EQ(std::string(out.data()), "TI: Lilac\r\nAU: Smith\r\n");
    EXPECT_EQ(b.ul[2], 2u);

    // With three documents, position 3 is out of range and the result is RangeErr; a null output
    // buffer gives IllPara.
    b.ul[1] = 3;
    EXPECT_EQ(Call(CmdShow, &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_RangeErr);
    b.ptr[0] = nullptr;
    EXPECT_EQ(Call(CmdShow, &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_IllPara);
}

TEST_F(DocCmds, PreparedLines) {
    ParmStruct p{};
    p.ul[0] = 0;
    p.ul[1] = 0;
    // CmdShowPrep0 prepares document 0 and returns its line count, 4, in us[1]. PreparedTextSize
    // is the text length plus one for the terminator.
    ASSERT_EQ(Call(CmdShowPrep0, &p), 0u);
    EXPECT_EQ(p.us[1], 4);
    EXPECT_EQ(p.ul[2], 0u);
    EXPECT_EQ(PreparedTextSize(), kDoc0.size() + 1);

    std::vector<char> out(PreparedTextSize(), 'X');
    ParmStruct l{};
    l.ptr[0] = out.data();
    l.us[0] = 3;
    l.us[1] = 1;
    ASSERT_EQ(Call(CmdShowPrep1, &l), 0u);
    EXPECT_EQ(std::string(out.data()), "TI: Rose garden\r\nAU: Miller\r\nTX: First line\r\n");
    l.us[0] = 1;
    l.us[1] = 50;
    ASSERT_EQ(Call(CmdShowPrep1, &l), 0u);
    EXPECT_EQ(std::string(out.data()), kDoc0);
    l.us[0] = 4;
    l.us[1] = 4;
    ASSERT_EQ(Call(CmdShowPrep1, &l), 0u);
    EXPECT_EQ(std::string(out.data()), "    second line\r\n");

    std::vector<char> all(PreparedTextSize(), 'X');
    ParmStruct s{};
    s.ptr[0] = all.data();
    s.ul[1] = 0;
    // CmdShowLines copies the whole prepared text in one call.
    ASSERT_EQ(Call(CmdShowLines, &s), 0u);
    EXPECT_EQ(std::string(all.data()), kDoc0);

    // A text without a line: nothing to copy.
    uint16_t none[2] = {1, 9};
    p.ptr[1] = none;
    ASSERT_EQ(Call(CmdShowPrep0, &p), 0u);
    EXPECT_EQ(p.us[1], 0);
    l.us[0] = 1;
    l.us[1] = 1;
    EXPECT_EQ(Call(CmdShowPrep1, &l), uint32_t(ReturnError));
    EXPECT_EQ(l.us[0], RT_BufShort);
}

TEST_F(DocCmds, WindowedOutput) {
    std::vector<char> out(64, 'X');
    ParmStruct b{};
    // The output buffer is in ptr[3] and ul[3] is its size on entry. With ul[4] 1 and ul[5] 5,
    // five characters "TI: R" are written.
    b.ptr[3] = out.data();
    b.ul[0] = 0;  // ul[1] is a document number
    b.ul[1] = 0;
    b.ul[3] = 6;
    b.ul[4] = 1;
    b.ul[5] = 5;
    ASSERT_EQ(Call(CmdShowFormatted, &b), 0u);
    EXPECT_EQ(std::string(out.data()), "TI: R");
    // On return, ul[3] holds the bytes written (5) and ul[6] the full text length including the
    // terminator.
    EXPECT_EQ(b.ul[3], 5u);
    EXPECT_EQ(b.ul[6], kDoc0.size() + 1);
    EXPECT_EQ(b.ul[2], 0u);

    b.ul[1] = 1;
    b.ul[3] = 64;
    b.ul[4] = 0;
    b.ul[5] = 0xFFFFFFF;
    std::fill(out.begin(), out.end(), 'X');
    ASSERT_EQ(Call(CmdShowUnformatted, &b), 0u);
    // Each record is a 2-byte value, a 4-byte length and the text. The first record here is 6+8 =
    // 14 bytes, the second 18, and a 2-byte end mark follows: 34 bytes in all.
    ASSERT_EQ(b.ul[3], 14u + 18u + 2u);  // two records and the end mark
    uint16_t f;
    uint32_t L;
    std::memcpy(&f, out.data(), 2);
    std::memcpy(&L, out.data() + 2, 4);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(L, 8u);
    EXPECT_EQ(std::string(out.data() + 6, 8), std::string("Tulips\r\0", 8));
    EXPECT_EQ(b.ul[2], 1u);
    // With the whole document fitting in the window, the full length in ul[6] equals the bytes
    // written in ul[3].
    EXPECT_EQ(b.ul[6], b.ul[3]);

    b.ptr[3] = nullptr;
    EXPECT_EQ(Call(CmdShowUnformatted, &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_IllPara);
}

TEST_F(DocCmds, DocumentNumbersAndRefBuffer) {
    ParmStruct b{};
    b.ul[0] = 0;
    b.ul[1] = 2;
    // CmdGetDocNr maps a position in a step to a document number in ul[2]. Position 2 in step 0 is
    // document 2, and position 3 is out of range.
    ASSERT_EQ(Call(CmdGetDocNr, &b), 0u);
    EXPECT_EQ(b.ul[2], 2u);
    b.ul[1] = 3;
    EXPECT_EQ(Call(CmdGetDocNr, &b), uint32_t(ReturnError));
    EXPECT_EQ(b.us[0], RT_RangeErr);

    uint32_t positions[4] = {3, 2, 7, 0};
    uint32_t results[4] = {0, 9, 9, 9};
    ParmStruct n{};
    n.ptr[0] = positions;
    n.ptr[1] = results;
    n.ul[0] = 0;
    // The call fails with RangeErr at position 7, past the three documents. The entry before it
    // has already been written and the entry after it keeps its preset 9. Once that position is
    // changed to 1, the call succeeds.
    EXPECT_EQ(Call(CmdGetDocNrs, &n), uint32_t(ReturnError));
    EXPECT_EQ(n.us[0], RT_RangeErr);
    EXPECT_EQ(results[0], 3u);
    EXPECT_EQ(results[1], 2u);
    EXPECT_EQ(results[2], 9u);  // not written after the failure
    positions[2] = 1;
    ASSERT_EQ(Call(CmdGetDocNrs, &n), 0u);
    EXPECT_EQ(results[3], 0u);

    ParmStruct r{};
    r.ul[0] = 0;
    // A prefetch size of 0 is answered with 1 in both ul[1] and ul[2]; 65 is capped to 64.
    ASSERT_EQ(Call(CmdSetRefBuffer, &r), 0u);
    EXPECT_EQ(r.ul[1], 1u);
    EXPECT_EQ(r.ul[2], 1u);
    r.ul[0] = 65;
    ASSERT_EQ(Call(CmdSetRefBuffer, &r), 0u);
    EXPECT_EQ(r.ul[1], 64u);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// Documents of search steps: 40 documents, ROSE on the even ones, TULPE on
// the odd ones; the sort file orders them by a descending key.
class StepDocs : public ::testing::Test {
protected:
    // Forty documents: even indexes hold ROSE and odd ones TULPE. SO is 100-i in three digits, so
    // later documents get smaller keys; i=38, for example, gets "062".
    void SetUp() override {
        std::string records;
        for (int i = 0; i < 40; ++i) {
            char so[8];
            std::snprintf(so, sizeof so, "%03d", 100 - i);
            records += std::string("TI: ") + (i % 2 ? "TULPE" : "ROSE") + "\nSO: " + so + "\n\n";
        }
        db_ = test::MakeFixtureDb(records, {"TI=TI:words"}, [](build::BuildDesc &d) {
            d.recordVersion = 1;
            d.sorts = {build::SortSpec{"SO", "Descending", false}};
        });
        ASSERT_TRUE(db_->ok()) << db_->error;
        here_ = std::make_unique<test::ScopedChdir>(db_->dir);
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>(db_->name.c_str());
        ASSERT_EQ(Call(CmdInit, &b), 0u) << b.us[0];
    }
    void TearDown() override {
        ParmStruct b{};
        Call(CmdExit, &b);
        here_.reset();
    }
    // Find returns the step number from ul[0] and, if asked, the hit count from ul[1].
    uint32_t Find(const char *q, uint32_t *hits = nullptr) {
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>(q);
        EXPECT_EQ(Call(CmdFind, &b), 0u) << q << " " << b.us[0];
        if (hits) *hits = b.ul[1];
        return b.ul[0];
    }
    // ul[2] is preset to 12345 so the test can tell whether the call wrote a document number; the
    // result code is read from us[0].
    int DocNr(uint32_t step, uint32_t pos, uint32_t *doc) {
        ParmStruct b{};
        b.ul[0] = step;
        b.ul[1] = pos;
        b.ul[2] = 12345;
        Call(CmdGetDocNr, &b);
        *doc = b.ul[2];
        return b.us[0];
    }
    std::unique_ptr<test::FixtureDb> db_;
    std::unique_ptr<test::ScopedChdir> here_;
};

TEST_F(StepDocs, PositionsOfAStep) {
    uint32_t hits = 0;
    const uint32_t rose = Find("ROSE", &hits);
    ASSERT_EQ(hits, 20u);
    uint32_t doc = 0;
    // Position k of the ROSE step is document 2k. The order jumps back and forth so that no lookup
    // relies on the one before it.
    for (uint32_t k : {0u, 1u, 19u, 7u, 8u, 3u}) {
        ASSERT_EQ(DocNr(rose, k, &doc), 0) << k;
        EXPECT_EQ(doc, 2 * k);
    }
    // Position 20 is past the 20 hits: the result is RangeErr and 0 is written as the document
    // number.
    EXPECT_EQ(DocNr(rose, 20, &doc), RT_RangeErr);
    EXPECT_EQ(doc, 0u);
    // A step number that was never produced gives InvOrderNo.
    EXPECT_EQ(DocNr(rose + 5, 0, &doc), RT_InvOrderNo);
    EXPECT_EQ(lpGData->loadedStep, kNoDoc);  // a failure forgets the loaded step

    // The prefetch holds the following hits of the same step.
    ASSERT_EQ(DocNr(rose, 2, &doc), 0);
    // After a lookup at position 2, the prefetch covers positions 2 to 19, and refKeys[1], the
    // entry for position 3, is document 6.
    EXPECT_EQ(lpGData->refFirst, 2u);
    EXPECT_EQ(lpGData->refLast, 19u);
    EXPECT_EQ(lpGData->refKeys[1], 6u);

    const uint32_t tulpe = Find("TULPE");
    ASSERT_EQ(DocNr(tulpe, 0, &doc), 0);
    EXPECT_EQ(doc, 1u);
    // Asking for the ROSE step again after TULPE reloads its set: position 1 is document 2 again.
    ASSERT_EQ(DocNr(rose, 1, &doc), 0);  // back to the first step's set
    EXPECT_EQ(doc, 2u);

    const uint32_t none = Find("KAKTUS", &hits);
    // The step is checked only when the search produced an actual step with no hits.
    if (hits == 0 && none != 0 && none != kNoDoc) {
        EXPECT_EQ(DocNr(none, 0, &doc), RT_EmptyOrder);
    }

    std::vector<char> out(4096);
    ParmStruct s{};
    s.ptr[0] = out.data();
    s.ul[0] = tulpe;
    s.ul[1] = 3;
    ASSERT_EQ(Call(CmdShow, &s), 0u);
    // Position 3 of the TULPE step is document 7, that is, 2*3+1.
    EXPECT_EQ(s.ul[2], 7u);
    EXPECT_EQ(std::string(out.data()).substr(0, 9), "TI: TULPE");
}

TEST_F(StepDocs, SortedPositions) {
    ParmStruct so{};
    so.ul[0] = 1;
    // Sort 1 is the descending SO file, so ROSE position k becomes document 38-2k and position 0
    // of step 0 is document 39.
    ASSERT_EQ(Call(CmdSetSortNr, &so), 0u);
    const uint32_t rose = Find("ROSE");
    uint32_t doc = 0;
    // Descending sort keys: the last ROSE document comes first.
    for (uint32_t k : {0u, 1u, 2u, 19u, 4u}) {
        ASSERT_EQ(DocNr(rose, k, &doc), 0) << k;
        EXPECT_EQ(doc, 38 - 2 * k) << k;
    }
    EXPECT_EQ(DocNr(0, 0, &doc), 0);
    EXPECT_EQ(doc, 39u);
    // A step holding every document is addressed like step 0.
    uint32_t hits = 0;
    // A step that matches all 40 documents orders like step 0: position 1 is document 38, and
    // position 40 is out of range in both.
    const uint32_t all = Find("ROSE ODER TULPE", &hits);
    ASSERT_EQ(hits, 40u);
    ASSERT_EQ(DocNr(all, 1, &doc), 0);
    EXPECT_EQ(doc, 38u);
    EXPECT_EQ(DocNr(all, 40, &doc), RT_RangeErr);
    EXPECT_EQ(DocNr(0, 40, &doc), RT_RangeErr);
}

// Hits far apart: the prefetch takes only the references that lie in the
// block read for the asked position, and every later position and document
// is still the right one. Dense hits fill the whole prefetch.
TEST(StepDocsSpread, PrefetchStaysInOneBlock) {
    std::string records;
    // There are 6000 records, and only every thousandth one (0, 1000, … 5000) holds ROSE, so ROSE
    // hits lie far apart.
    for (int i = 0; i < 6000; ++i)
        records += std::string("TI: ") + (i % 1000 == 0 ? "ROSE" : "TULPE") + " n" + std::to_string(i) + "\n\n";
    auto db = test::MakeFixtureDb(records, {"TI=TI:words"}, [](build::BuildDesc &d) { d.recordVersion = 1; });
    ASSERT_TRUE(db->ok()) << db->error;
    test::ScopedChdir here(db->dir);
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(db->name.c_str());
    ASSERT_EQ(Call(CmdInit, &b), 0u) << b.us[0];
    auto find = [](const char *q, uint32_t *hits) {
        ParmStruct f{};
        f.ptr[0] = const_cast<char *>(q);
        EXPECT_EQ(Call(CmdFind, &f), 0u) << q;
        *hits = f.ul[1];
        return f.ul[0];
    };
    uint32_t hits = 0;
    const uint32_t rose = find("ROSE", &hits);
    ASSERT_EQ(hits, 6u);
    std::vector<char> out(4096);
    for (uint32_t k : {0u, 1u, 5u, 2u}) {
        ParmStruct d{};
        d.ul[0] = rose;
        d.ul[1] = k;
        ASSERT_EQ(Call(CmdGetDocNr, &d), 0u) << k;
        EXPECT_EQ(d.ul[2], 1000 * k);
        if (k == 0) {
            // At position 0 the prefetch holds only that one reference, because the next ROSE
            // record lies in another block.
            EXPECT_EQ(lpGData->refFirst, 0u);
            EXPECT_EQ(lpGData->refLast, 0u);  // the next record is in another block
        }
        ParmStruct sh{};
        sh.ptr[0] = out.data();
        sh.ul[0] = rose;
        sh.ul[1] = k;
        ASSERT_EQ(Call(CmdShow, &sh), 0u) << k << " " << sh.us[0];
        const std::string want = "TI: ROSE n" + std::to_string(1000 * k) + "\r";
        EXPECT_EQ(std::string(out.data()).substr(0, want.size()), want) << k;
    }
    const uint32_t tulpe = find("TULPE", &hits);
    ASSERT_EQ(hits, 5994u);
    ParmStruct d{};
    d.ul[0] = tulpe;
    d.ul[1] = 0;
    ASSERT_EQ(Call(CmdGetDocNr, &d), 0u);
    // TULPE hits are dense, so a lookup fills the prefetch with exactly GetRefBufferSize
    // references.
    EXPECT_EQ(lpGData->refLast - lpGData->refFirst + 1, GetRefBufferSize());
    ParmStruct x{};
    Call(CmdExit, &x);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// The records of CmdShowUnformatted are converted into the caller's
// character set one text at a time, within the bytes written.
TEST(DocCmdsCharset, UnformattedRecordsConvertedWithinTheOutput) {
    // Two fields, each containing non-ASCII letters written as UTF-8 bytes.
    auto db = test::MakeFixtureDb("TI: M\xC3\xBCller\nAU: G\xC3\xB6the\n", {"TI=TI:words"},
                                  [](build::BuildDesc &d) { d.recordVersion = 3; });
    ASSERT_TRUE(db->ok()) << db->error;
    test::ScopedChdir here(db->dir);
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(db->name.c_str());
    b.us[0] = 1;
    ASSERT_EQ(Call(CmdInit, &b), 0u);
    ParmStruct e{};
    e.us[0] = 1;  // the caller's character set differs from the database's
    ASSERT_EQ(Call(CmdEnableDBChars, &e), 0u);
    std::vector<char> plain(64, 'X'), converted(64, 'X');
    {
        // With conversion turned off, the same window gives the unconverted bytes for comparison;
        // conversion is then switched back on.
        ParmStruct m{};
        m.us[0] = 0;
        Call(CmdEnableDBChars, &m);
        ParmStruct u{};
        u.ptr[3] = plain.data();
        u.ul[3] = 64;
        u.ul[5] = 1000;
        ASSERT_EQ(Call(CmdShowUnformatted, &u), 0u);
        e.us[0] = 1;
        ASSERT_EQ(Call(CmdEnableDBChars, &e), 0u);
    }
    // A window that ends inside the second text.
    ParmStruct u{};
    u.ptr[3] = converted.data();
    u.ul[3] = 64;
    u.ul[4] = 0;
    // The window of 22 ends inside the second text. 23 bytes come back, and every byte from 23 on
    // is still 'X'. Each text starts after its 6-byte header: the first at 6 and the second at 20.
    u.ul[5] = 22;
    ASSERT_EQ(Call(CmdShowUnformatted, &u), 0u);
    ASSERT_EQ(u.ul[3], 23u);
    EXPECT_NE(std::string(converted.data() + 6, 7), std::string(plain.data() + 6, 7));  // the u umlaut
    EXPECT_EQ(converted[6], 'M');
    EXPECT_EQ(converted[7], char(0x81));  // OEM u umlaut
    EXPECT_EQ(std::string(converted.data() + 8, 4), "ller");
    EXPECT_EQ(converted[20], 'G');
    EXPECT_EQ(converted[21], char(0x94));  // OEM o umlaut
    EXPECT_EQ(converted[22], 't');
    for (size_t i = 23; i < converted.size(); ++i) EXPECT_EQ(converted[i], 'X') << i;
    ParmStruct x{};
    Call(CmdExit, &x);
}

}  // namespace
}  // namespace rt
