// display_rt_test.cc - the index display through RTFunction on databases
// built from inline records: CmdDisplay0 and CmdDisplay1 cross-checked
// against the sorted key list the records were made of, CmdDispAbsEntries,
// and the prefixes of a BROWSE group listed like the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "query/display.h"
#include "retrieval/retrieval.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

// One decoded line of a display buffer. Equality compares text and count, so comparing vectors
// checks order, texts and document counts together.
struct Entry {
    std::string text;
    uint32_t count;
    bool operator==(const Entry &o) const { return text == o.text && count == o.count; }
};
// gtest finds this overload by argument-dependent lookup and uses it to print Entry values in
// failure messages.
void PrintTo(const Entry &e, std::ostream *os) {
    *os << '"' << e.text << "\" " << e.count;
}

std::vector<Entry> Entries(const std::vector<char> &buf) {
    std::vector<Entry> out;
    size_t at = 0;
    // A zero byte where a text would start ends the list, as does the end of the vector.
    while (at < buf.size() && buf[at] != 0) {
        Entry e;
        e.text = std::string(buf.data() + at);
        at += e.text.size() + 1;
        e.count = GetDWord(buf.data() + at);
        at += 4;
        out.push_back(e);
    }
    return out;
}

// Records with random title words of upper-case letters; the expected
// index of TI is every distinct word with the number of its documents.
struct Corpus {
    std::string records;
    std::vector<Entry> keys;  // sorted
};

// The fixed seed makes the corpus the same on every run. The std::map keeps the words in byte
// order, so the keys come out sorted, and each std::set counts a document once.
Corpus MakeCorpus(int docs, unsigned seed) {
    std::mt19937 rng(seed);
    std::map<std::string, std::set<int>> words;
    Corpus c;
    for (int d = 0; d < docs; ++d) {
        // rng() % 3 is 0..2, so a title has 1 to 3 words.
        const int n = 1 + static_cast<int>(rng() % 3);
        std::string title;
        for (int i = 0; i < n; ++i) {
            std::string w;
            // Words are 2 to 7 letters long.
            const int len = 2 + static_cast<int>(rng() % 6);
            for (int j = 0; j < len; ++j)
                w += static_cast<char>('A' + rng() % 6);  // few letters: shared beginnings
            title += (i ? " " : "") + w;
            // A word that occurs twice in one title still adds only one document.
            words[w].insert(d);
        }
        // Each record is a TI line and an AU line (AUTHOR0..AUTHOR6 by d % 7), and a blank line
        // closes it.
        c.records += "TI: " + title + "\nAU: AUTHOR" + std::to_string(d % 7) + "\n\n";
    }
    for (const auto &[w, ds] : words) c.keys.push_back({w, static_cast<uint32_t>(ds.size())});
    return c;
}

// The destructor body runs before the members are destroyed. CmdExit is therefore issued while the
// directory change and the database object still exist, and the next test starts with no database
// open.
struct Opened {
    std::unique_ptr<test::FixtureDb> db;
    std::unique_ptr<test::ScopedChdir> here;
    ~Opened() {
        ParmStruct ps{};
        RTFunction(3, CmdExit, &ps);
    }
};

// Changes into the database's directory before CmdInit and keeps that change alive in the returned
// object. CmdInit must return 0 in both the service value and us[0].
std::unique_ptr<Opened> Open(std::unique_ptr<test::FixtureDb> db, const std::string &name = "t") {
    auto o = std::make_unique<Opened>();
    o->db = std::move(db);
    o->here = std::make_unique<test::ScopedChdir>(o->db->dir);
    ParmStruct ps{};
    ps.ptr[0] = const_cast<char *>(name.c_str());
    ps.us[0] = 1;
    EXPECT_EQ(RTFunction(3, CmdInit, &ps), 0u);
    EXPECT_EQ(ps.us[0], 0);
    return o;
}

// Keeps the whole parameter block so that tests can read the ul fields that CmdDisplay0 wrote.
struct D0 {
    uint32_t service;
    ParmStruct ps;
};
// ptr[0] needs a non-const char*, so the text is copied into a local string that lives until
// RTFunction returns. ul[2] carries the step-back flag.
D0 Display0(const std::string &text, bool stepBack = false) {
    std::string t = text;
    D0 r{};
    r.ps.ptr[0] = t.data();
    r.ps.ul[2] = stepBack ? kDisplayStepBack : 0;
    r.service = RTFunction(3, CmdDisplay0, &r.ps);
    return r;
}

