// Tests of access lists and bit set records: decoding entries of both
// formats, loading the stretch of a hit range (entry lists, stored bit sets,
// chunk boundaries, cancellation, progress, corrupt files) and writing and
// reading bit set records with and without run-length coding.
#include "storage/access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "retrieval/retrieval.h"
#include "storage/bitrec.h"
#include "storage/bitset.h"

namespace rt {
namespace {

// A temporary file holding the given bytes; closed and removed at the end.
struct TmpStream {
    // std::tmpfile gives an update-mode binary stream that the C library deletes when it is
    // closed, so the destructor's fclose is the whole cleanup.
    std::FILE *f = std::tmpfile();
    explicit TmpStream(const std::string &bytes = {}) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Flushing and rewinding leaves the stream at offset 0 with every given byte visible to
        // the code under test, which reads through the same FILE.
        std::fflush(f);
        std::rewind(f);
    }
    ~TmpStream() { std::fclose(f); }
    // Returns the whole file but leaves the stream where the caller had it, so tests can check
    // ftell after looking at the contents.
    std::string All() {
        // Flush first so bytes still buffered by a previous write count in the end offset taken
        // below.
        std::fflush(f);
        long pos = std::ftell(f);
        std::fseek(f, 0, SEEK_END);
        std::string s(size_t(std::ftell(f)), '\0');
        std::rewind(f);
        if (!s.empty()) {
            EXPECT_EQ(std::fread(s.data(), 1, s.size(), f), s.size());
        }
        // Put the position back; without this, a later ftell or read would start from wherever the
        // fread above stopped.
        std::fseek(f, pos, SEEK_SET);
        return s;
    }
};

// Restores the process-wide settings these tests change.
class AccessTest : public ::testing::Test {
protected:
    // Each value set here is one that some test below changes: the access format version, qvcomp
    // and the cancel and progress hooks. A failing test therefore cannot leave them changed for
    // the next one.
    void TearDown() override {
        SetAccVer(0x103);
        gAccess.qvcomp = -1;
        gCallbacks.CallIsCanceled = nullptr;
        gCallbacks.CallFileTrans = nullptr;
        gCallbacks.cancelcom = 0;
    }
};

// Lists the set bits in ascending order. Bits are numbered most significant first within each
// byte, so a byte 0x80 at index 0 gives document 0, and 0x08 at index 12 gives 12 x 8 + 4 = 100.
std::vector<uint32_t> Docs(const std::vector<uint8_t> &set) {
    std::vector<uint32_t> d;
    for (uint32_t i = 0; i < set.size() * 8; ++i)
        if (TestBit(set.data(), i)) d.push_back(i);
    return d;
}

// Writes an access list of format 0x103 as the builder lays it out: entries,
// or, when stored as a bit set, the marker, k = n and the set, padded to n x 3.
void AppendList(ByteWriter &w, const std::vector<uint32_t> &docs, bool asBitSet, uint32_t setBytes) {
    // As the LoadAccC103 test shows, an entry holds document + 1 in three bytes, low byte first,
    // so document 0 is stored as 01 00 00.
    if (!asBitSet) {
        for (uint32_t d : docs) {
            uint8_t e[3];
            StoreAcc103Entry(e, d);
            w.Bytes(e, 3);
        }
        return;
    }
    // The stored bit set form is a 3-byte marker, a 4-byte count in the writer's byte order and
    // the set, 7 bytes of head in all.
    size_t start = w.size();
    w.U8(0xFF), w.U8(0xFF), w.U8(0xFF);
    w.U32(uint32_t(docs.size()));
    std::vector<uint8_t> set(setBytes, 0);
    for (uint32_t d : docs) set[d / 8] |= RevMask[d % 8];
    w.Bytes(set.data(), set.size());
    // Padding keeps the list exactly count x 3 bytes long, the size its entries would take, so the
    // next list's offset does not depend on how this one is stored. For example, 10 documents give
    // 30 bytes: 7 of head, the set and zeros.
    size_t want = start + docs.size() * 3;
    // If the head and set are longer than count x 3 bytes, the bit set form cannot be laid out.
    // The ASSERT returns from this function only, and the test carries on.
    ASSERT_GE(want, w.size()) << "list too short for a stored bit set";
    w.Zeros(want - w.size());
}

TEST_F(AccessTest, LoadAccC103) {
    std::vector<uint8_t> set(4, 0);
    const uint8_t two[] = {1, 0, 0, 3, 0, 0};
    uint32_t n = 99;
    // The arguments are the set, its size in bits, the entries, their length in bytes, the entry
    // size, the decoded count and the database byte order.
    EXPECT_EQ(LoadAccC(set.data(), 32, two, 6, 3, &n, ByteOrder::Little), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(Docs(set), (std::vector<uint32_t>{0, 2}));

    // The second entry is zero, which would mean document -1, so decoding stops there after one
    // good entry.
    const uint8_t zero[] = {5, 0, 0, 0, 0, 0, 7, 0, 0};
    EXPECT_EQ(LoadAccC(set.data(), 32, zero, 9, 3, &n, ByteOrder::Little), RT_WrongDoc);
    EXPECT_EQ(n, 1u);  // decoding stopped at the bad entry

    const uint8_t beyond[] = {33, 0, 0};  // document 32 of a 32-bit set
    EXPECT_EQ(LoadAccC(set.data(), 32, beyond, 3, 3, &n, ByteOrder::Little), RT_WrongDoc);

    // A marker in place of an entry ends the decoding without error; only the entry before it,
    // document 1, is counted.
    const uint8_t marker[] = {2, 0, 0, 0xFF, 0xFF, 0xFF, 9, 9, 9};
    EXPECT_EQ(LoadAccC(set.data(), 32, marker, 9, 3, &n, ByteOrder::Little), 0);
    EXPECT_EQ(n, 1u);  // stops early before the stored bit set

    // Entries are least significant byte first whatever the database order.
    std::vector<uint8_t> big(8194, 0);
    // Read low byte first, the entry is 1 + 0 x 256 + 1 x 65536 = 65537, so the set needs at least
    // 65537 bits; 8194 bytes give 65552.
    const uint8_t wide[] = {0x01, 0x00, 0x01};  // 65537 -> document 65536
    EXPECT_EQ(LoadAccC(big.data(), 8194 * 8, wide, 3, 3, &n, ByteOrder::Big), 0);
    EXPECT_EQ(Docs(big), (std::vector<uint32_t>{65536}));
}

TEST_F(AccessTest, LoadAccC100) {
    SetAccVer(0x100);
    std::vector<uint8_t> set(8, 0);
    uint32_t n;
    // b = 1..8 picks the bit, then the byte index in the database's order.
    const uint8_t le[] = {1, 2, 0, 0, 8, 0, 0, 0};  // entrySize 4: last byte unused
    EXPECT_EQ(LoadAccC(set.data(), 64, le, 8, 4, &n, ByteOrder::Little), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(Docs(set), (std::vector<uint32_t>{7, 16}));
    std::fill(set.begin(), set.end(), 0);
    // In big-endian order the index bytes 00 05 give byte 5, so b = 3 gives document 5 x 8 + 2 =
    // 42.
    const uint8_t be[] = {3, 0, 5};
    EXPECT_EQ(LoadAccC(set.data(), 64, be, 3, 3, &n, ByteOrder::Big), 0);
    EXPECT_EQ(Docs(set), (std::vector<uint32_t>{42}));

    struct Bad {
        uint8_t e[3];
    };
    // The bad entries are b = 0, b = 9, byte index 8 (document 64 in a 64-bit set) and byte index
    // 65535.
    for (Bad b : {Bad{{0, 0, 0}}, Bad{{9, 0, 0}}, Bad{{1, 8, 0}}, Bad{{1, 0xFF, 0xFF}}}) {
        EXPECT_EQ(LoadAccC(set.data(), 64, b.e, 3, 3, &n, ByteOrder::Little), RT_WrongDoc)
            << int(b.e[0]) << " " << int(b.e[1]);
    }
    // A 2-byte entry is refused as a version error rather than read.
    EXPECT_EQ(LoadAccC(set.data(), 64, be, 3, 2, &n, ByteOrder::Little), RT_IdxVersion);
    // Format 0x104 is refused by LoadAccC with the same code.
    SetAccVer(0x104);
    EXPECT_EQ(LoadAccC(set.data(), 64, be, 3, 3, &n, ByteOrder::Little), RT_IdxVersion);
}

// A small access-list file: lists of consecutive index lines.
struct AccFile {
    // The number of documents, which fixes setBytes and the highest valid bit.
    uint32_t docCount;
    uint32_t setBytes;
    ByteOrder order;
    // It holds the whole file image. pos and count record each list's offset and number of entries
    // in the order Add was called.
    ByteWriter w;
    std::vector<uint32_t> pos, count;
    AccFile(uint32_t docs, ByteOrder o)
        : docCount(docs), setBytes(BitSetBytes(docs)), order(o), w(o) {
        // A 5-byte lead-in makes every list offset nonzero, so a load that ignored firstPos would
        // read the wrong bytes.
        w.Zeros(5);  // lists need not start at 0
    }
    void Add(const std::vector<uint32_t> &docs, bool asBitSet) {
        pos.push_back(uint32_t(w.size()));
        count.push_back(uint32_t(docs.size()));
        AppendList(w, docs, asBitSet, setBytes);
    }
    // The loaded stretch starts at list first and ends with list last. Only that last list's
    // position and count are passed, so the end is worked out from lastPos and lastCount.
    AccLoad Load(std::FILE *f, size_t first, size_t last, uint32_t bufferSize = 6144) {
        AccLoad ld;
        ld.stream = f;
        ld.fileLength = uint32_t(w.size());
        ld.bufferSize = bufferSize;
        ld.docCount = docCount;
        ld.setBytes = setBytes;
        ld.lastWordMask = MemoryWordMask(docCount);
        ld.order = order;
        ld.firstPos = pos[first];
        ld.lastPos = pos[last];
        ld.lastCount = count[last];
        return ld;
    }
};

TEST_F(AccessTest, HitRangeWithStoredBitSetInTheMiddle) {
    for (ByteOrder o : {ByteOrder::Little, ByteOrder::Big}) {
        // A 3-byte buffer holds one entry at a time. A 7-byte buffer is no multiple of 3, so
        // entries and the stored set cross read boundaries.
        for (uint32_t bufferSize : {6144u, 7u, 3u}) {
            AccFile af(100, o);
            af.Add({1, 5, 99}, false);
            std::vector<uint32_t> many;
            for (uint32_t d = 0; d < 100; d += 2) many.push_back(d);
            af.Add(many, true);  // 50 documents stored as a bit set
            af.Add({3, 5, 7}, false);
            TmpStream f(af.w.bytes());
            std::vector<uint8_t> set(af.setBytes, 0xFF);  // cleared because the count is 0
            uint32_t hits = 0;
            ASSERT_EQ(LoadCntAccFile(af.Load(f.f, 0, 2, bufferSize), set.data(), &hits, 0, 1), 0)
                << bufferSize;
            std::set<uint32_t> want(many.begin(), many.end());
            // The expected result is the 50 even documents plus the five odd ones from the entry
            // lists, 55 in all.
            for (uint32_t d : {1u, 5u, 99u, 3u, 7u}) want.insert(d);
            EXPECT_EQ(hits, want.size());
            auto got = Docs(set);
            EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()), want);

            // With a hit count given, the lists are added to what the set holds.
            std::fill(set.begin(), set.end(), 0);
            // Byte 12 holds bits 96 to 103, and 0x08 is bit 100, past the valid 0..99.
            set[12] = 0x08;  // document 100 is outside the database: kept as given
            set[0] = 0x80;
            hits = 2;
            // Only the last list {3, 5, 7} is loaded. None of its documents was set before, so the
            // count grows from 2 to 5.
            ASSERT_EQ(LoadCntAccFile(af.Load(f.f, 2, 2, bufferSize), set.data(), &hits, 0, 1), 0);
            EXPECT_EQ(Docs(set), (std::vector<uint32_t>{0, 3, 5, 7, 100}));
            EXPECT_EQ(hits, 5u);
        }
    }
}

// The stored count k says 10, but the hit count must follow the bits actually kept after the
// unused tail is masked off.
TEST_F(AccessTest, StoredBitSetBitsBeyondLastDocumentAreDropped) {
    AccFile af(20, ByteOrder::Little);  // bitSetBytes 4, valid bits 0..19
    size_t start = af.w.size();
    af.pos.push_back(uint32_t(start));
    af.count.push_back(10);
    af.w.U8(0xFF), af.w.U8(0xFF), af.w.U8(0xFF);
    af.w.U32(10);
    // Byte 2, 0x8F, holds document 16 and bits 20 to 23; byte 3, 0xFF, holds bits 24 to 31.
    const uint8_t junk[4] = {0x80, 0, 0x8F, 0xFF};  // documents 0, 16 and bits 20..31
    af.w.Bytes(junk, 4);
    // The padding makes the list 30 bytes, 10 entries of 3, as its count says.
    af.w.Zeros(start + 30 - af.w.size());
    TmpStream f(af.w.bytes());
    std::vector<uint8_t> set(4, 0);
    uint32_t hits = 0;
    ASSERT_EQ(LoadCntAccFile(af.Load(f.f, 0, 0), set.data(), &hits, 0, 1), 0);
    EXPECT_EQ(Docs(set), (std::vector<uint32_t>{0, 16}));
    EXPECT_EQ(hits, 2u);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// Every case is built from a fresh file, so the edits of one case never reach another.
TEST_F(AccessTest, CorruptListsGiveCodesNotCrashes) {
    // Each case edits a good file of one stored bit set list between two
    // entry lists and names the code the load must give.
    struct Case {
        const char *what;
        int code;
    };
    auto make = [](AccFile &af) {
        af.Add({1, 2}, false);
        std::vector<uint32_t> many;
        for (uint32_t d = 0; d < 64; ++d) many.push_back(d);
        af.Add(many, true);
        af.Add({4}, false);
    };
    for (Case c : {Case{"k zero", RT_ReadAcc}, Case{"k small", RT_ReadAcc},
                   Case{"k past stretch", RT_ReadAcc}, Case{"stretch past file", RT_ReadAcc},
                   Case{"entry zero", RT_WrongDoc}, Case{"last before first", RT_ReadAcc},
                   Case{"truncated", RT_ReadAcc}}) {
        AccFile af(64, ByteOrder::Little);
        make(af);
        std::string bytes = af.w.bytes();
        AccLoad probe = af.Load(nullptr, 0, 2);
        // kAt points past the 3-byte marker of the middle list, at its 4-byte count.
        uint32_t kAt = af.pos[1] + 3;
        std::string what = c.what;
        // Zero, and 3, which gives only 9 bytes while the head takes 7 and 64 documents need at
        // least 8 bytes of set, are both counts too small to hold the stored set.
        if (what == "k zero") Store32(reinterpret_cast<uint8_t *>(&bytes[kAt]), 0, af.order);
        if (what == "k small") Store32(reinterpret_cast<uint8_t *>(&bytes[kAt]), 3, af.order);
        // A count of 1000 claims 3000 bytes, far past where the last list starts.
        if (what == "k past stretch")
            Store32(reinterpret_cast<uint8_t *>(&bytes[kAt]), 1000, af.order);
        // The last list's only entry becomes zero, which is no valid document.
        if (what == "entry zero") bytes[af.pos[2]] = 0;
        // The file ends 20 bytes into the middle list, after its 7-byte head and 13 bytes of set.
        if (what == "truncated") bytes.resize(af.pos[1] + 20);
        TmpStream f(bytes);
        AccLoad ld = af.Load(f.f, 0, 2);
        // With 1000 entries in the last list, the stretch would end beyond fileLength.
        if (what == "stretch past file") ld.lastCount = 1000;
        if (what == "last before first") std::swap(ld.firstPos, ld.lastPos);
        // The stated length covers the missing bytes, so the short read itself must be caught and
        // reported.
        if (what == "truncated") ld.fileLength = uint32_t(bytes.size() + 1000);  // lying length
        (void)probe;
        std::vector<uint8_t> set(af.setBytes, 0);
        uint32_t hits = 0;
        EXPECT_EQ(LoadCntAccFile(ld, set.data(), &hits, 0, 1), c.code) << what;
    }
}

// Both entry sizes are tried, with a big-endian database and a 10-byte buffer that is a multiple
// of neither.
TEST_F(AccessTest, Version100ListsWithWiderEntries) {
    SetAccVer(0x100);
    for (uint32_t entrySize : {3u, 4u}) {
        for (uint32_t bufferSize : {6144u, 10u}) {
            ByteWriter w(ByteOrder::Big);
            w.Zeros(2);
            std::vector<uint32_t> docs = {0, 9, 17, 63, 64, 130};
            for (uint32_t d : docs) {
                // With entrySize 4 the fourth byte starts as 0xEE, so a decoder that took it for
                // part of the document would set wrong bits.
                uint8_t e[4] = {0, 0, 0, 0xEE};
                StoreAcc100Entry(e, d, ByteOrder::Big);
                w.Bytes(e, entrySize);
            }
            TmpStream f(w.bytes());
            AccLoad ld;
            ld.stream = f.f;
            ld.fileLength = uint32_t(w.size());
            ld.bufferSize = bufferSize;
            ld.entrySize = entrySize;
            ld.docCount = 131;
            ld.setBytes = BitSetBytes(131);
            ld.lastWordMask = MemoryWordMask(131);
            ld.order = ByteOrder::Big;
            ld.firstPos = 2;
            // Six entries start at offset 2, so the last, for document 130, begins at 2 + 5 x
            // entrySize.
            ld.lastPos = 2 + 5 * entrySize;  // the last line's list is one entry
            ld.lastCount = 1;
            std::vector<uint8_t> set(ld.setBytes, 0);
            uint32_t hits = 0;
            ASSERT_EQ(LoadCntAccFile(ld, set.data(), &hits, 0, 1), 0) << entrySize;
            EXPECT_EQ(Docs(set), docs) << entrySize << " " << bufferSize;
            EXPECT_EQ(hits, docs.size());
        }
    }
}

int gCancelAfter = 0;
// This reports a cancel from the gCancelAfter-th call onward. For example, with gCancelAfter = 3
// the first two calls return 0 and the third returns 1.
int CancelCounting() { return --gCancelAfter <= 0 ? 1 : 0; }
std::vector<uint32_t> gProgress;
// Progress is reported against a fixed total of 1,000,000.
void RecordProgress(uint32_t total, uint32_t done) {
    EXPECT_EQ(total, 1000000u);
    gProgress.push_back(done);
}

TEST_F(AccessTest, CancelAndProgress) {
    AccFile af(5000, ByteOrder::Little);
    std::vector<uint32_t> docs;
    for (uint32_t d = 0; d < 4000; d += 3) docs.push_back(d);
    // The 1334 entries take 4002 bytes, about seven reads with the 600-byte buffer used below.
    af.Add(docs, false);  // 1334 entries: 4002 bytes
    std::vector<uint32_t> many;
    for (uint32_t d = 0; d < 5000; d += 5) many.push_back(d);
    af.Add(many, true);
    TmpStream f(af.w.bytes());
    std::vector<uint8_t> set(af.setBytes, 0);
    uint32_t hits = 0;

    gProgress.clear();
    gCallbacks.CallFileTrans = RecordProgress;
    // The last two arguments are the start and width of this load's share of the progress range:
    // 0.25 and 0.5 give values above 250000, ending exactly at (0.25 + 0.5) x 1,000,000 = 750000.
    ASSERT_EQ(LoadCntAccFile(af.Load(f.f, 0, 1, 600), set.data(), &hits, 0.25, 0.5), 0);
    ASSERT_GE(gProgress.size(), 4u);
    for (size_t i = 1; i < gProgress.size(); ++i) EXPECT_GE(gProgress[i], gProgress[i - 1]);
    EXPECT_GT(gProgress.front(), 250000u);
    EXPECT_EQ(gProgress.back(), 750000u);

    gCallbacks.CallFileTrans = nullptr;
    // After a cancel the load gives RT_EmptyOrder and sets cancelcom to 1. cancelcom is reset
    // before each run so that the check below sees this run's result.
    for (int after : {1, 3, 8}) {  // in the entry chunks and in the stored bit set
        gCancelAfter = after;
        gCallbacks.cancelcom = 0;
        gCallbacks.CallIsCanceled = CancelCounting;
        hits = 0;
        EXPECT_EQ(LoadCntAccFile(af.Load(f.f, 0, 1, 600), set.data(), &hits, 0, 1), RT_EmptyOrder)
            << after;
        EXPECT_EQ(gCallbacks.cancelcom, 1);
    }
}

// A record is a 2-byte flag and then the body, and it always takes size + 2 bytes whether or not
// the body is coded.
TEST_F(AccessTest, BitSetRecordLayout) {
    // An all-zero set of 1000 bytes: flag 1, length 6, 255 0 and the count
    // 1000, and the record still takes 1002 bytes.
    gAccess.qvcomp = 1;
    std::vector<uint8_t> zero(1000, 0);
    {
        TmpStream f;
        ASSERT_EQ(WriteTmpBuffer(f.f, 1000, zero.data(), ByteOrder::Little), 0);
        EXPECT_EQ(std::ftell(f.f), 1002);
        std::string s = f.All();
        ASSERT_EQ(s.size(), 1002u);
        // In order, the bytes are flag 1, the length 6 as 4 bytes, 255 0, and 1000 = 0x03E8 as 4
        // bytes, all low byte first.
        const uint8_t head[12] = {1, 0, 6, 0, 0, 0, 255, 0, 0xE8, 0x03, 0, 0};
        EXPECT_EQ(std::memcmp(s.data(), head, 12), 0);
    }
    {
        TmpStream f;  // big-endian numbers
        ASSERT_EQ(WriteTmpBuffer(f.f, 1000, zero.data(), ByteOrder::Big), 0);
        std::string s = f.All();
        // In big-endian order the flag, length and count are reversed, while the bytes 255 0 stay
        // as they are.
        const uint8_t head[12] = {0, 1, 0, 0, 0, 6, 255, 0, 0, 0, 0x03, 0xE8};
        EXPECT_EQ(std::memcmp(s.data(), head, 12), 0);
    }
    {
        // Inside an existing file the bytes after the code keep their values.
        TmpStream f(std::string(3000, 'x'));
        // The record is written at offset 500 of a 3000-byte file, so it must end at 500 + 1000 +
        // 2 = 1502.
        std::fseek(f.f, 500, SEEK_SET);
        ASSERT_EQ(WriteTmpBuffer(f.f, 1000, zero.data(), ByteOrder::Little), 0);
        EXPECT_EQ(std::ftell(f.f), 1502);
        std::string s = f.All();
        EXPECT_EQ(s.size(), 3000u);
        // Offset 512 is the first byte after the 12-byte code, so the coded write leaves the rest
        // of its space untouched.
        EXPECT_EQ(s[512], 'x');
        std::fseek(f.f, 500, SEEK_SET);
        std::vector<uint8_t> back(1000, 7);
        // The reader must also skip the unused rest of the record and end at 1502, where the next
        // record would start.
        ASSERT_EQ(ReadTmpBuffer(f.f, 1000, back.data(), ByteOrder::Little), 0);
        EXPECT_EQ(back, zero);
        EXPECT_EQ(std::ftell(f.f), 1502);
    }
    {
        // Flag 0 marks a plain set.
        gAccess.qvcomp = 0;  // QVCOMP = 0 writes plain records
        TmpStream f;
        ASSERT_EQ(WriteTmpBuffer(f.f, 1000, zero.data(), ByteOrder::Little), 0);
        std::string s = f.All();
        ASSERT_EQ(s.size(), 1002u);
        EXPECT_EQ(s[0], 0);
        EXPECT_EQ(s[1], 0);
    }
}

TEST_F(AccessTest, BitSetRecordRoundTrip) {
    std::mt19937 rng(5);
    for (int comp : {0, 1}) {
        gAccess.qvcomp = comp;
        for (ByteOrder o : {ByteOrder::Little, ByteOrder::Big}) {
            for (uint32_t size : {2u, 8u, 10u, 64u, 4096u}) {
                // Densities 0 and 100 give all-zero and all-one sets, the long runs that coding
                // shortens; 2 and 98 give mostly uniform sets, and 50 gives mixed ones.
                for (int density : {0, 2, 50, 98, 100}) {
                    std::vector<uint8_t> set(size);
                    for (auto &b : set) {
                        uint8_t x = 0;
                        for (int i = 0; i < 8; ++i)
                            if (int(rng() % 100) < density) x |= uint8_t(1u << i);
                        b = x;
                    }
                    TmpStream f;
                    ASSERT_EQ(WriteTmpBuffer(f.f, size, set.data(), o), 0);
                    // Coding never changes the record size, so positions of later records can be
                    // computed from the set size alone.
                    ASSERT_EQ(std::ftell(f.f), long(size + 2));
                    std::rewind(f.f);
                    // Filling with 0x5A shows any byte the reader leaves unwritten.
                    std::vector<uint8_t> back(size, 0x5A);
                    ASSERT_EQ(ReadTmpBuffer(f.f, size, back.data(), o), 0);
                    EXPECT_EQ(back, set) << size << " " << density;
                    EXPECT_EQ(std::ftell(f.f), long(size + 2));
                }
            }
        }
    }
}

TEST_F(AccessTest, CorruptBitSetRecords) {
    // Builds a record from the given head bytes followed by pad zero bytes.
    auto record = [](std::initializer_list<uint8_t> head, size_t pad) {
        std::string s(head.begin(), head.end());
        s.append(pad, '\0');
        return s;
    };
    std::vector<uint8_t> dst(100);
    struct Case {
        std::string bytes;
        const char *what;
    };
    // The cases are a code length of 200 in a shorter record, counts of 200 and 50 against a
    // capacity of 100, a code without its count, 50 of 100 plain bytes, and a lone flag byte. Each
    // must give RT_ReadTmp.
    for (const Case &c : {
             Case{record({1, 0, 200, 0, 0, 0}, 200), "code longer than the record"},
             Case{record({1, 0, 6, 0, 0, 0, 255, 0, 200, 0, 0, 0}, 100), "expands past capacity"},
             Case{record({1, 0, 6, 0, 0, 0, 255, 0, 50, 0, 0, 0}, 100), "expands short"},
             Case{record({1, 0, 6, 0, 0, 0, 255, 0}, 0), "truncated code"},
             Case{record({0, 0}, 50), "truncated plain set"},
             Case{record({1}, 0), "truncated flag"},
         }) {
        TmpStream f(c.bytes);
        EXPECT_EQ(ReadTmpBuffer(f.f, 100, dst.data(), ByteOrder::Little), RT_ReadTmp) << c.what;
    }
    // Any flag other than 1 means a plain set.
    TmpStream f(record({7, 0}, 100));
    EXPECT_EQ(ReadTmpBuffer(f.f, 100, dst.data(), ByteOrder::Little), 0);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// The AND of a hit range with a small candidate list, list by list, must
// keep exactly the candidates that the whole-stretch load sets: random files
// of long sorted lists and stored bit sets, candidate lists shorter and
// longer than the lists (both ways of galloping).
TEST_F(AccessTest, FilterBySpansAgreesWithTheWholeStretch) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        // The database holds 200 to 3199 documents and has 1 to 6 lists. Even rounds use
        // little-endian order and odd rounds big-endian.
        const uint32_t docs = 200 + rng() % 3000;
        AccFile af(docs, round % 2 ? ByteOrder::Big : ByteOrder::Little);
        const int lists = 1 + int(rng() % 6);
        for (int l = 0; l < lists; ++l) {
            std::vector<uint32_t> list;
            const uint32_t every = 1 + rng() % 40;
            // Gaps range from 1 to every, so the lists are sorted, without duplicates, and of
            // varied density.
            for (uint32_t d = rng() % every; d < docs; d += 1 + rng() % every) list.push_back(d);
            // Every list gets at least one entry; a list of zero entries is never written.
            if (list.empty()) list.push_back(docs - 1);
            // The bit set form is chosen only when count x 3 bytes can hold the head and the set,
            // the same limit AppendList asserts, and then only half the time.
            const bool asBitSet = list.size() * 3 >= kAccBitSetHeadBytes + af.setBytes && rng() % 2;
            af.Add(list, asBitSet);
        }
        TmpStream f(af.w.bytes());
        std::vector<uint8_t> set(af.setBytes, 0);
        uint32_t hits = 0;
        // The 64-byte buffer makes the whole-stretch load read in many pieces, and the same
        // AccLoad is then used for the span filter.
        const AccLoad ld = af.Load(f.f, 0, size_t(lists - 1), 64);
        ASSERT_EQ(LoadCntAccFile(ld, set.data(), &hits, 0, 1), 0);
        std::vector<AccSpan> spans;
        for (int l = 0; l < lists; ++l) spans.push_back({af.pos[size_t(l)], af.count[size_t(l)]});
        for (uint32_t wanted : {1u, 5u, 60u, 900u}) {
            DocList cands;
            // Each document is kept with probability of about wanted / docs, so about wanted
            // candidates are drawn: far fewer than a list holds, or, with 900, often more.
            for (uint32_t d = 0; d < docs; ++d)
                if (rng() % docs < wanted) cands.push_back(d);
            DocList want, got;
            for (uint32_t d : cands)
                if (TestBit(set.data(), d)) want.push_back(d);
            bool done = false;
            // done true means the filter handled the spans itself, and got holds the candidates in
            // their original order.
            ASSERT_EQ(FilterCntAccSpans(ld, spans, cands, &got, &done, 0, 1), 0);
            EXPECT_TRUE(done);
            EXPECT_EQ(got, want) << "round " << round << ", " << cands.size() << " candidates";
        }
    }
}

// The good result is {4, 9, 16, 17}: 4 and 16 come from the entry list and 9 and 17 from the
// stored set of odd documents.
TEST_F(AccessTest, FilterBySpansRefusesDamagedListsAndOtherFormats) {
    AccFile af(100, ByteOrder::Little);
    af.Add({2, 4, 6, 8, 10, 12, 14, 16}, false);
    std::vector<uint32_t> many;
    for (uint32_t d = 1; d < 100; d += 2) many.push_back(d);
    af.Add(many, true);
    const std::vector<AccSpan> spans{{af.pos[0], af.count[0]}, {af.pos[1], af.count[1]}};
    const DocList cands{4, 9, 16, 17};
    struct Case {
        const char *what;
        int code;
    } cases[] = {{"good", 0}, {"entry zero", RT_WrongDoc}, {"entry past the documents", RT_WrongDoc},
                 {"list past the file", RT_ReadAcc}, {"bit set cut short", RT_ReadAcc}};
    for (const Case &c : cases) {
        std::string bytes = af.w.bytes(), what = c.what;
        std::vector<AccSpan> s = spans;
        // Offset 9 is the fourth entry, document 8, which becomes zero.
        if (what == "entry zero") std::memset(&bytes[af.pos[0] + 9], 0, 3);
        // Document 500 lies outside the 100-document database.
        if (what == "entry past the documents") StoreAcc103Entry(reinterpret_cast<uint8_t *>(&bytes[af.pos[0]]), 500);
        // 1000 entries run far beyond the end of the file.
        if (what == "list past the file") s[1].count = 1000;
        // Three entries give 9 bytes, less than the marker, count and set need.
        if (what == "bit set cut short") s[1].count = 3;
        TmpStream f(bytes);
        DocList got;
        bool done = false;
        EXPECT_EQ(FilterCntAccSpans(af.Load(f.f, 0, 1), s, cands, &got, &done, 0, 1), c.code) << what;
        if (c.code == 0) {
            EXPECT_EQ(got, (DocList{4, 9, 16, 17}));
        }
    }
    // A list of format 0x100 is not taken: the caller reads the stretch.
    SetAccVer(0x100);
    // The file is the good one, so only the format version differs from the good case.
    TmpStream f(af.w.bytes());
    DocList got{1};
    bool done = true;
    // Any earlier content of got is cleared, and done false tells the caller to fall back to
    // loading the stretch.
    EXPECT_EQ(FilterCntAccSpans(af.Load(f.f, 0, 1), spans, cands, &got, &done, 0, 1), 0);
    EXPECT_FALSE(done);
    EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace rt
