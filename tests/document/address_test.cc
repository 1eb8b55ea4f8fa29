// Positions to document numbers (bit sets with the position cache, sort
// lists with the sort cache), reference records and their prefetch.
#include "document/address.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "doc_fixture.h"
#include "storage/coding.h"

namespace rt {
namespace {

// Position k of the set by plain counting, the reference for the cache.
uint32_t FreshCount(const std::vector<uint8_t> &set, uint32_t k) {
    // Walks every bit in order, most significant bit of each byte first, and returns the index of
    // the (k+1)-th set bit, or kNoDoc when there are fewer set bits; for bytes {0x00, 0x41} and k
    // = 1 the set bits are 9 and 15, so it returns 15.
    uint32_t c = 0;
    for (uint32_t d = 0; d < set.size() * 8; ++d)
        if (set[d / 8] & (0x80 >> (d % 8))) {
            if (c == k) return d;
            ++c;
        }
    return kNoDoc;
}

// 0x41 sets the second and the last bit of the second byte counted from the top, i.e. documents 9
// and 15, so position 2 lies past the last set bit.
TEST(GetAbsolutDocNr, CountsBitsMostSignificantFirst) {
    const uint8_t set[2] = {0x00, 0x41};
    EXPECT_EQ(GetAbsolutDocNr(set, 2, 0, nullptr, nullptr), 9u);
    EXPECT_EQ(GetAbsolutDocNr(set, 2, 1, nullptr, nullptr), 15u);
    EXPECT_EQ(GetAbsolutDocNr(set, 2, 2, nullptr, nullptr), kNoDoc);
    // Asking for position kNoDoc yields kNoDoc instead of being counted as a position.
    EXPECT_EQ(GetAbsolutDocNr(set, 2, kNoDoc, nullptr, nullptr), kNoDoc);
    // A null set maps the position straight to itself here.
    EXPECT_EQ(GetAbsolutDocNr(nullptr, 0, 1234, nullptr, nullptr), 1234u);
}

// Exercises the cached pair (cp, cd) across calls with sparse, half-full and dense sets, each
// queried ascending, then descending, then at random, so the cache is moved forward, backward and
// made to jump.
TEST(GetAbsolutDocNr, CachedCountingAgreesWithAFreshCount) {
    std::mt19937 rng(7);
    for (int density : {2, 50, 97}) {
        // 1003 bytes is not a multiple of 2, 4 or 8, so the set ends in the middle of a word.
        std::vector<uint8_t> set(1003);
        for (auto &b : set)
            for (int bit = 0; bit < 8; ++bit)
                if (int(rng() % 100) < density) b |= uint8_t(0x80 >> bit);
        uint32_t hits = 0;
        for (uint8_t b : set) hits += __builtin_popcount(b);
        std::vector<uint32_t> order;
        for (uint32_t k = 0; k < hits + 3; ++k) order.push_back(k);  // ascending, past the end
        for (uint32_t k = hits + 2; k-- > 0;) order.push_back(k);    // descending
        // Random positions up to hits + 1, so some of them fall past the end.
        for (int i = 0; i < 300; ++i) order.push_back(rng() % (hits + 2));
        // Declared inside the density loop, so every new set starts with an empty cache of kNoDoc.
        uint32_t cp = kNoDoc, cd = kNoDoc;
        for (uint32_t k : order) {
            const uint32_t expect = FreshCount(set, k);
            ASSERT_EQ(GetAbsolutDocNr(set.data(), uint32_t(set.size()), k, &cp, &cd), expect)
                << "density " << density << " position " << k;
            // After a miss the cache values are not checked; after a hit they must hold the
            // position just asked for and the document found.
            if (expect != kNoDoc) {
                EXPECT_EQ(cp, k);
                EXPECT_EQ(cd, expect);
            }
        }
    }
}

// A database description with a hand-made sort file: a list of 3-byte
// entries (document number + 1) after the two header words.
class SortList : public ::testing::Test {
protected:
    // Builds a GData for docCount documents with one sort file made of two header words (0 and 4),
    // the text "srt" with its zero byte, and the entries, so sortListStart = 12 points at the
    // first entry after 4 + 4 + 4 bytes.
    void Open(const std::vector<uint32_t> &entries, uint32_t docCount, ByteOrder order = ByteOrder::Little) {
        g_ = new GData{};
        lpGData = g_;
        g_->docCount = docCount;
        // Rounds up to whole 16-bit words with one spare word: 3 documents give ((3 >> 4) + 1) * 2
        // = 2 bytes, 40000 give (2500 + 1) * 2 = 5002.
        g_->bitSetBytes = ((docCount >> 4) + 1) * 2;
        g_->byteOrder = order == ByteOrder::Big ? 1 : 0;
        file_ = std::tmpfile();
        ByteWriter w(order);
        w.U32(0);
        w.U32(4);
        w.Text("srt");
        w.U8(0);
        for (uint32_t v : entries) w.U24(v);
        std::fwrite(w.bytes().data(), 1, w.size(), file_);
        // Flushed so that reads through sortStream see the bytes just written.
        std::fflush(file_);
        g_->sortStream = file_;
        g_->sortNr = 1;
        g_->sortLength = w.size();
        g_->sortListStart = 12;
        ResetDocAddressing(true);
    }
    // Closing a tmpfile also removes it; lpGData is cleared so that later tests never reach the
    // freed GData.
    void TearDown() override {
        if (file_) std::fclose(file_);
        delete g_;
        lpGData = nullptr;
    }
    GData *g_ = nullptr;
    FILE *file_ = nullptr;
};

TEST_F(SortList, PositionsFollowTheListWithinTheSet) {
    // Entries hold document + 1, so {3, 1, 2, 0, 2} lists documents 2, 0 and 1, and the 0 ends the
    // list; restricted to the set {0, 2} the order becomes 2, 0.
    Open({3, 1, 2, 0, 2}, 3);
    const uint8_t set[2] = {0xA0, 0x00};  // documents 0 and 2
    EXPECT_EQ(GetAbsolutDocNr(set, 2, 0, nullptr, nullptr), 2u);
    EXPECT_EQ(GetAbsolutDocNr(set, 2, 1, nullptr, nullptr), 0u);
    EXPECT_EQ(GetAbsolutDocNr(set, 2, 2, nullptr, nullptr), kNoDoc);
    EXPECT_EQ(g_->sortCachePos, kNoDoc);
    // All documents: the list order; the entry after the end mark is not read.
    EXPECT_EQ(GetAbsolutDocNr(nullptr, 0, 0, nullptr, nullptr), 2u);
    // Position 2 of the whole list is document 1; position 3 would be the entry after the end
    // mark, which is never read.
    EXPECT_EQ(GetAbsolutDocNr(nullptr, 0, 2, nullptr, nullptr), 1u);
    EXPECT_EQ(GetAbsolutDocNr(nullptr, 0, 3, nullptr, nullptr), kNoDoc);
}

TEST_F(SortList, EntriesBeyondTheSetSizeEndTheList) {
    // With 3 documents the entry 200 (document 199) lies beyond the set size, so only the first
    // entry, document 1, can be reached.
    Open({2, 200, 1}, 3);
    EXPECT_EQ(GetAbsolutDocNr(nullptr, 0, 0, nullptr, nullptr), 1u);
    EXPECT_EQ(GetAbsolutDocNr(nullptr, 0, 1, nullptr, nullptr), kNoDoc);
}

TEST_F(SortList, LongListWithCacheAgreesWithAFreshWalk) {
    const uint32_t docs = 40000;  // more entries than one block of the list
    std::vector<uint32_t> perm(docs);
    for (uint32_t i = 0; i < docs; ++i) perm[i] = i;
    std::mt19937 rng(3);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<uint32_t> entries;
    // Stores d + 1, because an entry of 0 ends the list.
    for (uint32_t d : perm) entries.push_back(d + 1);
    // Big-endian this time, so the 24-bit entries are decoded in the other byte order.
    Open(entries, docs, ByteOrder::Big);
    std::vector<uint8_t> set(g_->bitSetBytes);
    for (uint32_t d = 0; d < docs; ++d)
        if (rng() % 3 == 0) set[d / 8] |= uint8_t(0x80 >> (d % 8));
    std::vector<uint32_t> expected;
    // The reference answer is the list order filtered by the set, which holds about one document
    // in three.
    for (uint32_t d : perm)
        if (set[d / 8] & (0x80 >> (d % 8))) expected.push_back(d);
    std::vector<uint32_t> ks;
    // Every 97th position sweeps forward across block boundaries; after that come random positions
    // (some past the end), then the last valid position and the first invalid one.
    for (uint32_t k = 0; k < expected.size(); k += 97) ks.push_back(k);
    for (int i = 0; i < 200; ++i) ks.push_back(rng() % uint32_t(expected.size() + 5));
    ks.push_back(uint32_t(expected.size()) - 1);
    ks.push_back(uint32_t(expected.size()));
    for (uint32_t k : ks) {
        const uint32_t want = k < expected.size() ? expected[k] : kNoDoc;
        ASSERT_EQ(GetAbsolutDocNr(set.data(), uint32_t(set.size()), k, nullptr, nullptr), want) << k;
    }
    // Another set at the same place must not reuse the cache of the first.
    EXPECT_EQ(GetAbsolutDocNr(nullptr, 0, 5, nullptr, nullptr), perm[5]);
    EXPECT_EQ(GetAbsolutDocNr(nullptr, 0, 7, nullptr, nullptr), perm[7]);
}

// SetRefBufferSize clamps to 1..64 and returns the size in effect: 0 becomes 1, 65 becomes 64, and
// 17 stays 17.
TEST(RefBufferSize, Limits) {
    GData g{};
    lpGData = &g;
    EXPECT_EQ(SetRefBufferSize(0), 1u);
    EXPECT_EQ(SetRefBufferSize(65), 64u);
    EXPECT_EQ(SetRefBufferSize(17), 17u);
    EXPECT_EQ(GetRefBufferSize(), 17u);
    lpGData = nullptr;
}

class Addressing : public ::testing::Test {
protected:
    void TearDown() override { testdoc::CloseForTest(); }
    // Document i gets the title letter 'z' - i % 26 followed by i (document 27 gets "y27"), so the
    // titles are not in document order and a title sort reorders them.
    bool Build(int docs, int version, bool lzw, bool sort) {
        build::BuildDesc desc = testdoc::SmallDesc(version, lzw, 0);
        if (sort) desc.sorts = {build::SortSpec{"TI", "Title", false}};
        std::string records;
        for (int i = 0; i < docs; ++i)
            records += "TI: " + std::string(1, char('z' - i % 26)) + std::to_string(i) + "\nAU: A" +
                       std::to_string(i) + "\n\n";
        return testdoc::BuildAndOpen(desc, records);
    }
};

TEST_F(Addressing, StepZeroRangeAndPrefetch) {
    ASSERT_TRUE(Build(100, 3, true, false));
    uint32_t doc = 77;
    // With 100 documents, position 100 is out of range; the output is still set, to 0.
    EXPECT_EQ(GetDocNo(lpDt, 0, 100, &doc), RT_RangeErr);
    EXPECT_EQ(doc, 0u);
    // A lookup at 50 prefetches references from 50 onward; a 64-entry buffer would reach 113, but
    // it stops at 99.
    ASSERT_EQ(GetDocNo(lpDt, 0, 50, &doc), 0);
    EXPECT_EQ(doc, 50u);
    EXPECT_EQ(lpGData->refFirst, 50u);
    EXPECT_EQ(lpGData->refLast, 99u);  // the prefetch stops at the last document
    for (uint32_t j = 0; j < 50; ++j) {
        EXPECT_EQ(lpGData->refKeys[j], 50 + j);
        DocRef fromCache = lpGData->refCache[j], fromFile;
        ASSERT_EQ(LoadRef(50 + j, &fromFile), 0);
        EXPECT_EQ(fromCache.position, fromFile.position);
        EXPECT_EQ(fromCache.length, fromFile.length);
    }
    // The slot after the 50 loaded keys is marked empty with kNoDoc.
    EXPECT_EQ(lpGData->refKeys[50], kNoDoc);
    // A position inside the prefetched range loads nothing new.
    ASSERT_EQ(GetDocNo(lpDt, 0, 60, &doc), 0);
    EXPECT_EQ(lpGData->refFirst, 50u);
    // With the buffer cut to 3 entries, position 10 lies outside 50..99, so a new prefetch fills
    // 10..12.
    SetRefBufferSize(3);
    ASSERT_EQ(GetDocNo(lpDt, 0, 10, &doc), 0);
    EXPECT_EQ(lpGData->refFirst, 10u);
    EXPECT_EQ(lpGData->refLast, 12u);
    // Normalised references of version 3 with compression.
    DocRef ref;
    ASSERT_EQ(LookupRef(11, &ref), 0);
    EXPECT_EQ(ref.fieldArea, ref.length);
    EXPECT_NE(ref.packedLength, 0u);
    // Document 100 does not exist, so loading its reference fails with RT_ReadRef.
    EXPECT_EQ(LoadRef(100, &ref), RT_ReadRef);
}

TEST_F(Addressing, SortFileOrdersAllDocuments) {
    ASSERT_TRUE(Build(30, 2, false, true));
    // Sort number 1 selects the TI sort given to the build; the call returns 1.
    ASSERT_EQ(SetSortNr(1), 1u);
    // Titles run from z0 down; sorted by title the first is the document
    // whose title starts with the smallest letter.
    std::vector<std::pair<std::string, uint32_t>> titles;
    for (uint32_t d = 0; d < 30; ++d)
        titles.emplace_back(std::string(1, char('z' - d % 26)) + std::to_string(d), d);
    // Sorting (title, number) pairs gives the expected order; "a25" comes first, since document 25
    // gets 'z' - 25 = 'a'.
    std::sort(titles.begin(), titles.end());
    // Positions are asked out of order so that lookups jump back and forth in the sort file.
    for (uint32_t k : {0u, 1u, 2u, 29u, 5u, 6u, 3u}) {
        uint32_t doc = 0;
        ASSERT_EQ(GetDocNo(lpDt, 0, k, &doc), 0) << k;
        EXPECT_EQ(doc, titles[k].second) << k;
    }
    // With sort 0, positions map straight to document numbers again.
    SetSortNr(0);
    uint32_t doc = 0;
    ASSERT_EQ(GetDocNo(lpDt, 0, 5, &doc), 0);
    EXPECT_EQ(doc, 5u);
}

}  // namespace
}  // namespace rt
