// Run-length code, bit set records, sizes and access-list entries.
#include "storage/bitrec.h"

#include <gtest/gtest.h>

#include <vector>

namespace rt {
namespace {

TEST(BitRec, SizesAndLastWordMask) {
    EXPECT_EQ(BitSetBytes(16), 4u);
    EXPECT_EQ(BitSetBytes(17), 4u);
    EXPECT_EQ(BitSetBytes(0), 2u);
    EXPECT_EQ(LastWordMask(16), 0);
    EXPECT_EQ(LastWordMask(17), 0x8000);
    EXPECT_EQ(LastWordMask(8), 0xFF00);
    EXPECT_EQ(LastWordMask(9), 0xFF80);
    EXPECT_EQ(LastWordMask(15), 0xFFFE);
}

TEST(BitRec, AllZeroSetRecordOfThousandBytes) {
    std::vector<uint8_t> set(1000, 0);
    for (ByteOrder o : {ByteOrder::Little, ByteOrder::Big}) {
        ByteWriter w(o);
        AppendBitSetRecord(w, set.data(), 1000, true);
        ASSERT_EQ(w.size(), 1002u);
        const auto *b = reinterpret_cast<const uint8_t *>(w.bytes().data());
        EXPECT_EQ(Load16(b, o), 1);
        EXPECT_EQ(Load32(b + 2, o), 6u);
        EXPECT_EQ(b[6], 255);
        EXPECT_EQ(b[7], 0);
        EXPECT_EQ(Load32(b + 8, o), 1000u);
        std::vector<uint8_t> back(1000, 0x55);
        EXPECT_EQ(ReadBitSetRecord(b, w.size(), back.data(), 1000, o), 1);
        EXPECT_EQ(back, set);
    }
}

TEST(BitRec, RecordFallsBackToPlainWhenCodeDoesNotFit) {
    std::vector<uint8_t> set = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ByteWriter w;
    AppendBitSetRecord(w, set.data(), 10, true);
    ASSERT_EQ(w.size(), 12u);
    EXPECT_EQ(w.bytes()[0], 0);
    std::vector<uint8_t> back(10);
    EXPECT_EQ(ReadBitSetRecord(reinterpret_cast<const uint8_t *>(w.bytes().data()), 12, back.data(),
                               10, ByteOrder::Little),
              1);
    EXPECT_EQ(back, set);
    // Without compression a set of 8 bytes of zeros stays plain.
    ByteWriter w2;
    std::vector<uint8_t> zeros(8, 0);
    AppendBitSetRecord(w2, zeros.data(), 8, false);
    EXPECT_EQ(w2.bytes(), std::string(10, '\0'));
}

TEST(BitRec, RunLengthCodeRules) {
    // Runs shorter than 6 stay bytes; runs of 6 and every 255 take six bytes.
    std::vector<uint8_t> src = {7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 255, 1};
    std::vector<uint8_t> code(64);
    uint32_t cap = 64;
    ASSERT_EQ(CompressByteLen(src.data(), code.data(), uint32_t(src.size()), &cap, ByteOrder::Big), 1);
    std::vector<uint8_t> want = {7, 7, 7, 7, 7, 255, 0, 0, 0, 0, 6, 255, 255, 0, 0, 0, 1, 1};
    code.resize(cap);
    EXPECT_EQ(code, want);
    std::vector<uint8_t> back(src.size());
    uint32_t n = uint32_t(back.size());
    ASSERT_EQ(DeCompressByteLen(code.data(), back.data(), cap, &n, ByteOrder::Big), 1);
    EXPECT_EQ(back, src);
    // Too little room: 0.
    uint32_t small = 10;
    EXPECT_EQ(CompressByteLen(src.data(), code.data(), uint32_t(src.size()), &small, ByteOrder::Big), 0);
    // A truncated six-byte form or an expansion beyond the room fails.
    uint32_t room = 100;
    EXPECT_EQ(DeCompressByteLen(want.data(), back.data(), 8, &room, ByteOrder::Big), 0);
    room = 5;
    EXPECT_EQ(DeCompressByteLen(want.data(), back.data(), uint32_t(want.size()), &room, ByteOrder::Big), 0);
}

// Runs of every length from 1 to 40 at every offset within a word, between
// other bytes, in sets of zeros, of 0xFF and of mixed bytes: the code is the
// byte-by-byte definition's (a run of 6 or more, or of 255, in six bytes,
// anything else byte for byte) and expands to the set again.
TEST(BitRec, RunLengthCodeOfRunsAtEveryOffset) {
    auto reference = [](const std::vector<uint8_t> &src) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < src.size();) {
            size_t run = 1;
            while (i + run < src.size() && src[i + run] == src[i]) ++run;
            if (run < 6 && src[i] != 255) {
                out.push_back(src[i++]);
                continue;
            }
            out.insert(out.end(), {255, src[i], uint8_t(run >> 24), uint8_t(run >> 16), uint8_t(run >> 8),
                                   uint8_t(run)});
            i += run;
        }
        return out;
    };
    for (uint8_t fill : {uint8_t(0), uint8_t(0xFF), uint8_t(0x21)}) {
        for (size_t offset = 0; offset < 9; ++offset) {
            for (size_t len = 1; len <= 40; ++len) {
                std::vector<uint8_t> src(offset, 0x5A);
                for (size_t k = 0; k < offset; ++k) src[k] = uint8_t(0x40 + k);
                src.insert(src.end(), len, fill);
                src.insert(src.end(), {0x11, fill, fill, 0x12});
                src.insert(src.end(), len % 11, fill);
                std::vector<uint8_t> code(src.size() * 6 + 8);
                uint32_t cap = uint32_t(code.size());
                ASSERT_EQ(CompressByteLen(src.data(), code.data(), uint32_t(src.size()), &cap, ByteOrder::Big), 1);
                code.resize(cap);
                ASSERT_EQ(code, reference(src)) << int(fill) << " " << offset << " " << len;
                std::vector<uint8_t> back(src.size());
                uint32_t n = uint32_t(back.size());
                ASSERT_EQ(DeCompressByteLen(code.data(), back.data(), cap, &n, ByteOrder::Big), 1);
                ASSERT_EQ(back, src);
            }
        }
    }
}

TEST(BitRec, AccessListEntries) {
    uint8_t e[3];
    StoreAcc103Entry(e, 0);
    EXPECT_EQ(e[0], 1);
    EXPECT_EQ(e[1], 0);
    EXPECT_EQ(e[2], 0);
    StoreAcc103Entry(e, 0x123455);
    EXPECT_EQ(e[0], 0x56);
    EXPECT_EQ(e[2], 0x12);
    EXPECT_EQ(LoadAcc103Entry(e), 0x123456u);
    StoreAcc100Entry(e, 19, ByteOrder::Big);  // byte 2, bit 4 (mask 0x10)
    EXPECT_EQ(e[0], 4);
    EXPECT_EQ(e[1], 0);
    EXPECT_EQ(e[2], 2);
    EXPECT_EQ(RevMask[(e[0] - 1) % 8], 0x10);
}

}  // namespace
}  // namespace rt
