// Tests of the document bit sets: bit layout, counting, locating the n-th
// document and the set operations, checked against a plain bit-by-bit model.
#include "storage/bitset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace rt {
namespace {

// Bit i of each byte is set with a chance of density percent, so the set is mostly empty at 10 and
// half full at 50; the caller's generator makes every run repeat the same sets.
std::vector<uint8_t> Random(size_t n, std::mt19937 &rng, int density) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) {
        uint8_t x = 0;
        for (int i = 0; i < 8; ++i)
            if (int(rng() % 100) < density) x |= uint8_t(1u << i);
        b = x;
    }
    return v;
}

// Document d lives in byte d / 8 under mask 0x80 >> (d % 8), so document 0 is the high bit of byte
// 0 and document 26 is byte 3, mask 0x80 >> 2 = 0x20. Bits counts set bits in one byte: 0xA5 is
// 10100101, four bits.
TEST(BitSet, LayoutAndTestBit) {
    uint8_t set[4] = {0x80, 0x01, 0x00, 0x20};
    EXPECT_EQ(TestBit(set, 0), 1);
    EXPECT_EQ(TestBit(set, 1), 0);
    EXPECT_EQ(TestBit(set, 15), 1);
    EXPECT_EQ(TestBit(set, 26), 1);
    EXPECT_EQ(TestBit(nullptr, 123456), 1);  // null stands for all documents
    EXPECT_EQ(Bits(0x00), 0);
    EXPECT_EQ(Bits(0xA5), 4);
    EXPECT_EQ(Bits(0xFF), 8);
}

// The sizes straddle 2-, 8- and 32-byte boundaries and include 0, so any word-wise fast path and
// its byte-wise tail are both compared with the bit-by-bit sum.
TEST(BitSet, CountBufferMatchesBitModel) {
    std::mt19937 rng(7);
    for (size_t n : {0u, 1u, 2u, 7u, 8u, 9u, 31u, 32u, 33u, 1000u, 4099u}) {
        auto v = Random(n, rng, 40);
        uint32_t want = 0;
        for (size_t d = 0; d < n * 8; ++d) want += TestBit(v.data(), uint32_t(d));
        EXPECT_EQ(CountBuffer(v.data(), uint32_t(n)), want) << n;
    }
}

TEST(BitSet, LocatePosC) {
    // First set bit is document 10: byte 1, mask 0x20.
    uint8_t set[4] = {0, 0x20, 0, 0x01};
    int32_t idx;
    uint16_t mask;
    LocatePosC(set, 4, 0, &idx, &mask);
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(mask, 0x20);
    // The second set bit is document 31: byte 31 / 8 = 3, mask 0x80 >> 7 = 0x01.
    LocatePosC(set, 4, 1, &idx, &mask);
    EXPECT_EQ(idx, 3);
    EXPECT_EQ(mask, 0x01);
    LocatePosC(set, 4, 2, &idx, &mask);  // only two documents
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(mask, 0xFFFF);

    // Against the model, across machine-word boundaries.
    std::mt19937 rng(11);
    auto v = Random(203, rng, 10);
    std::vector<uint32_t> docs;
    for (uint32_t d = 0; d < 203 * 8; ++d)
        if (TestBit(v.data(), d)) docs.push_back(d);
    // k runs one past the last set bit, so the "not found" answer of -1 is checked too.
    for (uint32_t k = 0; k <= docs.size(); ++k) {
        LocatePosC(v.data(), 203, k, &idx, &mask);
        if (k == docs.size()) {
            EXPECT_EQ(idx, -1);
        } else {
            EXPECT_EQ(idx, int32_t(docs[k] / 8)) << k;
            EXPECT_EQ(mask, RevMask[docs[k] % 8]) << k;
        }
    }
}

