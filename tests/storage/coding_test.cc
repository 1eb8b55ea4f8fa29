// Byte order helpers and the bounds-checked reader.
#include "storage/coding.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

// Little order puts the least significant byte first and Big the most significant; the 24-bit
// forms use exactly three bytes, so 0xABCDEF starts with 0xEF or 0xAB.
TEST(Coding, NumbersInBothOrders) {
    uint8_t b[4];
    Store32(b, 0x01020304, ByteOrder::Little);
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_EQ(Load32(b, ByteOrder::Little), 0x01020304u);
    Store32(b, 0x01020304, ByteOrder::Big);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(Load32(b, ByteOrder::Big), 0x01020304u);
    Store24(b, 0xABCDEF, ByteOrder::Little);
    EXPECT_EQ(b[0], 0xEF);
    EXPECT_EQ(Load24(b, ByteOrder::Little), 0xABCDEFu);
    Store24(b, 0xABCDEF, ByteOrder::Big);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(Load24(b, ByteOrder::Big), 0xABCDEFu);
    Store16(b, 0xBEEF, ByteOrder::Big);
    EXPECT_EQ(b[0], 0xBE);
    EXPECT_EQ(Load16(b, ByteOrder::Big), 0xBEEF);
}

// With no order given the reader decodes little-endian, so {1,0} reads as 1. A read that needs
// more bytes than remain yields 0 and leaves the reader failed for every later read; seeking to
// exactly the size is allowed and leaves nothing to read.
TEST(Coding, ReaderStopsAtTheEnd) {
    const uint8_t data[5] = {1, 0, 2, 0, 9};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.U16(), 1);
    EXPECT_EQ(r.U16(), 2);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.U16(), 0);  // only one byte left
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.U8(), 0);  // stays failed
    ByteReader s(data, sizeof data);
    EXPECT_FALSE(s.Seek(6));
    ByteReader t(data, sizeof data);
    EXPECT_TRUE(t.Seek(5));
    EXPECT_EQ(t.remaining(), 0u);
    EXPECT_TRUE(t.View(0).empty());
    EXPECT_TRUE(t.ok());
}

// Patch16 overwrites two bytes already written at the given offset without growing the buffer: 2 +
// 3 bytes stay 5.
TEST(Coding, WriterPatches) {
    ByteWriter w(ByteOrder::Big);
    w.U16(0);
    w.U24(0x010203);
    w.Patch16(0, 0x0A0B);
    ASSERT_EQ(w.size(), 5u);
    ByteReader r(reinterpret_cast<const uint8_t *>(w.bytes().data()), w.size(), ByteOrder::Big);
    EXPECT_EQ(r.U16(), 0x0A0B);
    EXPECT_EQ(r.U24(), 0x010203u);
}

}  // namespace
}  // namespace rt
