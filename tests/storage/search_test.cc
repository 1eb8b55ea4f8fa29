// Tests of index lines and the key search over hand-made index files of
// known shape: descents through 1 to 4 levels, keys on block boundaries,
// equal lines under a key end character, ranges, keys beyond the ends,
// conversions, cancellation and damaged indexes. Expected results come from
// a plain model: the leaf lines scanned one by one under CstmCmp.
#include "storage/search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "platform/hooks.h"
#include "retrieval/retrieval.h"
#include "storage/access.h"
#include "storage/bitrec.h"
#include "storage/bufslot.h"
#include "storage/bitset.h"
#include "support/counting_file.h"
#include "storage/collate.h"
#include "storage/gdata.h"
#include "storage/idxline.h"

namespace rt {
namespace {

// A line of the hand-made index: key text, count of access entries, and pos, which for leaf lines
// is the byte offset of the list in the acc file and for upper lines the offset of the block
// below.
struct Line {
    std::string key;
    uint32_t count;
    uint32_t pos;
};

// Defaults: 24-byte lines, 3 lines per block, little-endian, no key end character, and a
// 12288-byte buffer for the index slot.
struct Shape {
    int lineLen = 24;
    int blockLines = 3;
    ByteOrder order = ByteOrder::Little;
    int keyEndChar = 0;
    int bufferSize = 12288;
};

// Builds an index of the leaf lines (sorted by the caller) with upper levels
// until the top fits one block, after a 64-byte header area.
std::string BuildIndex(const std::vector<Line> &leaf, const Shape &s, PrefixRecord *rec) {
    // Each upper level keeps the first key of every block below, and the loop stops once a level
    // fits one block. Example with 3 lines per block: 10 leaf lines give 4, then 2, so 3 levels.
    std::vector<std::vector<Line>> levels{leaf};  // leaf first while building
    while (levels.back().size() > size_t(s.blockLines)) {
        const auto &below = levels.back();
        std::vector<Line> up;
        for (size_t i = 0; i < below.size(); i += s.blockLines) up.push_back({below[i].key, 0, 0});
        levels.push_back(up);
    }
    // After the reversal level 0 is the top, the order in which lineCount and levelPos are filled
    // and the bytes are written.
    std::reverse(levels.begin(), levels.end());  // level 0 = top
    *rec = PrefixRecord{};
    rec->levels = uint8_t(levels.size());
    rec->blockLines = uint8_t(s.blockLines);
    rec->lineLen = uint8_t(s.lineLen);
    // Each access entry is 3 bytes, as MakeIndex stores them.
    rec->entrySize = 3;
    // Levels follow the 64-byte header back to back, top first; each takes its line count times
    // lineLen bytes.
    uint32_t pos = 64;
    for (size_t l = 0; l < levels.size(); ++l) {
        rec->lineCount[l] = uint32_t(levels[l].size());
        rec->levelPos[l] = pos;
        pos += uint32_t(levels[l].size()) * s.lineLen;
    }
    // Upper lines lead to the blocks of the level below.
    for (size_t l = 0; l + 1 < levels.size(); ++l)
        for (size_t i = 0; i < levels[l].size(); ++i)
            levels[l][i].pos = rec->levelPos[l + 1] + uint32_t(i * s.blockLines * s.lineLen);
    // A line is the key, cut or zero-padded to lineLen - 7 bytes, then a 3-byte count and a 4-byte
    // position in the shape's byte order; the default 24 leaves 17 key bytes.
    ByteWriter w(s.order);
    w.Zeros(64);
    for (const auto &lv : levels) {
        for (const Line &ln : lv) {
            std::string k = ln.key.substr(0, s.lineLen - 7);
            w.Text(k);
            w.Zeros(s.lineLen - 7 - k.size());
            w.U24(ln.count);
            w.U32(ln.pos);
        }
    }
    return w.bytes();
}

// Leaf lines with access lists of 3-byte entries in a matching acc file.
struct Index {
    std::vector<Line> lines;
    std::vector<std::vector<uint32_t>> docs;
    std::string acc;
};

// The acc file opens with 10 zero bytes, so no list starts at offset 0. Each key gets documents
// from a start of 0 to 3 in random steps of 1 to docCount / 3 + 1, so 1 to 34 for 100 documents;
// pos is taken before the entries are appended.
Index MakeIndex(const std::vector<std::string> &keys, std::mt19937 &rng, uint32_t docCount) {
    Index ix;
    ix.acc.assign(10, '\0');
    for (const std::string &k : keys) {
        std::vector<uint32_t> d;
        for (uint32_t i = rng() % 4; i < docCount; i += 1 + rng() % (docCount / 3 + 1)) d.push_back(i);
        ix.lines.push_back({k, uint32_t(d.size()), uint32_t(ix.acc.size())});
        for (uint32_t x : d) {
            uint8_t e[3];
            StoreAcc103Entry(e, x);
            ix.acc.append(reinterpret_cast<char *>(e), 3);
        }
        ix.docs.push_back(d);
    }
    return ix;
}

// The bytes go to a temporary file, flushed so that reads through the stream see them; Close
// closes it.
std::FILE *FileOf(const std::string &bytes) {
    std::FILE *f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    return f;
}

// An open database with one prefix over a hand-made index (slot 2) and
// access-list file (slot 3).
class SearchTest : public ::testing::Test {
protected:
    // The cancel hook, its flag and the active conversion state are globals that tests set, so
    // each test ends with them cleared.
    void TearDown() override {
        Close();
        gCallbacks.CallIsCanceled = nullptr;
        gCallbacks.cancelcom = 0;
        SetActiveConvertState(nullptr);
    }

