// Memory handles, allocation and numbers at any address.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace rt {
namespace {

TEST(Memory, HandlesAreNumberedFromOneAndReused) {
    std::vector<uint16_t> handles;
    for (int i = 0; i < 64; ++i) handles.push_back(GlobalAlloc(0, 16));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(handles[size_t(i)], i + 1);
    handles.push_back(GlobalAlloc(0, 16));  // the table grows
    EXPECT_EQ(handles.back(), 65);
    void *first = GlobalLock(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GlobalLock(1), first);  // blocks never move, also after growing

    GlobalFree(3);
    EXPECT_EQ(GlobalLock(3), nullptr);
    EXPECT_EQ(GlobalAlloc(0, 8), 3);

    GlobalLock(65);
    EXPECT_TRUE(GlobalIsLocked(65));
    GlobalUnlock(65);
    EXPECT_FALSE(GlobalIsLocked(65));
    for (uint16_t h : handles) GlobalFree(h);
    for (uint16_t h : handles) EXPECT_EQ(GlobalLock(h), nullptr);
}

TEST(Memory, BlocksAreZeroFilledWhateverTheFlags) {
    for (uint32_t flags : {0u, 0x40u, 0xffffffffu}) {
        uint16_t h = GlobalAlloc(flags, 1000);
        ASSERT_NE(h, 0);
        EXPECT_EQ(GlobalSize(h), 1000u);
        auto *p = static_cast<unsigned char *>(GlobalLock(h));
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
        std::memset(p, 0xAB, 1000);  // dirty it, so that reuse must clear again
        GlobalFree(h);
    }
}

// Large blocks come from their own mappings and are kept for reuse when
// freed: a block handed out again reads as zeros wherever its last user
// wrote, whole pages, single bytes and the last bytes alike.
TEST(Memory, LargeBlocksAreZeroFilledWhenUsedAgain) {
    for (uint32_t size : {125002u, 200000u, 3u << 20}) {
        for (int round = 0; round < 3; ++round) {
            uint16_t h = GlobalAlloc(0, size);
            ASSERT_NE(h, 0);
            auto *p = static_cast<unsigned char *>(GlobalLock(h));
            for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size << " " << round << " " << i;
            if (round == 0) std::memset(p + 4096, 0xAB, 8192);  // two whole pages
            p[size / 2] = 1;                                    // one byte in the middle
            p[size - 1] = 2;                                    // the last byte
            GlobalFree(h);
        }
    }
    // Several at once, then all given back and taken again.
    uint16_t hs[10];
    for (uint16_t &h : hs) {
        h = GlobalAlloc(0, 125002);
        ASSERT_NE(h, 0);
        std::memset(GlobalLock(h), 0x5A, 125002);
    }
    for (uint16_t h : hs) GlobalFree(h);
    for (uint16_t &h : hs) {
        h = GlobalAlloc(0, 125002);
        auto *p = static_cast<unsigned char *>(GlobalLock(h));
        for (uint32_t i = 0; i < 125002; i += 997) ASSERT_EQ(p[i], 0) << i;
    }
    for (uint16_t h : hs) GlobalFree(h);
}

TEST(Memory, InvalidHandlesAreHarmless) {
    EXPECT_EQ(GlobalLock(0), nullptr);
    EXPECT_EQ(GlobalLock(60000), nullptr);
    GlobalUnlock(0);
    GlobalFree(0);
    GlobalUnlock(60000);
    GlobalFree(60000);
    uint16_t h = GlobalAlloc(0, 4);
    GlobalFree(h);
    GlobalFree(h);  // a free entry stays free
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
}

TEST(Memory, AllocationLimits) {
    EXPECT_EQ(QVMalloc(size_t(1) << 31), nullptr);
    void *p = QVMalloc(0);
    EXPECT_NE(p, nullptr);
    QVFree(p);
    QVFree(nullptr);
    void *q = QVMalloc(8);
    QVMemSet(q, 7, 8);
    EXPECT_EQ(QVRealloc(q, size_t(1) << 31), nullptr);  // old block untouched
    EXPECT_EQ(static_cast<unsigned char *>(q)[7], 7);
    q = QVRealloc(q, 64);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(q)[7], 7);
    QVFree(q);
}

TEST(Memory, NumbersAtOddAddresses) {
    unsigned char buf[9] = {};
    PutDWord(buf + 1, 0x01020304u);
    EXPECT_EQ(GetDWord(buf + 1), 0x01020304u);
    uint32_t native = 0x01020304u;
    EXPECT_EQ(std::memcmp(buf + 1, &native, 4), 0);  // machine order
    EXPECT_EQ(GetWord(buf + 1), uint16_t(native & 0xffff));
}

}  // namespace
}  // namespace rt
