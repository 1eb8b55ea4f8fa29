// display_window_test.cc - windows of the index display (DisplayMatch1), the
// absolute index listing and the span reader under them, on hand-made index
// files whose block and level layout the tests control.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "display_fixture.h"
#include "platform/memory.h"
#include "query/display.h"
#include "query/display_lines.h"
#include "retrieval/retrieval.h"
#include "service/display_cmds.h"

namespace rt {
namespace {

using test::HandIndex;
using test::HandKey;
using test::HandPrefix;

struct Entry {
    std::string text;
    uint32_t count;
    bool operator==(const Entry &o) const { return text == o.text && count == o.count; }
};
void PrintTo(const Entry &e, std::ostream *os) {
    *os << '"' << e.text << "\" " << e.count;
}

// Walks an entry list: text, zero byte, 4-byte count, until an empty text.
std::vector<Entry> Entries(const char *buf, size_t limit = 1 << 20) {
    std::vector<Entry> out;
    size_t at = 0;
    while (at < limit && buf[at] != 0) {
        Entry e;
        e.text = std::string(buf + at);
        at += e.text.size() + 1;
        e.count = GetDWord(buf + at);
        at += 4;
        out.push_back(e);
    }
    return out;
}

std::vector<HandKey> NumberedKeys(int n, int width = 5) {
    std::vector<HandKey> keys;
    for (int i = 0; i < n; ++i) {
        char k[32];
        std::snprintf(k, sizeof k, "K%0*d", width, i);
        keys.push_back({k, static_cast<uint32_t>(i * 7 + 1)});
    }
    return keys;
}

std::vector<Entry> Expected(const std::vector<HandKey> &keys, size_t first, size_t last) {
    std::vector<Entry> out;
    for (size_t i = first; i <= last; ++i) out.push_back({keys[i].key, keys[i].count});
    return out;
}

// Opens the display state on the whole prefix p (as Display0 would for its
// first line) so that windows can be taken without a key search.
void OpenWholePrefix(ClientData *dt, int p) {
    gDisplay.prefix = static_cast<uint32_t>(p);
    gDisplay.start = 2;
    gDisplay.count = DisplayLeafLines(p);
}

int Window(ClientData *dt, uint32_t first, uint32_t last, char *buf, DisplayInfo *info = nullptr) {
    DisplayInfo local{};
    DisplayInfo &d = info ? *info : local;
    d.firstPos = first;
    d.lastPos = last;
    d.buffer = buf;
    return DisplayMatch1(dt, &d);
}

TEST(DisplayWindow, WindowsAcrossBlockAndLevelBoundaries) {
    // 4 lines per block and 3 levels: windows start and end inside and on
    // the edges of blocks, and span many blocks.
    HandIndex idx(16, 4);
    const auto keys = NumberedKeys(100);
    idx.Install({{"TI", keys}});
    ASSERT_EQ(idx.g()->prefixes[0].rec.levels, 4);
    OpenWholePrefix(idx.dt(), 0);
    std::vector<char> buf(kDisplayBufLimit);
    const std::pair<uint32_t, uint32_t> windows[] = {{0, 0},  {0, 3},  {3, 4},   {4, 7},
                                                     {5, 38}, {0, 99}, {99, 99}, {63, 64}};
    for (const auto &window : windows) {
        const uint32_t f = window.first, l = window.second;
        SCOPED_TRACE(std::to_string(f) + ".." + std::to_string(l));
        ASSERT_EQ(Window(idx.dt(), f, l, buf.data()), 0);
        EXPECT_EQ(Entries(buf.data()), Expected(keys, f, l));
        const size_t used = [&] {
            size_t n = 0;
            for (uint32_t i = f; i <= l; ++i) n += keys[i].key.size() + 5;
            return n;
        }();
        EXPECT_EQ(buf[used], 0);
        EXPECT_EQ(buf[used + 1], 0);
    }
    // A list that starts in the middle of the prefix: positions count from
    // the list start.
    gDisplay.start = 2 + 41;
    gDisplay.count = 59;
    ASSERT_EQ(Window(idx.dt(), 2, 10, buf.data()), 0);
    EXPECT_EQ(Entries(buf.data()), Expected(keys, 43, 51));
}

TEST(DisplayWindow, RangeAndSizeRules) {
    // Line length 63: 503 lines fit into 64,512 bytes, 504 do not.
    HandIndex idx(63, 32);
    const auto keys = NumberedKeys(600);
    idx.Install({{"TI", keys}});
    OpenWholePrefix(idx.dt(), 0);
    std::vector<char> buf(kDisplayBufLimit + 16, 'x');

    EXPECT_EQ(DisplayWindowBytes(63, 503), 64387u);
    EXPECT_EQ(DisplayWindowBytes(63, 504), 64515u);
    ASSERT_EQ(Window(idx.dt(), 10, 512, buf.data()), 0);
    EXPECT_EQ(Entries(buf.data()), Expected(keys, 10, 512));

    const uint64_t readsBefore = gDisplayReads.reads;
    std::fill(buf.begin(), buf.end(), 'x');
    DisplayInfo info{};
    EXPECT_EQ(Window(idx.dt(), 10, 513, buf.data(), &info), RT_2ManyRecs);
    EXPECT_EQ(info.result, RT_2ManyRecs);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 'x');                       // nothing else written
    EXPECT_EQ(gDisplayReads.reads, readsBefore);  // nor read