    // Builds the globals lpGData and lpDt by hand for one prefix. With rawIndex the bytes are used
    // as given and the prefix record comes from rec_, which the caller sets first; otherwise
    // BuildIndex writes the record and rec_ gets a copy.
    void Open(const Index &ix, const Shape &s, uint32_t docCount = 100,
              const std::string *rawIndex = nullptr) {
        Close();
        CmpTabInit(CmpTab);
        shape_ = s;
        gdata_ = std::make_unique<GData>();
        dt_ = std::make_unique<ClientData>();
        GData *g = gdata_.get();
        g->byteOrder = s.order == ByteOrder::Big ? 1 : 0;
        g->docCount = docCount;
        g->bitSetBytes = BitSetBytes(docCount);
        g->lastWordMask = MemoryWordMask(docCount);
        g->prefixCount = 1;
        idx_ = rawIndex ? *rawIndex : BuildIndex(ix.lines, s, &g->prefixes[0].rec);
        if (rawIndex) g->prefixes[0].rec = rec_;
        rec_ = g->prefixes[0].rec;
        // Four levels is the most these tests build; the 80-line case reaches it.
        ASSERT_LE(rec_.levels, 4) << "test index too deep";
        g->prefixes[0].fileSlot = 2;
        g->prefixes[0].keyEndChar = s.keyEndChar;
        g->prefixes[0].group = 0;
        g->groups[0].accSlot = 3;
        g->groups[0].accVersion = 0x103;
        g->slots[2].stream = FileOf(idx_);
        g->slots[2].length = uint32_t(idx_.size());
        g->slots[3].stream = FileOf(ix.acc);
        g->slots[3].length = uint32_t(ix.acc.size());
        g->slotCount = 4;
        lpGData = g;
        lpDt = dt_.get();
        // The index slot's buffer is the shape's bufferSize, made smaller by the damaged-index
        // test; the acc buffer is 6144 bytes.
        for (int slot : {2, 3}) {
            int32_t got;
            ASSERT_EQ(InitBuf(dt_.get(), slot == 2 ? s.bufferSize : 6144, &got), 0);
        }
        // InitBuf took slots 0 and 1; move them to the file slots' places.
        dt_->buf[2] = dt_->buf[0];
        // Slots 0 and 1 are then emptied so that no two slots hold the same buffer when Close
        // releases every slot.
        dt_->buf[3] = dt_->buf[1];
        dt_->buf[0] = dt_->buf[1] = BufSlot{};
        // The bit-set buffer for LoadCntAcc comes last; its slot number is kept in set_.
        ASSERT_EQ(InitBuf(dt_.get(), g->bitSetBytes, &set_), 0);
    }
    // Does nothing when nothing is open; otherwise releases every buffer slot, closes the two
    // streams and clears the globals before freeing what they pointed to.
    void Close() {
        if (!gdata_) return;
        for (int i = 0; i < kBufSlots; ++i) ReleaseBuf(dt_.get(), i);
        for (int s : {2, 3})
            if (gdata_->slots[s].stream) std::fclose(gdata_->slots[s].stream);
        lpGData = nullptr;
        lpDt = nullptr;
        gdata_.reset();
        dt_.reset();
    }

    // Prefix 0 is the only one; a single-key search leaves key2 empty and rangeFlag 0.
    int Find(const std::string &k1, int mode, const std::string *k2 = nullptr) {
        SearchState &st = dt_->search;
        std::snprintf(st.key1, sizeof st.key1, "%s", k1.c_str());
        std::snprintf(st.key2, sizeof st.key2, "%s", k2 ? k2->c_str() : "");
        st.rangeFlag = k2 ? 1 : 0;
        return Search(dt_.get(), 0, mode);
    }

