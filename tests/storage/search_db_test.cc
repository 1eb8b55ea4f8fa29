// Randomized cross-check of Search and LoadCntAcc over databases made by the
// builder in many shapes (levels, block sizes, line lengths, bit set
// thresholds, byte orders, access-list formats, collations, key end
// characters) against a plain in-memory model: the keys and document sets
// the test gave the builder, compared under the open database's collation.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/fixture_db.h"
#include "retrieval/retrieval.h"
#include "service/session.h"
#include "storage/access.h"
#include "storage/bufslot.h"
#include "storage/bitset.h"
#include "storage/collate.h"
#include "storage/gdata.h"
#include "storage/idxline.h"
#include "storage/search.h"

namespace rt {
namespace {

// One row of the shapes table per test instance; every field except docs and vocabulary is copied
// into the build description by the callback passed to MakeFixtureDb, while docs and vocabulary
// size the generated records and the word pool.
struct DbShape {
    int docs;
    int vocabulary;
    int lineLen;
    int blockLines;
    uint32_t threshold;
    ByteOrder order;
    int accFormat;
    build::CollationKind collation;
    uint8_t keyEndChar;
};

// Draws 1 to maxLen characters from the 14 letters, since sizeof also counts the terminating NUL,
// then strips blanks at both ends; a word left empty becomes "X", so every result has at least one
// character.
std::string RandomWord(std::mt19937 &rng, int maxLen, bool endChar) {
    static const char letters[] = "ABCDEabcde019 ";
    int n = 1 + int(rng() % unsigned(maxLen));
    std::string w;
    for (int i = 0; i < n; ++i) w.push_back(letters[rng() % (sizeof letters - 1)]);
    // Only when endChar is asked for, one word in three gets '#' at a position from 1 to n - 1,
    // never the first; '#' is the key end character of the shapes that set one.
    if (endChar && rng() % 3 == 0 && n >= 2) w[1 + rng() % unsigned(n - 1)] = '#';
    while (!w.empty() && w.back() == ' ') w.pop_back();
    while (!w.empty() && w.front() == ' ') w.erase(w.begin());
    return w.empty() ? "X" : w;
}

// GetParam picks the row of the shapes table and also seeds the generator.
class SearchDbTest : public ::testing::TestWithParam<int> {};

// The key as compared: cut at the key end character, blanks stripped.
std::string AsCompared(std::string k, uint8_t endChar) {
    // A zero end character means the key is never cut. Example with '#': " ab#c " cuts to " ab",
    // then strips to "ab"; an all-blank key gives "".
    if (endChar) {
        size_t e = k.find(char(endChar));
        if (e != std::string::npos) k.resize(e);
    }
    size_t a = k.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return k.substr(a, k.find_last_not_of(' ') - a + 1);
}

TEST_P(SearchDbTest, MatchesModel) {
    // Seeding from the parameter gives each shape the same words, documents and probes on every
    // run.
    std::mt19937 rng(1000u + unsigned(GetParam()));
    const DbShape shapes[] = {
        {300, 60, 16, 3, 8, ByteOrder::Little, 0x103, build::CollationKind::Folding, 0},
        {500, 150, 24, 5, 0, ByteOrder::Big, 0x103, build::CollationKind::BuiltIn, '#'},
        {800, 400, 64, 8, 20, ByteOrder::Little, 0x100, build::CollationKind::Folding, '#'},
        {700, 300, 255, 32, 2, ByteOrder::Big, 0x103, build::CollationKind::Folding, 0},
        {400, 600, 32, 255, 40, ByteOrder::Little, 0x103, build::CollationKind::BuiltIn, 0},
        {600, 900, 20, 6, 5, ByteOrder::Big, 0x100, build::CollationKind::BuiltIn, '#'},
    };
    const DbShape &s = shapes[GetParam()];
    // Word length is capped at 12 and at eight less than the line length: the 16-byte shape allows
    // 8 characters, every other shape 12.
    const int maxLen = std::min(s.lineLen - 8, 12);

    std::vector<std::string> vocab;
    for (int i = 0; i < s.vocabulary; ++i) vocab.push_back(RandomWord(rng, maxLen, s.keyEndChar != 0));
    // The check expects document d to be the d-th record; the set keeps one entry for a word drawn
    // twice in a document.
    std::map<std::string, std::set<uint32_t>> docsOf;  // key text -> documents
    std::string records;
    for (int d = 0; d < s.docs; ++d) {
        records += "TI: doc " + std::to_string(d) + "\n";
        // Zero to four keywords, with one document in ten forced to none, so some documents belong
        // to no key.
        int n = int(rng() % 5);
        if (rng() % 10 == 0) n = 0;
        std::string kw;
        for (int i = 0; i < n; ++i) {
            // A few keys are carried by many documents (stored as bit sets).
            const std::string &w = (rng() % 4 == 0) ? vocab[rng() % 3] : vocab[rng() % vocab.size()];
            // Keywords go comma-joined on one KW line; a word drawn twice appears twice in the
            // line but once in docsOf.
            kw += (i ? "," : "") + w;
            docsOf[w].insert(uint32_t(d));
        }
        if (!kw.empty()) records += "KW: " + kw + "\n";
        records += "\n";
    }
    // The callback overrides the builder's defaults with the shape and gives every prefix the same
    // key end character.
    auto db = test::MakeFixtureDb(records, {"KW=KW:items"}, [&](build::BuildDesc &d) {
        d.lineLen = s.lineLen;
        d.blockLines = s.blockLines;
        d.bitSetThreshold = s.threshold;
        d.order = s.order;
        d.accFormat = s.accFormat;
        d.collation = s.collation;
        for (auto &p : d.prefixes) p.keyEndChar = s.keyEndChar;
    });
    ASSERT_TRUE(db->ok()) << db->error;
    // InitRetrieval gets db->name, not a full path, so the test runs from the fixture's directory
    // until this scope ends.
    test::ScopedChdir here(db->dir);
    uint16_t cs = 0;
    // InitRetrieval fills the globals lpDt and lpGData that everything below reads.
    ASSERT_EQ(InitRetrieval(db->name.c_str(), &cs), 0);
    ClientData *dt = lpDt;
    ASSERT_NE(dt, nullptr);
    const uint32_t docCount = lpGData->docCount;
    ASSERT_EQ(docCount, uint32_t(s.docs));
    int prefix = 0;
    while (prefix < lpGData->prefixCount && std::string(lpGData->prefixes[prefix].name) != "KW") ++prefix;
    ASSERT_LT(prefix, lpGData->prefixCount);
    int32_t set;
    // set indexes a buffer of bitSetBytes that LoadCntAcc fills with one bit per document.
    ASSERT_EQ(InitBuf(dt, lpGData->bitSetBytes, &set), 0);
    // The shapes are chosen so that every one has several index levels.
    EXPECT_GE(lpGData->prefixes[prefix].rec.levels, 2);

    // Comparing through CmpTab, the table of the open database, keeps the model under the same
    // collation as the search.
    auto cmp = [](const std::string &a, const std::string &b) {
        return CstmCmp(CmpTab, a.c_str(), b.c_str());
    };
    // Documents whose keys lie in [lo, hi] under the collation.
    auto expected = [&](const std::string &lo, const std::string *hi) {
        // With hi null a stored key must equal lo; otherwise it must lie in lo..hi inclusive.
        // Stored keys are cut and stripped first, and the result is the union of their documents.
        std::set<uint32_t> out;
        for (const auto &[k, ds] : docsOf) {
            std::string c = AsCompared(k, s.keyEndChar);
            bool in = hi ? (cmp(lo, c) <= 0 && cmp(c, *hi) <= 0) : cmp(lo, c) == 0;
            if (in) out.insert(ds.begin(), ds.end());
        }
        return out;
    };
    // One probe: writes the keys into the client's search state, runs Search in hit mode, loads
    // the matched access lists into the set, then compares hit count, found flag and every
    // document bit with the model.
    auto check = [&](const std::string &k1, const std::string *k2) {
        SearchState &st = dt->search;
        std::snprintf(st.key1, sizeof st.key1, "%s", k1.c_str());
        std::snprintf(st.key2, sizeof st.key2, "%s", k2 ? k2->c_str() : "");
        st.rangeFlag = k2 ? 1 : 0;
        std::string what = "[" + k1 + "]" + (k2 ? " .. [" + *k2 + "]" : "");
        ASSERT_EQ(Search(dt, prefix, kSearchHits), 0) << what;
        uint32_t hits = 0;
        ASSERT_EQ(LoadCntAcc(dt, set, &hits, 0, 1), 0) << what;
        // The lower key is only stripped, not cut at the key end character, while every stored key
        // is cut.
        std::set<uint32_t> want = expected(AsCompared(k1, 0), k2 ? &*k2 : nullptr);
        EXPECT_EQ(hits, want.size()) << what;
        // For a range, found is also expected when Search counted lines, whatever documents the
        // model yields.
        EXPECT_EQ(st.found != 0, !want.empty() || (k2 && st.lineCount > 0)) << what;
        const uint8_t *bits = BufPtr(dt, set);
        for (uint32_t d = 0; d < docCount; ++d)
            ASSERT_EQ(TestBit(bits, d) != 0, want.count(d) != 0) << what << " doc " << d;
    };

    // Every word, exactly; a few absent keys; truncations; ranges.
    for (const std::string &w : vocab) check(w, nullptr);
    // Random words without '#' probe keys that may be absent.
    for (int i = 0; i < 20; ++i) check(RandomWord(rng, maxLen, false), nullptr);
    for (int i = 0; i < 30; ++i) {
        std::string w = vocab[rng() % vocab.size()];
        // A random-length prefix of a vocabulary word; stem .. stem + 0xFF is the right-truncation
        // range, so "Ab" covers every key starting with "Ab".
        std::string stem = AsCompared(w.substr(0, 1 + rng() % w.size()), 0);
        if (stem.empty()) continue;
        std::string hi = stem + char(0xFF);
        check(stem, &hi);
    }
    for (int i = 0; i < 40; ++i) {
        std::string a = vocab[rng() % vocab.size()], b = vocab[rng() % vocab.size()];
        // The lower bound is cut and stripped like a stored key but the upper one is passed raw;
        // when a sorts above b the model expects no documents.
        check(AsCompared(a, s.keyEndChar), &b);
    }

    // The index is sorted under the collation: list mode from the first key
    // walks the lines in order.
    SearchState &st = dt->search;
    // An empty first key in list mode starts at the first line and covers the whole leaf level.
    std::snprintf(st.key1, sizeof st.key1, "%s", "");
    st.rangeFlag = 0;
    ASSERT_EQ(Search(dt, prefix, kSearchList), 0);
    std::string prev;
    for (uint32_t l = st.firstLine - 1; l < st.firstLine - 1 + st.lineCount; ++l) {
        char key[kKeyArea];
        ASSERT_EQ(LoadIdxLine(dt, l, key), 0);
        // LoadIdxLine already cuts at the key end character, so only blanks are left to strip.
        std::string k = AsCompared(key, 0);
        if (l > st.firstLine - 1) {
            // Non-decreasing, not strictly rising: lines that differ only after the key end
            // character compare equal.
            EXPECT_LE(cmp(prev, k), 0) << prev << " / " << k;
        }
        prev = k;
    }
    // Closes what InitRetrieval opened while still in the fixture's directory.
    TerminateRetrieval();
}

// Parameters 0 to 5, one per row of the shapes table.
INSTANTIATE_TEST_SUITE_P(Shapes, SearchDbTest, ::testing::Range(0, 6));

}  // namespace
}  // namespace rt
