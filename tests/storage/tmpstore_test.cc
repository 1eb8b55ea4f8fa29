// Tests of the temporary result store: the free-block stack, storing and
// loading sets and query records, reserved identifiers, file extension and
// the failures that must give a block back.
#include "storage/tmpstore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <random>
#include <vector>

#include "retrieval/retrieval.h"
#include "storage/access.h"
#include "storage/bitset.h"
#include "storage/bufslot.h"
#include "storage/gdata.h"

namespace rt {
namespace {

// An open database as far as the store needs one: the bit set size, the
// client data with its first temporary file and its own bit set buffer.
class TmpStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Open(1000); }
    void TearDown() override { Close(); }

    void Open(uint32_t docs) {
        gdata_ = std::make_unique<GData>();
        dt_ = std::make_unique<ClientData>();
        gdata_->docCount = docs;
        gdata_->bitSetBytes = BitSetBytes(docs);
        gdata_->lastWordMask = MemoryWordMask(docs);
        lpGData = gdata_.get();
        lpDt = dt_.get();
        dt_->tmp[0].stream = std::tmpfile();
        InitBlockStack(dt_.get());
        ASSERT_EQ(InitBuf(dt_.get(), gdata_->bitSetBytes, &dt_->tmpBufSlot), 0);
    }
    void Close() {
        for (int i = 0; i < kBufSlots; ++i) ReleaseBuf(dt_.get(), i);
        if (dt_->tmp[0].stream) std::fclose(dt_->tmp[0].stream);
        lpGData = nullptr;
        lpDt = nullptr;
        gAccess.qvcomp = -1;
    }
    uint32_t BlockBytes() const { return gdata_->bitSetBytes + kTmpBlockOverhead; }
    long FileSize() {
        std::FILE *f = dt_->tmp[0].stream;
        std::fflush(f);
        std::fseek(f, 0, SEEK_END);
        return std::ftell(f);
    }
    int FreeSlots() {
        int n = 0;
        for (auto &b : dt_->buf) n += b.handle == 0;
        return n;
    }
    // A new buffer holding a random set.
    int32_t NewSet(std::mt19937 &rng, int density) {
        int32_t slot;
        EXPECT_EQ(InitBuf(dt_.get(), gdata_->bitSetBytes, &slot), 0);
        uint8_t *p = BufPtr(dt_.get(), slot);
        for (uint32_t d = 0; d < gdata_->docCount; ++d)
            if (int(rng() % 100) < density) p[d / 8] |= RevMask[d % 8];
        return slot;
    }
    std::vector<uint8_t> Bytes(int32_t slot) {
        uint8_t *p = BufPtr(dt_.get(), slot);
        return std::vector<uint8_t>(p, p + gdata_->bitSetBytes);
    }

    std::unique_ptr<GData> gdata_;
    std::unique_ptr<ClientData> dt_;
};

TEST_F(TmpStoreTest, StackHands128BlocksAndReusesReleasedOnes) {
    ClientData *dt = dt_.get();
    std::vector<int32_t> got;
    for (int i = 0; i < 128; ++i) {
        int32_t b;
        ASSERT_EQ(StoreAccQuery(dt, kSetNoDocs, nullptr, &b), 0);
        got.push_back(b);
    }
    for (int i = 0; i < 128; ++i) EXPECT_EQ(got[i], i);
    int32_t b = 7;
    EXPECT_EQ(StoreAccQuery(dt, kSetNoDocs, nullptr, &b), RT_BlkStackErr);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(GetBlockNr(dt), -1);

    ReleaseBlock(dt, 42);
    ASSERT_EQ(StoreAccQuery(dt, kSetAllDocs, nullptr, &b), 0);
    EXPECT_EQ(b, 42);
    // Out-of-range numbers are ignored, and so is a release on an empty stack.
    ReleaseBlock(dt, -1);
    ReleaseBlock(dt, 128);
    EXPECT_EQ(dt->blockCount, 128);
    InitBlockStack(dt);
    ReleaseBlock(dt, 3);
    EXPECT_EQ(dt->blockCount, 0);
    EXPECT_EQ(GetBlockNr(dt), 0);
}

TEST_F(TmpStoreTest, SetsComeBackIntoNewBuffers) {
    std::mt19937 rng(1);
    for (int comp : {0, 1}) {
        gAccess.qvcomp = comp;
        for (int density : {0, 1, 50, 100}) {
            int32_t set = NewSet(rng, density);
            auto want = Bytes(set);
            int32_t block;
            ASSERT_EQ(PageOutTmpAcc(dt_.get(), set, &block), 0);
            ReleaseBuf(dt_.get(), set);
            int taken = dt_->blockCount;
            int32_t back = -1;
            ASSERT_EQ(PageInTmpAcc(dt_.get(), block, &back), 0);
            ASSERT_GE(back, 0);
            EXPECT_EQ(Bytes(back), want) << comp << " " << density;
            EXPECT_EQ(dt_->blockCount, taken);  // a load leaves the stack alone
            ASSERT_EQ(LoadAccToTmp(dt_.get(), block), 0);
            EXPECT_EQ(Bytes(dt_->tmpBufSlot), want);
            ReleaseBuf(dt_.get(), back);
        }
    }
}