    SearchState &St() { return dt_->search; }

    std::unique_ptr<GData> gdata_;
    std::unique_ptr<ClientData> dt_;
    Shape shape_;
    std::string idx_;
    PrefixRecord rec_{};
    int32_t set_ = -1;
};

// The key of a line as compared, for the model.
std::string Compared(std::string k, int keyEndChar, int lineLen) {
    // Mirrors what Search compares: the key cut to the lineLen - 7 key bytes, then at the key end
    // character, then stripped of blanks. Example: "ABC#2" with '#' gives "ABC".
    k = k.substr(0, lineLen - 7);
    if (keyEndChar) {
        size_t e = k.find(char(keyEndChar));
        if (e != std::string::npos) k.resize(e);
    }
    size_t a = k.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return k.substr(a, k.find_last_not_of(' ') - a + 1);
}

// Leaf line i is numbered i + 2 here, and an empty result is found 0, firstLine 1, lastLine 0.
struct Expect {
    int found;
    uint32_t firstLine, lastLine, lineCount, firstPos, firstCount, lastPos, lastCount;
    uint32_t lastLineLow;  // a range may end anywhere in a run of equal lines
};

// The model of Search: leaf lines scanned one by one.
Expect Model(const std::vector<Line> &lines, const Shape &s, const std::string &k1, int mode,
             const std::string *k2) {
    std::vector<std::string> kc;
    for (const Line &l : lines) kc.push_back(Compared(l.key, s.keyEndChar, s.lineLen));
    auto cmp = [&](const std::string &a, const std::string &b) {
        return CstmCmp(CmpTab, a.c_str(), b.c_str());
    };
    Expect e{0, 1, 0, 0, 0, 0, 0, 0, 0};
    size_t n = lines.size();
    if (n == 0) return e;
    // f becomes the first leaf line not below k1; past the end it is held at the last line, which
    // list mode still starts from. Example: 20 lines and "ZZZ" in list mode give f 19, firstLine
    // and lastLine 21, lineCount 1.
    size_t f = 0;
    while (f < n && cmp(k1, kc[f]) > 0) ++f;
    bool beyond = f == n;
    if (beyond) f = n - 1;
    // The last index of the run of lines comparing equal to line i.
    auto lastEqual = [&](size_t i) {
        while (i + 1 < n && cmp(kc[i + 1], kc[i]) == 0) ++i;
        return i;
    };
    // A single key in hit mode needs an equal line; otherwise the span runs to the end, lastLine n
    // + 1, and the last fields describe the end of the run of equal lines.
    if (!k2) {
        bool found = !beyond && cmp(k1, kc[f]) == 0;
        if (!found && mode == kSearchHits) return e;
        size_t l = lastEqual(f);
        e = {1, uint32_t(f + 2), uint32_t(n + 1), uint32_t(n - f), lines[f].pos, lines[f].count,
             lines[l].pos, lines[l].count, uint32_t(n + 1)};
        return e;
    }
    if (beyond) return e;
    size_t firstAbove = 0;  // first line above k2
    while (firstAbove < n && cmp(*k2, kc[firstAbove]) >= 0) ++firstAbove;
    if (firstAbove == 0 || firstAbove - 1 < f) return e;
    size_t l = firstAbove - 1;
    // low walks back through the run equal to the last line, never past f.
    size_t low = l;
    while (low > f && cmp(kc[low - 1], kc[l]) == 0) --low;
    e = {1, uint32_t(f + 2), uint32_t(l + 2), uint32_t(l - f + 1), lines[f].pos, lines[f].count,
         lines[l].pos, lines[l].count, uint32_t(low + 2)};
    return e;
}

// Every field except lastLineLow is compared.
void CheckAgainstModel(SearchState &st, const Expect &e, const std::string &what) {
    EXPECT_EQ(st.found, e.found) << what;
    EXPECT_EQ(st.firstLine, e.firstLine) << what;
    EXPECT_EQ(st.lastLine, e.lastLine) << what;
    EXPECT_EQ(st.lineCount, e.lineCount) << what;
    EXPECT_EQ(st.firstPos, e.firstPos) << what;
    EXPECT_EQ(st.firstCount, e.firstCount) << what;
    EXPECT_EQ(st.lastPos, e.lastPos) << what;
    EXPECT_EQ(st.lastCount, e.lastCount) << what;
}

// Keys use even numbers, K000, K002 and so on, so every odd number probes a gap.
std::vector<std::string> Keys(int n, const char *fmt = "K%03d") {
    std::vector<std::string> k;
    char b[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, fmt, i * 2);
        k.push_back(b);
    }
    return k;
}

TEST_F(SearchTest, DescentThroughOneToFourLevels) {
    std::mt19937 rng(1);
    // With 3 lines per block: 3 lines make 1 level, 9 make 2, 27 make 3, 81 make 4.
    struct Case {
        int lines, levels;
    };
    for (Case c : {Case{1, 1}, Case{3, 1}, Case{4, 2}, Case{9, 2}, Case{10, 3}, Case{27, 3},
                   Case{28, 4}, Case{80, 4}}) {
        for (ByteOrder o : {ByteOrder::Little, ByteOrder::Big}) {
            Shape s;
            s.order = o;
            Index ix = MakeIndex(Keys(c.lines), rng, 100);
            Open(ix, s);
            ASSERT_EQ(gdata_->prefixes[0].rec.levels, c.levels);
            std::vector<std::string> probes;
            char b[32];
            // i = -1 gives "A", below every key; i from 0 to 2n gives every key and, on odd i,
            // every gap.
            for (int i = -1; i <= c.lines * 2; ++i) {
                std::snprintf(b, sizeof b, "K%03d", i < 0 ? 0 : i);
                probes.push_back(i < 0 ? "A" : b);  // every key, every gap, both ends
            }
            // "Z" lies past the last key and "K0001" sorts between K000 and K002.
            probes.push_back("Z");
            probes.push_back("K0001");
            for (const std::string &k : probes) {
                for (int mode : {kSearchHits, kSearchList}) {
                    ASSERT_EQ(Find(k, mode), 0) << k;
                    std::string what = std::to_string(c.lines) + " lines, key " + k + " mode " +
                                       std::to_string(mode);
                    CheckAgainstModel(St(), Model(ix.lines, s, k, mode, nullptr), what);
                }
            }
        }
    }
}

TEST_F(SearchTest, KeyBeyondLastLineAndBeforeFirst) {
    std::mt19937 rng(2);
    // 20 keys, K000 to K038. Past the last key hit mode finds nothing, yet list mode starts at the
    // last line, numbered 19 + 2 = 21.
    Index ix = MakeIndex(Keys(20), rng, 100);
    Open(ix, Shape{});
    ASSERT_EQ(Find("ZZZ", kSearchHits), 0);
    EXPECT_EQ(St().found, 0);
    EXPECT_EQ(St().firstLine, 1u);
    EXPECT_EQ(St().lastLine, 0u);
    EXPECT_EQ(St().lineCount, 0u);
    ASSERT_EQ(Find("ZZZ", kSearchList), 0);  // the range starts at the last leaf line
    EXPECT_EQ(St().found, 1);
    EXPECT_EQ(St().firstLine, 21u);
    EXPECT_EQ(St().lastLine, 21u);
    EXPECT_EQ(St().lineCount, 1u);
    EXPECT_EQ(St().firstPos, ix.lines[19].pos);
    ASSERT_EQ(Find("   ", kSearchList), 0);  // the empty key: from the first line
    EXPECT_EQ(St().firstLine, 2u);
    EXPECT_EQ(St().lineCount, 20u);
}

TEST_F(SearchTest, EqualLinesUnderKeyEndCharacter) {
    std::mt19937 rng(3);
    // Three lines that differ only after '#', across a block boundary.
    std::vector<std::string> keys = {"AAA", "ABC#1", "ABC#2", "ABC#3", "ABD", "ABE"};
    // With the default 3 lines per block, ABC#1 to ABC#3 sit at indexes 1 to 3, so the run crosses
    // from the first block into the second.
    Index ix = MakeIndex(keys, rng, 100);
    Shape s;
    s.keyEndChar = '#';
    Open(ix, s);
    ASSERT_EQ(Find("ABC", kSearchHits), 0);
    EXPECT_EQ(St().found, 1);
    EXPECT_EQ(St().firstLine, 3u);  // the first of them
    EXPECT_EQ(St().firstPos, ix.lines[1].pos);
    EXPECT_EQ(St().lastPos, ix.lines[3].pos);  // the access data ends with the third
    EXPECT_EQ(St().lastCount, ix.lines[3].count);
    EXPECT_EQ(St().lastLine, 7u);  // hit mode: to the end of the index
    EXPECT_STREQ(St().foundKey, "ABC");

    // As the end of a range the three are taken in whole.
    std::string k2 = "ABC";
    ASSERT_EQ(Find("AAA", kSearchHits, &k2), 0);
    EXPECT_EQ(St().firstLine, 2u);
    EXPECT_EQ(St().lastLine, 5u);
    EXPECT_EQ(St().lineCount, 4u);
    EXPECT_EQ(St().lastPos, ix.lines[3].pos);

    // LoadIdxLine hands out the key up to the key end character.
    char key[kKeyArea];
    // LoadIdxLine(3) reads leaf index 2, ABC#2, and leaves its count and position in curCount and
    // curPos.
    ASSERT_EQ(LoadIdxLine(dt_.get(), 3, key), 0);
    EXPECT_STREQ(key, "ABC");
    EXPECT_EQ(St().curCount, ix.lines[2].count);
    EXPECT_EQ(St().curPos, ix.lines[2].pos);
}

TEST_F(SearchTest, ManyEqualLinesAcrossBlocksAgainstModel) {
    std::mt19937 rng(4);
    std::vector<std::string> keys;
    const char *stems[] = {"BA", "BB", "BC", "BD"};
    for (const char *st : stems)
        for (int i = 0; i < 1 + int(rng() % 150); ++i) keys.push_back(std::string(st) + "/" + std::to_string(1000 + i));
    // Each stem gets a random number of lines with sorted four-digit suffixes. Block sizes 5, 6
    // and 16 put runs of equal lines across block ends; B, BE and BBB are absent keys before,
    // after and between the runs.
    Index ix = MakeIndex(keys, rng, 300);
    for (int bl : {5, 6, 16}) {
        Shape s;
        s.keyEndChar = '/';
        s.blockLines = bl;
        Open(ix, s, 300);
        for (const char *k : {"BA", "BB", "BC", "BD", "B", "BE", "BBB"}) {
            for (int mode : {kSearchHits, kSearchList}) {
                ASSERT_EQ(Find(k, mode), 0);
                CheckAgainstModel(St(), Model(ix.lines, s, k, mode, nullptr), k);
            }
        }
    }
}

TEST_F(SearchTest, RangesAgainstModel) {
    std::mt19937 rng(5);
    std::vector<std::string> keys;
    for (int i = 0; i < 120; ++i) {
        char b[16];
        // First letter A to D, second A to E, number 0 to 35 in steps of 7; the last key is DE35,
        // so DE36 falls past the end. 255 lines per block gives a single level.
        std::snprintf(b, sizeof b, "%c%c%02d", 'A' + i / 30, 'A' + (i / 6) % 5, i % 6 * 7);
        keys.push_back(b);
    }
    std::sort(keys.begin(), keys.end());
    Index ix = MakeIndex(keys, rng, 200);
    for (int bl : {4, 7, 255}) {
        Shape s;
        s.blockLines = bl;
        Open(ix, s, 200);
        std::vector<std::string> probes = {"", "A", "AA", "AA07", "AB", "BC14", "C", "D", "DE35",
                                           "DE36", "E", "ZZ"};
        for (int i = 0; i < 40; ++i) probes.push_back(keys[rng() % keys.size()]);
        for (const std::string &a : probes) {
            for (const std::string &b : probes) {
                for (int mode : {kSearchHits, kSearchList}) {
                    ASSERT_EQ(Find(a, mode, &b), 0);
                    Expect e = Model(ix.lines, s, a, mode, &b);
                    std::string what = a + " .. " + b;
                    EXPECT_EQ(St().found, e.found) << what;
                    EXPECT_EQ(St().firstLine, e.firstLine) << what;
                    EXPECT_EQ(St().lastLine, e.lastLine) << what;
                    EXPECT_EQ(St().firstPos, e.firstPos) << what;
                    EXPECT_EQ(St().lastPos, e.lastPos) << what;
                    EXPECT_EQ(St().lastCount, e.lastCount) << what;
                }
            }
        }
        // A second key below the first: empty, found 0.
        std::string k2 = "AB";
        // CC sorts above AB, so the range holds no line.
        ASSERT_EQ(Find("CC", kSearchHits, &k2), 0);
        EXPECT_EQ(St().found, 0);
        EXPECT_EQ(St().lineCount, 0u);
        EXPECT_EQ(St().lastLine, 0u);
        // A right-truncated key: the range up to the key and the mark 0xFF.
        std::string trunc = std::string("BC") + char(0xFF);
        // BC followed by 0xFF covers every key starting with BC; the expected line numbers are the
        // first and last such indexes plus 2.
        ASSERT_EQ(Find("BC", kSearchHits, &trunc), 0);
        size_t first = 0, last = 0;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i].rfind("BC", 0) == 0) last = i, first = first ? first : i;
        EXPECT_EQ(St().firstLine, first + 2);
        EXPECT_EQ(St().lastLine, last + 2);
    }
}