    struct Case {
        uint32_t first, last, count;
    } const cases[] = {{5, 4, 600}, {0, 600, 600}, {600, 600, 600}, {0, 0, 0}};
    for (const Case &c : cases) {
        gDisplay.count = c.count;
        EXPECT_EQ(Window(idx.dt(), c.first, c.last, buf.data()), RT_RangeErr) << c.first << ".." << c.last;
        EXPECT_EQ(buf[0], 0);
    }
}

TEST(DisplayWindow, FiveHundredLinesCostAFewReads) {
    HandIndex idx(60, 32);
    const auto keys = NumberedKeys(2000);
    idx.Install({{"TI", keys}});
    OpenWholePrefix(idx.dt(), 0);
    std::vector<char> buf(kDisplayBufLimit);
    const uint64_t before = gDisplayReads.reads;
    ASSERT_EQ(Window(idx.dt(), 700, 1199, buf.data()), 0);
    EXPECT_EQ(Entries(buf.data()).size(), 500u);
    // 500 lines of 60 bytes are 30,000 bytes: three spans of 12,288.
    EXPECT_LE(gDisplayReads.reads - before, 3u);
}

TEST(DisplayWindow, TrailingBlanksAreRemovedButBlankLinesKeepThem) {
    HandIndex idx(20, 4);
    idx.Install({{"TI", {{"   ", 1}, {" LEAD", 2}, {"ROSE  ", 3}, {"ROT", 4}}}});
    OpenWholePrefix(idx.dt(), 0);
    char buf[256];
    ASSERT_EQ(Window(idx.dt(), 0, 3, buf), 0);
    EXPECT_EQ(Entries(buf), (std::vector<Entry>{{"   ", 1}, {" LEAD", 2}, {"ROSE", 3}, {"ROT", 4}}));
}

TEST(DisplayWindow, BigEndianCounts) {
    HandIndex idx(16, 8, ByteOrder::Big);
    const auto keys = NumberedKeys(20);
    idx.Install({{"TI", keys}});
    OpenWholePrefix(idx.dt(), 0);
    char buf[1024];
    ASSERT_EQ(Window(idx.dt(), 0, 19, buf), 0);
    EXPECT_EQ(Entries(buf), Expected(keys, 0, 19));
}

TEST(DisplayWindow, DamagedFileEndsTheWindowWithReadError) {
    HandIndex idx(16, 4);
    const auto keys = NumberedKeys(40);
    idx.Install({{"TI", keys}});
    OpenWholePrefix(idx.dt(), 0);
    const PrefixRecord &r = idx.g()->prefixes[0].rec;
    // Cut the file in the middle of leaf line 30.
    idx.Truncate(2, r.levelPos[r.levels - 1] + 16 * 29 + 5);
    char buf[2048];
    DisplayInfo info{};
    EXPECT_EQ(Window(idx.dt(), 0, 39, buf, &info), RT_ReadPfx);
    EXPECT_EQ(info.buffer, nullptr);
    EXPECT_EQ(Entries(buf), Expected(keys, 0, 28));  // the lines before stay

    // The header promises more lines than the file has room for.
    idx.g()->prefixes[0].rec.lineCount[r.levels - 1] = 1000;
    gDisplay.count = 1000;
    EXPECT_EQ(Window(idx.dt(), 990, 999, buf), RT_ReadPfx);
}

// Output conversion used by the plug-in tests: wraps the key in brackets,
// fails for keys beginning with X.
int32_t Bracket(char *src, char *dst, uint32_t size) {
    if (src[0] == 'X') return 1;
    std::snprintf(dst, size, "[%s]", src);
    return 0;
}

struct BracketPlugin {
    ConvertElement el{};
    std::vector<char> buffer = std::vector<char>(kConvertBufferSize + 1);
    ConvertState cs{};
    explicit BracketPlugin(int prefix) {
        el.FormatOutput = Bracket;
        el.kind = kConvertPrefix;
        el.number = static_cast<uint16_t>(prefix + 1);
        cs.elements = &el;
        cs.elementCount = 1;
        cs.buffer = buffer.data();
        SetActiveConvertState(&cs);
    }
    ~BracketPlugin() { SetActiveConvertState(nullptr); }
};

TEST(DisplayWindow, LinesConvertedByAnOutputPlugin) {
    HandIndex idx(16, 4);
    idx.Install({{"TI", {{"A", 1}, {"B  ", 2}, {"C", 3}, {"XY", 4}, {"Z", 5}}}, {"AU", {{"A", 9}}}});
    BracketPlugin plugin(0);
    OpenWholePrefix(idx.dt(), 0);
    char buf[512];
    ASSERT_EQ(Window(idx.dt(), 0, 2, buf), 0);
    EXPECT_EQ(Entries(buf), (std::vector<Entry>{{"[A]", 1}, {"[B  ]", 2}, {"[C]", 3}}));

    DisplayInfo info{};
    EXPECT_EQ(Window(idx.dt(), 1, 4, buf, &info), RT_IndexOutputConv);
    EXPECT_EQ(info.buffer, nullptr);
    EXPECT_EQ(Entries(buf), (std::vector<Entry>{{"[B  ]", 2}, {"[C]", 3}}));

    // Another prefix has no plug-in.
    OpenWholePrefix(idx.dt(), 1);
    ASSERT_EQ(Window(idx.dt(), 0, 0, buf), 0);
    EXPECT_EQ(Entries(buf), (std::vector<Entry>{{"A", 9}}));

    // The absolute listing converts the same way.
    ASSERT_EQ(TSRGetAbsIndex("TI", 2, 0, buf), 0);
    EXPECT_EQ(Entries(buf), (std::vector<Entry>{{"[A]", 1}, {"[B  ]", 2}, {"[C]", 3}}));
}

// Output conversion that makes every key 200 characters long.
int32_t Balloon(char *src, char *dst, uint32_t size) {
    std::snprintf(dst, size, "%s%s", src, std::string(199, '.').c_str());
    return 0;
}

TEST(DisplayWindow, ExpandingPluginNeverWritesPastTheWindowSize) {
    HandIndex idx(10, 4);
    idx.Install({{"TI", {{"A", 1}, {"B", 2}, {"C", 3}}}});
    BracketPlugin plugin(0);
    plugin.el.FormatOutput = Balloon;
    OpenWholePrefix(idx.dt(), 0);
    for (uint32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const uint64_t size = DisplayWindowBytes(10, n);  // 22 per line + 3
        std::vector<char> buf(2048, 'x');
        ParmStruct ps{};
        ps.ptr[0] = buf.data();
        ps.ul[1] = 0;
        ps.ul[2] = n - 1;
        const int rc = TsrDisplay1(&ps);
        EXPECT_EQ(rc, n == 1 ? 0 : RT_2ManyRecs);
        for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], 'x') << i;
        const auto got = Entries(buf.data());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].count, 1u);
        EXPECT_EQ(got[0].text.substr(0, 2), "A.");
    }
}