// FindSetBit returns the document number itself, not a byte and mask. A start of 67, equal to the
// size, leaves no bytes, so even k = 0 gives -1.
TEST(BitSet, FindSetBitFromAByte) {
    // Against the model: the k-th set bit at or after byte `from`.
    std::mt19937 rng(5);
    auto v = Random(67, rng, 12);
    for (size_t from : {size_t(0), size_t(1), size_t(8), size_t(9), size_t(66), size_t(67)}) {
        std::vector<int64_t> docs;
        for (uint32_t d = uint32_t(from * 8); d < 67 * 8; ++d)
            if (TestBit(v.data(), d)) docs.push_back(d);
        for (uint64_t k = 0; k <= docs.size(); ++k)
            EXPECT_EQ(FindSetBit(v.data(), 67, k, from), k < docs.size() ? docs[k] : -1) << from << " " << k;
    }
    // A null set counts as all documents for TestBit but gives -1 here.
    EXPECT_EQ(FindSetBit(nullptr, 4, 0), -1);
}

// The combiners step in 2-byte words: for n = 15 bytes 0 to 13 are combined and byte 14 keeps a's
// value.
TEST(BitSet, CombineWorksOnWholeWordsOnly) {
    std::mt19937 rng(3);
    for (size_t n : {0u, 1u, 2u, 3u, 14u, 15u, 16u, 17u, 63u, 64u, 65u, 1001u}) {
        auto a = Random(n, rng, 50), b = Random(n, rng, 50);
        auto orr = a, andd = a;
        CombineOR(orr.data(), b.data(), uint32_t(n));
        CombineAND(andd.data(), b.data(), uint32_t(n));
        for (size_t i = 0; i < n; ++i) {
            bool inWord = i < (n / 2) * 2;  // an odd last byte is not a word
            EXPECT_EQ(orr[i], inWord ? uint8_t(a[i] | b[i]) : a[i]);
            EXPECT_EQ(andd[i], inWord ? uint8_t(a[i] & b[i]) : a[i]);
        }
    }
}

TEST(BitSet, NegateKeepsBitsBeyondLastDocumentClear) {
    struct Case {
        uint32_t docs;
        uint8_t mask0, mask1;
    };
    for (Case c : {Case{17, 0x80, 0x00}, Case{16, 0, 0}, Case{24, 0xFF, 0}, Case{25, 0xFF, 0x80},
                   Case{31, 0xFF, 0xFE}, Case{1, 0x80, 0}, Case{1000003, 0xE0, 0}}) {
        // A set always ends in a whole word: 17 documents give ((17 >> 4) + 1) * 2 = 4 bytes, and
        // 16 also give 4, whose last word holds no document and so has mask 0.
        uint32_t size = ((c.docs >> 4) + 1) * 2;
        // The mask is compared byte by byte through memcpy so the expectation holds on either
        // machine order. For 1000003 documents the last word holds 1000003 - 62500 * 16 = 3,
        // giving the first byte 0xE0.
        uint16_t mask = MemoryWordMask(c.docs);
        uint8_t mb[2];
        std::memcpy(mb, &mask, 2);
        EXPECT_EQ(mb[0], c.mask0) << c.docs;
        EXPECT_EQ(mb[1], c.mask1) << c.docs;
        std::vector<uint8_t> set(size, 0);
        // Negation clears the last word's bits outside the mask, so the count equals the number of
        // documents rather than every bit of the buffer.
        Negate(set.data(), size, mask);
        EXPECT_EQ(CountBuffer(set.data(), size), c.docs) << c.docs;
        for (uint32_t d = 0; d < c.docs; ++d) ASSERT_EQ(TestBit(set.data(), d), 1) << d;
        // The complement of the complement is the empty set again.
        Negate(set.data(), size, mask);
        EXPECT_EQ(CountBuffer(set.data(), size), 0u);
    }
    uint8_t odd[3] = {0x0F, 0xF0, 0x5A};
    // With three bytes only bytes 0 and 1 form a word; mask 0xFFFF keeps all of that word's bits.
    Negate(odd, 3, 0xFFFF);
    EXPECT_EQ(odd[0], 0xF0);
    EXPECT_EQ(odd[1], 0x0F);
    EXPECT_EQ(odd[2], 0x5A);  // beyond the last whole word
}

}  // namespace
}  // namespace rt