TEST_F(SearchTest, HitRangeLoadsItsAccessLists) {
    std::mt19937 rng(6);
    Index ix = MakeIndex(Keys(60), rng, 500);
    Open(ix, Shape{}, 500);
    // 60 keys, K000 to K118; K011 is absent, so the range starts at K012. want uses plain string
    // comparison.
    std::string k2 = "K050";
    ASSERT_EQ(Find("K011", kSearchHits, &k2), 0);
    uint32_t hits = 0;
    ASSERT_EQ(LoadCntAcc(dt_.get(), set_, &hits, 0, 1), 0);
    std::vector<bool> want(500);
    for (size_t i = 0; i < ix.lines.size(); ++i)
        if (ix.lines[i].key > "K011" && ix.lines[i].key <= "K050")
            for (uint32_t d : ix.docs[i]) want[d] = true;
    uint32_t n = 0;
    for (uint32_t d = 0; d < 500; ++d) {
        EXPECT_EQ(TestBit(BufPtr(dt_.get(), set_), d), want[d] ? 1 : 0) << d;
        n += want[d];
    }
    EXPECT_EQ(hits, n);
}

int gCancelCalls = 0;
int gCancelAt = 0;
// Reports cancellation from the gCancelAt-th call on, counting calls in gCancelCalls.
int CancelAt() { return ++gCancelCalls >= gCancelAt ? 1 : 0; }