// Positions go in ul[1] and ul[2]. The buffer is pre-filled with 'x', so text written past the
// terminator is not mistaken for zero bytes. The service value and us[0] come back only when
// pointers are given.
std::vector<Entry> Display1(uint32_t a, uint32_t b, uint32_t *service = nullptr, uint16_t *code = nullptr) {
    std::vector<char> buf(kDisplayBufLimit + 8, 'x');
    ParmStruct ps{};
    ps.ptr[0] = buf.data();
    ps.ul[1] = a;
    ps.ul[2] = b;
    const uint32_t s = RTFunction(3, CmdDisplay1, &ps);
    if (service) *service = s;
    if (code) *code = ps.us[0];
    return Entries(buf);
}

// Both ends are inclusive: Slice(v, 12, 40) holds 29 entries.
std::vector<Entry> Slice(const std::vector<Entry> &v, size_t first, size_t last) {
    return std::vector<Entry>(v.begin() + first, v.begin() + last + 1);
}

TEST(DisplayThroughRTFunction, CrossCheckWithTheSortedKeys) {
    const Corpus c = MakeCorpus(400, 7);
    auto db = test::MakeFixtureDb(c.records, {"TI=TI:words", "AU=AU"}, [](build::BuildDesc &d) {
        d.lineLen = 24;
        d.blockLines = 6;  // many blocks and four levels
    });
    ASSERT_TRUE(db->ok()) << db->error;
    auto o = Open(std::move(db));
    const size_t n = c.keys.size();
    // More than 300 distinct words over 24-byte lines and 6-line blocks spread the prefix over
    // many blocks.
    ASSERT_GT(n, 300u);

    // The whole prefix, in windows of 97 lines, forwards and backwards.
    D0 all = Display0("TI=");
    ASSERT_EQ(all.service, 0u);
    // ul[1] is the list length, ul[4] the number of keys in the prefix and ul[5] the 0-based start
    // line. Here the list is the whole prefix.
    EXPECT_EQ(all.ps.ul[0], 1u);
    EXPECT_EQ(all.ps.ul[1], n);
    EXPECT_EQ(all.ps.ul[4], n);
    EXPECT_EQ(all.ps.ul[5], 0u);
    std::vector<Entry> listed;
    // Windows start at 0, 97, 194 and so on, and the last is cut at n - 1. The later position is
    // passed first, so the concatenation also checks that either order is taken.
    for (size_t f = 0; f < n; f += 97) {
        const auto w = Display1(static_cast<uint32_t>(std::min(n - 1, f + 96)), static_cast<uint32_t>(f));
        listed.insert(listed.end(), w.begin(), w.end());
    }
    EXPECT_EQ(listed, c.keys);

    // Probes: every key, its beginnings, keys between and beyond the lines.
    std::vector<std::string> probes;
    // Every third key yields four probes: the key itself, its two-letter beginning, and the key
    // with A or Z appended, which lands between lines.
    for (size_t i = 0; i < n; i += 3) {
        probes.push_back(c.keys[i].text);
        probes.push_back(c.keys[i].text.substr(0, 2));
        probes.push_back(c.keys[i].text + "A");
        probes.push_back(c.keys[i].text + "Z");
    }
    probes.push_back("A");
    probes.push_back("ZZZ");
    for (const std::string &key : probes) {
        for (bool back : {false, true}) {
            SCOPED_TRACE(key + (back ? " (step back)" : ""));
            // The first key not less than the probe is where the list should start without a step
            // back.
            auto lower = std::lower_bound(c.keys.begin(), c.keys.end(), key,
                                          [](const Entry &e, const std::string &k) { return e.text < k; });
            size_t pos = static_cast<size_t>(lower - c.keys.begin());
            const bool beyond = pos == n;
            // The step back applies only when the found line does not begin with the probe and a
            // line exists before it. A probe past the last key gives an empty list instead.
            if (back && !beyond && pos > 0 && c.keys[pos].text.compare(0, key.size(), key) != 0) --pos;
            const D0 r = Display0("TI=" + key, back);
            ASSERT_EQ(r.service, 0u);
            // An empty list makes every window fail, with service 3 and RT_RangeErr.
            if (beyond) {
                EXPECT_EQ(r.ps.ul[1], 0u);
                EXPECT_EQ(r.ps.ul[3], 0u);
                uint32_t s;
                uint16_t code;
                EXPECT_TRUE(Display1(0, 0, &s, &code).empty());
                EXPECT_EQ(s, 3u);
                EXPECT_EQ(code, RT_RangeErr);
                continue;
            }
            // The list runs from pos to the end. ul[3] is 0 only on an exact match, and ul[6] is 0
            // when the start line begins with the probe.
            EXPECT_EQ(r.ps.ul[1], n - pos);
            EXPECT_EQ(r.ps.ul[5], pos);
            EXPECT_EQ(r.ps.ul[3], c.keys[pos].text == key ? 0u : 1u);
            EXPECT_EQ(r.ps.ul[6], c.keys[pos].text.compare(0, key.size(), key) == 0 ? 0u : 1u);
            // Checks up to six lines from the list start, fewer near the end of the prefix.
            const size_t last = std::min(n - 1, pos + 5);
            EXPECT_EQ(Display1(0, static_cast<uint32_t>(last - pos)), Slice(c.keys, pos, last));
        }
    }

    // Right truncation lists exactly the keys that begin with the stem.
    const std::string stem = c.keys[n / 2].text.substr(0, 2);
    std::vector<Entry> begins;
    for (const Entry &e : c.keys)
        if (e.text.compare(0, stem.size(), stem) == 0) begins.push_back(e);
    const D0 t = Display0("TI=" + stem + "*");
    ASSERT_EQ(t.service, 0u);
    ASSERT_EQ(t.ps.ul[1], begins.size());
    EXPECT_EQ(Display1(0, static_cast<uint32_t>(begins.size() - 1)), begins);

    // Absolute windows of the prefix, in either order, named in lower case.
    std::vector<char> buf(8192, 'x');
    ParmStruct ps{};
    char ti[] = "ti";
    ps.ptr[0] = buf.data();
    ps.ptr[1] = ti;
    // CmdDispAbsEntries takes absolute prefix lines, named by ptr[1], regardless of the open
    // display list. Here the positions 40 and 12 are given in reverse order.
    ps.ul[1] = 40;
    ps.ul[2] = 12;
    ASSERT_EQ(RTFunction(3, CmdDispAbsEntries, &ps), 0u);
    EXPECT_EQ(Entries(buf), Slice(c.keys, 12, 40));
    ps.ul[1] = 0;
    // Line n is one past the last line of the prefix.
    ps.ul[2] = static_cast<uint32_t>(n);
    EXPECT_EQ(RTFunction(3, CmdDispAbsEntries, &ps), 3u);
    EXPECT_EQ(ps.us[0], RT_RangeErr);
    char nope[] = "XX";
    ps.ptr[1] = nope;
    ps.ul[2] = 1;
    EXPECT_EQ(RTFunction(3, CmdDispAbsEntries, &ps), 3u);
    EXPECT_EQ(ps.us[0], P_NoLegalPfx);
    // Without a name the standard prefix is used, which is TI here.
    ps.ptr[1] = nullptr;  // the standard prefix
    ASSERT_EQ(RTFunction(3, CmdDispAbsEntries, &ps), 0u);
    EXPECT_EQ(Entries(buf), Slice(c.keys, 0, 1));

    // A search in between uses the same hit range of the client data but
    // leaves the display state alone.
    const D0 before = Display0("TI=" + c.keys[10].text);
    ASSERT_EQ(before.service, 0u);
    std::string query = "TI=" + c.keys[3].text;
    ParmStruct find{};
    find.ptr[0] = query.data();
    ASSERT_EQ(RTFunction(3, CmdFind, &find), 0u) << find.us[0];
    EXPECT_EQ(find.ul[1], c.keys[3].count);
    EXPECT_EQ(Display1(2, 0), Slice(c.keys, 10, 12));

    // Rejected forms and the window size rule through the dispatcher.
    const D0 bad = Display0("TI<ROSE");
    EXPECT_EQ(bad.service, 3u);
    EXPECT_EQ(bad.ps.us[0], RT_EmptyOrder);
    const D0 wild = Display0("TI=A?");
    EXPECT_EQ(wild.service, 3u);
    EXPECT_EQ(wild.ps.us[0], P_WrongChar);
    ASSERT_EQ(Display0("TI=").service, 0u);
    uint32_t s;
    uint16_t code;
    // (24 + 1) x 2 x n + 3 <= 64,512 allows 1,290 lines.
    Display1(0, 1290, &s, &code);
    EXPECT_EQ(code, n > 1290 ? RT_2ManyRecs : RT_RangeErr);
    ParmStruct nobuf{};
    // A block without a buffer is refused with RT_IllPara.
    EXPECT_EQ(RTFunction(3, CmdDisplay1, &nobuf), 3u);
    EXPECT_EQ(nobuf.us[0], RT_IllPara);
}

