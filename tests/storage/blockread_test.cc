// The block reader: bytes served from its block, one positioned read when
// they are not there, bounds checked against the file, codes of its owner.
#include "storage/blockread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "support/counting_file.h"

namespace rt {
namespace {

using test::CountingFile;

constexpr BlockCodes kCodes{1, 2, 3, 4};

class BlockReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 1000; ++i) cf_.bytes.push_back(char(i % 251));
        f_ = cf_.Open();
        ASSERT_NE(f_, nullptr);
    }
    void TearDown() override { std::fclose(f_); }
    uint8_t At(uint64_t pos) const { return uint8_t(cf_.bytes[pos]); }

    CountingFile cf_;
    std::FILE *f_ = nullptr;
};

TEST_F(BlockReadTest, ServesHeldBytesWithoutReading) {
    uint8_t buf[100];
    BlockReader r(kCodes);
    r.SetFile(f_, cf_.bytes.size());
    r.UseBuffer(buf, sizeof buf);
    const uint8_t *p;
    ASSERT_EQ(r.FetchAround(420, 4, 400, 100, &p), 0);
    EXPECT_EQ(cf_.reads, 1);
    EXPECT_EQ(p[0], At(420));
    EXPECT_EQ(r.start(), 400u);
    EXPECT_EQ(r.held(), 100u);
    for (uint64_t pos : {400, 450, 496}) {
        ASSERT_EQ(r.Fetch(pos, 4, &p), 0);
        EXPECT_EQ(p[3], At(pos + 3));
    }
    EXPECT_EQ(cf_.reads, 1);
    ASSERT_EQ(r.Fetch(497, 4, &p), 0);  // runs past the block: read again
    EXPECT_EQ(cf_.reads, 2);
    EXPECT_EQ(r.start(), 497u);
    EXPECT_EQ(p[0], At(497));
    // Closing any stream forgets the block.
    std::FILE *closed = std::tmpfile();
    ASSERT_NE(closed, nullptr);
    CloseFileX(closed);
    ASSERT_EQ(r.Fetch(497, 4, &p), 0);
    EXPECT_EQ(cf_.reads, 3);
    // So does another stream or another buffer.
    uint8_t other[100];
    r.UseBuffer(other, sizeof other);
    ASSERT_EQ(r.Fetch(497, 4, &p), 0);
    EXPECT_EQ(cf_.reads, 4);
    EXPECT_EQ(p, other);
}

TEST_F(BlockReadTest, GrowsItsStorageAndCutsAtTheEnd) {
    std::vector<uint8_t> storage;
    BlockReader r(kCodes);
    r.SetFile(f_, cf_.bytes.size(), ByteOrder::Big);
    r.UseStorage(&storage, 600);
    EXPECT_EQ(r.order(), ByteOrder::Big);
    const uint8_t *p;
    ASSERT_EQ(r.FetchAround(900, 10, 900, 500, &p), 0);
    EXPECT_EQ(r.held(), 100u);  // the file ends at 1000
    EXPECT_EQ(p[9], At(909));
    EXPECT_EQ(r.FetchAround(0, 700, 0, 700, &p), 4) << "more than the limit";
    ASSERT_EQ(r.FetchAround(0, 600, 0, 600, &p), 0);
    EXPECT_EQ(storage.size(), 600u);
    EXPECT_EQ(p[599], At(599));
}

TEST_F(BlockReadTest, Failures) {
    uint8_t buf[16];
    BlockReader r(kCodes);
    r.SetFile(f_, cf_.bytes.size());
    r.UseBuffer(buf, sizeof buf);
    const uint8_t *p = buf;
    EXPECT_EQ(r.Fetch(998, 4, &p), 1) << "past the end of the file";
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(r.Fetch(~uint64_t(0), 2, &p), 1) << "no wrap-around";
    EXPECT_EQ(r.Fetch(0, 17, &p), 4) << "larger than the buffer";
    uint8_t dst[8];
    EXPECT_EQ(r.ReadInto(996, dst, 8), 1);
    ASSERT_EQ(r.ReadInto(992, dst, 8), 0);
    EXPECT_EQ(dst[7], At(999));
    // A length that claims more than the file holds: the read comes short.
    r.SetFile(f_, 2000);
    EXPECT_EQ(r.Fetch(995, 10, &p), 3);
    EXPECT_EQ(r.ReadInto(995, dst, 8), 3);
    EXPECT_EQ(r.held(), 0u);
    r.SetFile(nullptr, 1000);
    EXPECT_EQ(r.Fetch(0, 4, &p), 2);
    EXPECT_EQ(r.ReadInto(0, dst, 4), 2);
    BlockReader none(kCodes);
    none.SetFile(f_, 1000);
    EXPECT_EQ(none.Fetch(0, 4, &p), 4) << "no block";
}

}  // namespace
}  // namespace rt