TEST_F(SearchTest, CancelBetweenLevelsAndDuringWalks) {
    std::mt19937 rng(7);
    std::vector<std::string> keys;
    // 300 lines that all compare as SAME; at 8 per block they make levels of 300, 38 and 5 lines,
    // so 3 levels.
    for (int i = 0; i < 300; ++i) keys.push_back("SAME#" + std::to_string(10000 + i));
    Index ix = MakeIndex(keys, rng, 100);
    Shape s;
    s.keyEndChar = '#';
    s.blockLines = 8;
    Open(ix, s);
    int levels = gdata_->prefixes[0].rec.levels;
    ASSERT_GE(levels, 2);
    gCallbacks.CallIsCanceled = CancelAt;
    // The levels ask first; then the walks ask every 64 lines.
    for (int at : {1, levels, levels + 1, levels + 3}) {
        // Cancelling at the first or last level check, at the first walk check or later must each
        // give RT_EmptyOrder and set cancelcom to 1.
        gCancelCalls = 0;
        gCancelAt = at;
        gCallbacks.cancelcom = 0;
        EXPECT_EQ(Find("SAME", kSearchHits), RT_EmptyOrder) << at;
        EXPECT_EQ(gCallbacks.cancelcom, 1);
    }
    gCancelAt = 1 << 30;
    gCancelCalls = 0;
    ASSERT_EQ(Find("SAME", kSearchHits), 0);
    // Without cancellation: one check per level, then the forward walk over the 299 further equal
    // lines checks 299 / 64 = 4 times.
    EXPECT_EQ(gCancelCalls, levels + 299 / 64);  // no line before the first to walk back
}

