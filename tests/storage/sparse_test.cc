// Small hit sets as document lists: the run-length code written from a list
// is the code of the list's bit set, byte for byte.
#include "storage/sparse.h"

#include <gtest/gtest.h>

#include <vector>

#include "storage/bitrec.h"

namespace rt {
namespace {

TEST(Sparse, ListCodeIsTheCodeOfItsBits) {
    struct Case {
        const char *what;
        DocList docs;
        uint32_t size;
    };
    DocList run48, sameByte, spread, lastBits;
    for (uint32_t d = 100; d < 148; ++d) run48.push_back(d);           // six bytes of 0xFF
    for (uint32_t d = 3; d < 3 + 8 * 7; d += 8) sameByte.push_back(d);  // seven bytes 0x10
    for (uint32_t d = 5; d < 8000; d += 37) spread.push_back(d);
    lastBits = {0, 1, 2, 7999};
    DocList loneFull;  // single 0xFF bytes between long gaps: 12 code bytes per 8 documents
    for (uint32_t b = 1; b < 900; b += 9)
        for (uint32_t d = b * 8; d < b * 8 + 8; ++d) loneFull.push_back(d);
    const std::vector<Case> cases = {
        {"empty", {}, 1000},
        {"first document", {0}, 1000},
        {"last document", {7999}, 1000},
        {"two in one byte", {16, 23}, 1000},
        {"gap of five bytes", {0, 41}, 1000},
        {"gap of six bytes", {0, 49}, 1000},
        {"run of 0xFF", run48, 1000},
        {"run of one other value", sameByte, 1000},
        {"spread", spread, 1000},
        {"both ends", lastBits, 1000},
        {"lone 0xFF bytes", loneFull, 1000},
        {"small set", {1, 9}, 8},
    };
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> bits(c.size, 0);
            SetDocBits(bits.data(), c.docs);
            std::vector<uint8_t> want(c.size * 6 + 8);
            uint32_t cap = uint32_t(want.size());
            ASSERT_EQ(CompressByteLen(bits.data(), want.data(), c.size, &cap, order), 1);
            want.resize(cap);
            std::vector<uint8_t> got;
            EncodeDocList(c.docs, c.size, order, &got);
            EXPECT_EQ(got, want);
        }
    }
}

}  // namespace
}  // namespace rt