TEST(DisplayThroughRTFunction, NothingRunsWithoutADatabase) {
    for (uint16_t op : {uint16_t(CmdDisplay0), uint16_t(CmdDisplay1), uint16_t(CmdDispAbsEntries)}) {
        char text[] = "TI=ROSE";
        ParmStruct ps{};
        ps.ptr[0] = text;
        ps.us[0] = 55;
        // Without CmdInit every display command returns service 2 and writes neither us[0] nor the
        // text.
        EXPECT_EQ(RTFunction(3, op, &ps), 2u) << op;
        EXPECT_EQ(ps.us[0], 55) << op;
        EXPECT_STREQ(text, "TI=ROSE");
    }
}

TEST(DisplayThroughRTFunction, BrowsePrefixesAreListedLikeTheOthers) {
    // The browse file is the index file of a second database of place
    // names; the first database names it in its section BROWSE.
    auto places = test::MakeFixtureDb("ORT: BONN\n\nORT: BERLIN\n\nORT: KOELN\n\nORT: BONN\n\n", {"ORT=ORT"},
                                      [](build::BuildDesc &d) { d.name = "b"; });
    ASSERT_TRUE(places->ok()) << places->error;
    auto db = test::MakeFixtureDb("TI: ROSE\n\nTI: TULPE\n\n", {"TI=TI:words"});
    ASSERT_TRUE(db->ok()) << db->error;
    {
        // Closing the stream at the end of the block writes the BROWSE section before Open reads
        // the ini file.
        std::ofstream ini(db->iniPath, std::ios::app);
        ini << "\n[BROWSE]\nSYSFILE=" << places->IdxFile() << "\nV1=ORT,ORTE,S\n";
    }
    auto o = Open(std::move(db));

    D0 r = Display0("ORT=BO");
    ASSERT_EQ(r.service, 0u) << r.ps.us[0];
    EXPECT_EQ(r.ps.ul[1], 2u);
    EXPECT_EQ(r.ps.ul[4], 3u);
    EXPECT_EQ(r.ps.ul[5], 1u);
    EXPECT_EQ(r.ps.ul[3], 1u);
    EXPECT_EQ(r.ps.ul[6], 0u);
    EXPECT_EQ(Display1(1, 0), (std::vector<Entry>{{"BONN", 2}, {"KOELN", 1}}));

    // BERN falls before BONN, which does not begin with BERN, so the step back starts the list at
    // BERLIN.
    r = Display0("ORT=BERN", true);
    ASSERT_EQ(r.service, 0u);
    EXPECT_EQ(r.ps.ul[5], 0u);
    EXPECT_EQ(Display1(0, 2), (std::vector<Entry>{{"BERLIN", 1}, {"BONN", 2}, {"KOELN", 1}}));

    std::vector<char> buf(1024, 'x');
    ParmStruct ps{};
    char ort[] = "ort";
    ps.ptr[0] = buf.data();
    ps.ptr[1] = ort;
    ps.ul[1] = 2;
    ps.ul[2] = 0;
    // The browse prefix is named in lower case, with its window 2..0 in reverse order.
    ASSERT_EQ(RTFunction(3, CmdDispAbsEntries, &ps), 0u);
    EXPECT_EQ(Entries(buf), (std::vector<Entry>{{"BERLIN", 1}, {"BONN", 2}, {"KOELN", 1}}));

    // The index group is still listed as before.
    r = Display0("TULPE");
    ASSERT_EQ(r.service, 0u);
    EXPECT_EQ(Display1(0, 0), (std::vector<Entry>{{"TULPE", 1}}));
}

}  // namespace
}  // namespace rt