int gInputCalls = 0;
// Input conversion that prefixes K and counts calls; the test expects the search never to call it.
int32_t UpperInput(char *src, char *dst, uint32_t size) {
    ++gInputCalls;
    std::string s = std::string("K") + src;
    if (s.size() + 1 > size) return 1;
    std::memcpy(dst, s.c_str(), s.size() + 1);
    return 0;
}
// Output conversion that wraps the key in brackets and fails for K004, giving the error case.
int32_t BracketOutput(char *src, char *dst, uint32_t size) {
    if (std::strcmp(src, "K004") == 0) return 1;
    std::snprintf(dst, size, "[%s]", src);
    return 0;
}

TEST_F(SearchTest, KeysAsStoredAndLinesThroughTheOutputConversion) {
    gInputCalls = 0;
    std::mt19937 rng(8);
    Index ix = MakeIndex(Keys(20), rng, 100);
    Open(ix, Shape{});
    char buffer[kConvertBufferSize + 1];
    ConvertElement el{};
    el.FormatInput = UpperInput;
    el.FormatOutput = BracketOutput;
    el.kind = kConvertPrefix;
    el.number = 1;
    ConvertState cs{};
    cs.elements = &el;
    cs.elementCount = 1;
    cs.buffer = buffer;
    SetActiveConvertState(&cs);

    // Keys arrive in their stored form (the query layer converts typed
    // values): the search compares them as they stand, stripped of blanks.
    ASSERT_EQ(Find("  K010  ", kSearchHits), 0);
    EXPECT_EQ(St().found, 1);
    EXPECT_EQ(St().firstLine, 7u);
    EXPECT_STREQ(St().key1, "K010");
    // "010" would match only if the input conversion had added K, and it was not called.
    ASSERT_EQ(Find("010", kSearchHits), 0);
    EXPECT_EQ(St().found, 0);
    std::string k2 = std::string("K01") + char(0xFF);
    ASSERT_EQ(Find("K01", kSearchHits, &k2), 0);
    EXPECT_EQ(St().firstLine, 7u);  // K010
    EXPECT_EQ(St().lastLine, 11u);  // K018
    EXPECT_EQ(gInputCalls, 0);

    char out[64];
    ASSERT_EQ(LoadIdxLineForOut(dt_.get(), 2, out, sizeof out), 0);
    EXPECT_STREQ(out, "[K002]");
    EXPECT_EQ(LoadIdxLineForOut(dt_.get(), 3, out, sizeof out), RT_IndexOutputConv);
    ASSERT_EQ(Find("K010", kSearchHits), 0);
    // LoadLineForOut takes the line found by the last search.
    ASSERT_EQ(LoadLineForOut(dt_.get(), out, sizeof out), 0);
    EXPECT_STREQ(out, "[K010]");
    SetActiveConvertState(nullptr);
    // Without a conversion state the raw key is cut to fit the 4-byte destination with its
    // terminator.
    ASSERT_EQ(LoadIdxLineForOut(dt_.get(), 2, out, 4), 0);
    EXPECT_STREQ(out, "K00");  // cut to the destination
}