TEST(DisplayWindow, AdapterTakesWindowsInEitherOrder) {
    HandIndex idx(16, 4);
    const auto keys = NumberedKeys(50);
    idx.Install({{"TI", keys}});
    OpenWholePrefix(idx.dt(), 0);
    std::vector<char> a(4096, 'x'), b(4096, 'y');
    ParmStruct pa{}, pb{};
    pa.ptr[0] = a.data();
    pa.ul[1] = 7;
    pa.ul[2] = 21;
    pb.ptr[0] = b.data();
    pb.ul[1] = 21;
    pb.ul[2] = 7;
    ASSERT_EQ(TsrDisplay1(&pa), 0);
    ASSERT_EQ(TsrDisplay1(&pb), 0);
    EXPECT_EQ(pa.us[0], 0);
    EXPECT_EQ(Entries(a.data()), Expected(keys, 7, 21));
    size_t used = 0;
    for (int i = 7; i <= 21; ++i) used += keys[i].key.size() + 5;
    EXPECT_EQ(std::memcmp(a.data(), b.data(), used + 6), 0);
    for (size_t i = used; i < used + 6; ++i) EXPECT_EQ(a[i], 0);

    // A failed window still ends in six zero bytes at the place reached.
    pa.ul[1] = 0;
    pa.ul[2] = 50;
    EXPECT_EQ(TsrDisplay1(&pa), RT_RangeErr);
    EXPECT_EQ(pa.us[0], RT_RangeErr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], 0);
}