TEST_F(TmpStoreTest, ReservedIdentifiersStoreNoBits) {
    for (int32_t id : {kSetAllDocs, kSetNoDocs, kSetNoResult}) {
        int32_t block;
        ASSERT_EQ(PageOutTmpAcc(dt_.get(), id, &block), 0);
        EXPECT_EQ(block, id);  // handed back unchanged, no block taken
        int32_t back;
        ASSERT_EQ(PageInTmpAcc(dt_.get(), block, &back), 0);
        EXPECT_EQ(back, id);
    }
    EXPECT_EQ(dt_->blockCount, 0);

    // Stored through StoreAccQuery, -60 writes only its identifier (and the
    // query record); loading it takes no buffer.
    int32_t block;
    std::vector<uint8_t> query(kQueryRecordBytes, 'q');
    ASSERT_EQ(StoreAccQuery(dt_.get(), kSetNoDocs, query.data(), &block), 0);
    int free = FreeSlots();
    int32_t back;
    ASSERT_EQ(LoadAcc(dt_.get(), block, &back), 0);
    EXPECT_EQ(back, kSetNoDocs);
    EXPECT_EQ(FreeSlots(), free);
    std::vector<uint8_t> q(kQueryRecordBytes);
    ASSERT_EQ(LoadQuery(dt_.get(), block, q.data()), 0);
    EXPECT_EQ(q, query);
}

TEST_F(TmpStoreTest, StoreIntoGivenBlockExtendsTheFile) {
    std::mt19937 rng(2);
    int32_t set = NewSet(rng, 30);
    std::vector<uint8_t> query(kQueryRecordBytes);
    for (size_t i = 0; i < query.size(); ++i) query[i] = uint8_t(i * 7);
    ASSERT_EQ(StoreAccQueryDef(dt_.get(), set, query.data(), 5), 0);
    EXPECT_EQ(FileSize(), long(6 * BlockBytes()));
    // The five blocks before it are zeros.
    std::FILE *f = dt_->tmp[0].stream;
    std::vector<uint8_t> head(5 * BlockBytes());
    std::rewind(f);
    ASSERT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
    EXPECT_EQ(std::count(head.begin(), head.end(), 0), long(head.size()));
    EXPECT_EQ(dt_->blockCount, 0);  // the stack is not touched

    int32_t back;
    ASSERT_EQ(LoadAcc(dt_.get(), 5, &back), 0);
    EXPECT_EQ(Bytes(back), Bytes(set));
    std::vector<uint8_t> q(kQueryRecordBytes);
    ASSERT_EQ(LoadQuery(dt_.get(), 5, q.data()), 0);
    EXPECT_EQ(q, query);

    // ReplaceQuery writes where LoadQuery reads, and leaves the set alone.
    std::vector<uint8_t> other(kQueryRecordBytes, 0xAB);
    ASSERT_EQ(ReplaceQuery(dt_.get(), 5, other.data()), 0);
    ASSERT_EQ(LoadQuery(dt_.get(), 5, q.data()), 0);
    EXPECT_EQ(q, other);
    ReleaseBuf(dt_.get(), back);
    ASSERT_EQ(LoadAcc(dt_.get(), 5, &back), 0);
    EXPECT_EQ(Bytes(back), Bytes(set));

    EXPECT_EQ(StoreAccQueryDef(dt_.get(), set, nullptr, -1), RT_BlkStackErr);
    EXPECT_EQ(StoreAccQueryDef(dt_.get(), set, nullptr, 128), RT_BlkStackErr);
}

TEST_F(TmpStoreTest, FailuresGiveCodesAndBlocksBack) {
    ClientData *dt = dt_.get();
    std::vector<uint8_t> q(kQueryRecordBytes);
    int32_t id;
    for (int32_t bad : {-1, 128, 1000}) {
        EXPECT_EQ(LoadAcc(dt, bad, &id), RT_BlockNoErr);
        EXPECT_EQ(LoadAccToTmp(dt, bad), RT_BlockNoErr);
        EXPECT_EQ(LoadQuery(dt, bad, q.data()), RT_BlockNoErr);
        EXPECT_EQ(ReplaceQuery(dt, bad, q.data()), RT_BlockNoErr);
    }
    // Blocks never written lie beyond the end of the file.
    EXPECT_EQ(LoadAcc(dt, 3, &id), RT_ReadTmp);
    EXPECT_EQ(LoadQuery(dt, 3, q.data()), RT_ReadTmp);

    // A corrupt record frees the buffer it took.
    std::mt19937 rng(3);
    int32_t set = NewSet(rng, 50);
    int32_t block;
    ASSERT_EQ(StoreAccQuery(dt, set, nullptr, &block), 0);
    std::FILE *f = dt->tmp[0].stream;
    std::fseek(f, long(block * BlockBytes() + 4), SEEK_SET);
    const uint8_t badFlag[6] = {1, 0, 0xFF, 0xFF, 0, 0};  // code longer than the record
    std::fwrite(badFlag, 1, 6, f);
    int free = FreeSlots();
    EXPECT_EQ(LoadAcc(dt, block, &id), RT_ReadTmp);
    EXPECT_EQ(FreeSlots(), free);

    // A store that cannot write gives its block back.
    std::fclose(dt->tmp[0].stream);
    char name[] = "/tmp/rt_tmpstore_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    dt->tmp[0].stream = std::fopen(name, "rb");  // read-only: writes fail
    int before = dt->blockCount;
    EXPECT_EQ(StoreAccQuery(dt, set, q.data(), &block), RT_WriteTmp);
    EXPECT_EQ(dt->blockCount, before);
    EXPECT_EQ(ReplaceQuery(dt, 0, q.data()), RT_WriteTmp);
    std::remove(name);
    std::fclose(dt->tmp[0].stream);
    dt->tmp[0].stream = nullptr;
    EXPECT_EQ(StoreAccQuery(dt, kSetNoDocs, nullptr, &block), RT_WrSeekTmp);
    EXPECT_EQ(dt->blockCount, before);
    EXPECT_EQ(LoadAcc(dt, 0, &id), RT_RdSeekTmp);
}

}  // namespace
}  // namespace rt