TEST_F(SearchTest, DamagedIndexesGiveCodes) {
    std::mt19937 rng(9);
    Index ix = MakeIndex(Keys(40), rng, 100);
    Shape s;
    Open(ix, s);
    const PrefixRecord good = gdata_->prefixes[0].rec;
    const std::string goodIdx = idx_;
    // Puts the given prefix record in rec_ and opens the given bytes as they stand, without
    // building.
    auto reopen = [&](std::string bytes, PrefixRecord r, int bufSize = 12288) {
        Shape t = s;
        t.bufferSize = bufSize;
        rec_ = r;
        Open(ix, t, 100, &bytes);
    };
    // Byte offset of line i at a level of the good index.
    auto lineAt = [&](int level, int i) { return good.levelPos[level] + i * good.lineLen; };

    // An upper line leading outside its level, or between two lines.
    for (uint32_t bad : {0u, good.levelPos[1] + 1, good.levelPos[1] - good.lineLen, 0x7FFFFFF0u}) {
        std::string b = goodIdx;
        // The position field is the last 4 bytes of the first top-level line: 0 points into the
        // header, levelPos[1] + 1 into the middle of a line, levelPos[1] - lineLen at the last
        // top-level line, and 0x7FFFFFF0 past the file.
        Store32(reinterpret_cast<uint8_t *>(&b[lineAt(0, 0) + good.lineLen - 4]), bad, s.order);
        reopen(b, good);
        EXPECT_EQ(Find("K000", kSearchHits), RT_ReadPfx) << bad;
    }
    // A level that claims more lines than the file holds.
    {
        PrefixRecord r = good;
        r.lineCount[r.levels - 1] += 1000;
        reopen(goodIdx, r);
        EXPECT_EQ(Find("K078", kSearchList), RT_ReadPfx);
        char key[kKeyArea];
        EXPECT_EQ(LoadIdxLine(dt_.get(), 41, key), RT_ReadPfx);
    }
    // A truncated file.
    reopen(goodIdx.substr(0, goodIdx.size() - 10), good);
    EXPECT_EQ(Find("K078", kSearchHits), RT_ReadPfx);
    // A buffer smaller than one block.
    reopen(goodIdx, good, good.blockLines * good.lineLen - 1);
    EXPECT_EQ(Find("K010", kSearchHits), RT_PfxBufSize);
    // Lines outside the leaf level.
    reopen(goodIdx, good);
    char key[kKeyArea];
    EXPECT_EQ(LoadIdxLine(dt_.get(), 0, key), RT_ReadPfx);
    EXPECT_EQ(LoadIdxLine(dt_.get(), 41, key), RT_ReadPfx);
    ASSERT_EQ(LoadIdxLine(dt_.get(), 40, key), 0);
    EXPECT_STREQ(key, "K078");
    // An unusable prefix record and a closed file.
    PrefixRecord r = good;
    // 5 bytes is less than the 7 that count and position take.
    r.lineLen = 5;
    reopen(goodIdx, r);
    EXPECT_EQ(Find("K010", kSearchHits), RT_ReadPfx);
    reopen(goodIdx, good);
    // The stream is closed and nulled before the search, which gives RT_FNotOpen.
    std::fclose(gdata_->slots[2].stream);
    gdata_->slots[2].stream = nullptr;
    EXPECT_EQ(Find("K010", kSearchHits), RT_FNotOpen);
}