TEST(DisplayWindow, AbsoluteListing) {
    HandIndex idx(16, 4);
    const auto ti = NumberedKeys(30);
    const std::vector<HandKey> ort = {{"BERLIN", 4}, {"BONN", 2}, {"KOELN", 9}};
    idx.Install({{"TI", ti}, {"AU", {{"  PAD  ", 5}, {"   ", 6}}}, {"ORT", ort, 1}});
    char buf[4096];

    ASSERT_EQ(TSRGetAbsIndex("TI", 2, 4, buf), 0);
    EXPECT_EQ(Entries(buf), Expected(ti, 2, 4));
    size_t used = 0;
    for (int i = 2; i <= 4; ++i) used += ti[i].key.size() + 5;
    for (size_t i = used; i < used + 6; ++i) EXPECT_EQ(buf[i], 0);

    ASSERT_EQ(TSRGetAbsIndex("ti", 4, 2, buf), 0);  // case and order do not matter
    EXPECT_EQ(Entries(buf), Expected(ti, 2, 4));
    ASSERT_EQ(TSRGetAbsIndex(nullptr, 0, 0, buf), 0);  // the standard prefix
    EXPECT_EQ(Entries(buf), Expected(ti, 0, 0));
    // Blanks go at both ends; a key of blanks only keeps them, so that it
    // does not end the list.
    ASSERT_EQ(TSRGetAbsIndex("AU", 0, 1, buf), 0);
    EXPECT_EQ(Entries(buf), (std::vector<Entry>{{"PAD", 5}, {"   ", 6}}));
    // A prefix of a browse file is listed like the others.
    ASSERT_EQ(TSRGetAbsIndex("ORT", 0, 2, buf), 0);
    EXPECT_EQ(Entries(buf), (std::vector<Entry>{{"BERLIN", 4}, {"BONN", 2}, {"KOELN", 9}}));

    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(TSRGetAbsIndex("TI", 0, 30, buf), RT_RangeErr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(buf[i], 0);
    EXPECT_EQ(buf[6], 'x');
    EXPECT_EQ(TSRGetAbsIndex("T", 0, 0, buf), P_NoLegalPfx);
    EXPECT_EQ(TSRGetAbsIndex("TIX", 0, 0, buf), P_NoLegalPfx);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(buf[i], 0);

    // The current prefix and line of the client data come back unchanged.
    idx.dt()->search.prefix = 1;
    idx.dt()->search.curCount = 77;
    idx.dt()->search.curPos = 88;
    ASSERT_EQ(TSRGetAbsIndex("ORT", 0, 2, buf), 0);
    EXPECT_EQ(idx.dt()->search.prefix, 1);
    EXPECT_EQ(idx.dt()->search.curCount, 77u);
    EXPECT_EQ(idx.dt()->search.curPos, 88u);
}

TEST(DisplayWindow, BrowsePrefixWindows) {
    HandIndex idx(16, 4);
    const auto ort = NumberedKeys(25);
    idx.Install({{"TI", NumberedKeys(3)}, {"ORT", ort, 1}});
    OpenWholePrefix(idx.dt(), 1);
    char buf[4096];
    ASSERT_EQ(Window(idx.dt(), 3, 17, buf), 0);
    EXPECT_EQ(Entries(buf), Expected(ort, 3, 17));
}

}  // namespace
}  // namespace rt