TEST_F(SearchTest, OneReadPerLevelAndPerBlock) {
    std::mt19937 rng(12);
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "K%05d", i * 2);
        keys.push_back(b);
    }
    Index ix = MakeIndex(keys, rng, 100);
    Shape s;
    s.blockLines = 32;
    // 5000 keys at 32 per block make levels of 5000, 157 and 5 lines, so 3 levels. The counting
    // file then replaces the index stream so reads can be counted.
    Open(ix, s);
    ASSERT_EQ(gdata_->prefixes[0].rec.levels, 3);
    test::CountingFile cf{idx_};
    std::FILE *f = cf.Open();
    ASSERT_NE(f, nullptr);
    std::fclose(gdata_->slots[2].stream);
    gdata_->slots[2].stream = f;

    for (int i : {17, 100, 4095, 4999}) {  // keys away from block ends
        cf.reads = 0;
        char k[16];
        std::snprintf(k, sizeof k, "K%05d", i * 2);
        ASSERT_EQ(Find(k, kSearchHits), 0);
        EXPECT_EQ(St().found, 1);
        EXPECT_LE(cf.reads, 3 + 1) << k;  // one per level, one more for the next line
    }
    // Reading lines one after another costs one read per block of 32 lines.
    cf.reads = 0;
    char key[kKeyArea];
    for (uint32_t line = 1; line <= 320; ++line) ASSERT_EQ(LoadIdxLine(dt_.get(), line, key), 0);
    EXPECT_EQ(cf.reads, 10);
    EXPECT_STREQ(key, "K00638");
}

TEST_F(SearchTest, LoadCntAccNeedsItsFileAndBuffer) {
    std::mt19937 rng(13);
    Index ix = MakeIndex(Keys(10), rng, 100);
    Open(ix, Shape{});
    ASSERT_EQ(Find("K004", kSearchHits), 0);
    uint32_t hits = 0;
    // Slot 40 holds no buffer and -1 is no slot; both give RT_BufShort.
    EXPECT_EQ(LoadCntAcc(dt_.get(), 40, &hits, 0, 1), RT_BufShort);  // a free slot
    EXPECT_EQ(LoadCntAcc(dt_.get(), -1, &hits, 0, 1), RT_BufShort);
    std::fclose(gdata_->slots[3].stream);
    gdata_->slots[3].stream = nullptr;
    // With the acc stream closed the lists cannot be read, giving RT_RdSeekAcc.
    EXPECT_EQ(LoadCntAcc(dt_.get(), set_, &hits, 0, 1), RT_RdSeekAcc);
}

TEST_F(SearchTest, EmptyIndex) {
    std::mt19937 rng(10);
    Index ix;
    ix.acc.assign(10, '\0');
    // With no leaf lines BuildIndex writes a single empty level; both modes find nothing and
    // LoadCntAcc resets hits from 5 to 0.
    Open(ix, Shape{});
    for (int mode : {kSearchHits, kSearchList}) {
        ASSERT_EQ(Find("A", mode), 0);
        EXPECT_EQ(St().found, 0);
        EXPECT_EQ(St().lineCount, 0u);
    }
    uint32_t hits = 5;
    ASSERT_EQ(LoadCntAcc(dt_.get(), set_, &hits, 0, 1), 0);
    EXPECT_EQ(hits, 0u);
}

TEST_F(SearchTest, CollationWeightsOrderTheSearch) {
    // A weighs like a with secondary e: "Ab" then collates like "Aeb".
    std::mt19937 rng(11);
    std::vector<std::string> keys = {"AA", "AEA", "AEB", "AEC", "AF"};
    Index ix = MakeIndex(keys, rng, 100);
    Open(ix, Shape{});
    // CmpTab holds two bytes per character code at 2 * code; the table is global, so CmpTabInit
    // restores it at the end.
    CmpTab[2 * 0xC4] = 'A';
    CmpTab[2 * 0xC4 + 1] = 'E';
    std::string k = std::string(1, char(0xC4)) + "B";
    ASSERT_EQ(Find(k, kSearchHits), 0);
    EXPECT_EQ(St().found, 1);
    EXPECT_EQ(St().firstLine, 4u);
    CmpTabInit(CmpTab);
}

}  // namespace
}  // namespace rt
