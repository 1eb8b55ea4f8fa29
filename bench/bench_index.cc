// bench_index.cc - speed of the key search, the loading of access lists and
// the bit set operations on a database of 1,000,000 documents made by the
// builder. Prints times; fails nothing.
//
// Targets: a key carried by 500,000 documents loads in at most 1 ms when it
// is stored as a bit set and in at most 10 ms as 3-byte entries; AND, OR and
// complement of two full-size sets take at most 0.05 ms each; a
// right-truncated range over 10,000 index lines (search and load) takes at
// most 20 ms. The database is built twice (lists of 32 or more documents
// as bit sets, or never), which takes a while before the figures appear.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "build.h"
#include "service/session.h"
#include "storage/access.h"
#include "storage/bitset.h"
#include "storage/client.h"
#include "storage/gdata.h"
#include "storage/idxline.h"
#include "storage/search.h"
#include "storage/tmpstore.h"

namespace {

constexpr uint32_t kDocs = 1000000;

// Records: every even document carries HALF; the first 30,000 carry one of
// 10,000 keys R00000..R09999; every document carries one of 50,000 words so
// that the index has several levels.
std::string MakeRecords() {
    std::mt19937 rng(7);
    std::string out;
    out.reserve(size_t(kDocs) * 30);
    char b[32];
    for (uint32_t d = 0; d < kDocs; ++d) {
        std::snprintf(b, sizeof b, "W%05u", unsigned(rng() % 50000));
        out += "KW: ";
        out += b;
        if (d % 2 == 0) out += ",HALF";
        if (d < 30000) {
            std::snprintf(b, sizeof b, ",R%05u", unsigned(d / 3));
            out += b;
        }
        out += "\n\n";
    }
    return out;
}

struct BenchDb {
    std::string dir;
    bool ok = false;
};

BenchDb Build(const std::string &records, uint32_t threshold) {
    BenchDb db;
    db.dir = (std::filesystem::temp_directory_path() /
              ("rt_bench_index_" + std::to_string(getpid()) + "_" + std::to_string(threshold)))
                 .string();
    std::filesystem::create_directories(db.dir);
    rt::build::BuildDesc d;
    d.name = "bidx";
    d.outputDir = db.dir;
    rt::build::FieldSpec f;
    f.source = f.name = "KW";
    f.label = "KW: ";
    d.fields.push_back(f);
    rt::build::PrefixSpec p;
    p.name = "KW";
    p.label = "Keywords";
    p.sources = {"KW"};
    p.cut = rt::build::KeyCut::Items;
    d.prefixes.push_back(p);
    d.lineLen = 24;
    d.blockLines = 32;
    d.bitSetThreshold = threshold;
    d.inlineRecords = records;
    std::string err;
    db.ok = rt::build::BuildDatabase(d, nullptr, &err);
    if (!db.ok) std::fprintf(stderr, "build failed: %s\n", err.c_str());
    return db;
}

// Both databases, built once for the whole run.
struct Dbs {
    BenchDb bitSets, entries;
    Dbs() {
        std::string records = MakeRecords();
        bitSets = Build(records, 32);
        entries = Build(records, 0);
    }
    ~Dbs() {
        std::filesystem::remove_all(bitSets.dir);
        std::filesystem::remove_all(entries.dir);
    }
};

Dbs &GetDbs() {
    static Dbs dbs;
    return dbs;
}

// Opens a database for one benchmark and closes it afterwards.
class Open {
public:
    explicit Open(const BenchDb &db) {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(db.dir);
        uint16_t cs;
        ok_ = db.ok && rt::InitRetrieval("bidx", &cs) == 0;
        if (ok_) ok_ = rt::InitBuf(rt::lpDt, rt::lpGData->bitSetBytes, &set_) == 0;
    }
    ~Open() {
        rt::TerminateRetrieval();
        std::filesystem::current_path(old_);
    }
    bool ok() const { return ok_; }
    int32_t set() const { return set_; }

private:
    std::filesystem::path old_;
    bool ok_ = false;
    int32_t set_ = -1;
};

int SearchKey(const char *k1, const char *k2, int mode = rt::kSearchHits) {
    rt::SearchState &st = rt::lpDt->search;
    std::snprintf(st.key1, sizeof st.key1, "%s", k1);
    std::snprintf(st.key2, sizeof st.key2, "%s", k2 ? k2 : "");
    st.rangeFlag = k2 ? 1 : 0;
    return rt::Search(rt::lpDt, 0, mode);
}

void LoadKey(benchmark::State &state, const BenchDb &db, const char *k1, const char *k2) {
    Open open(db);
    if (!open.ok()) {
        state.SkipWithError("database not open");
        return;
    }
    uint32_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        if (SearchKey(k1, k2) != 0 || rt::LoadCntAcc(rt::lpDt, open.set(), &hits, 0, 1) != 0) {
            state.SkipWithError("search failed");
            return;
        }
    }
    state.counters["hits"] = double(hits);
    state.counters["lines"] = double(rt::lpDt->search.lineCount);
}

void BM_LoadHalfAsBitSet(benchmark::State &state) {
    LoadKey(state, GetDbs().bitSets, "HALF", nullptr);
}
BENCHMARK(BM_LoadHalfAsBitSet)->Unit(benchmark::kMillisecond);

void BM_LoadHalfAsEntries(benchmark::State &state) {
    LoadKey(state, GetDbs().entries, "HALF", nullptr);
}
BENCHMARK(BM_LoadHalfAsEntries)->Unit(benchmark::kMillisecond);

void BM_RightTruncatedRange10000(benchmark::State &state) {
    static const std::string hi = std::string("R") + char(0xFF);
    LoadKey(state, GetDbs().bitSets, "R", hi.c_str());
}
BENCHMARK(BM_RightTruncatedRange10000)->Unit(benchmark::kMillisecond);

void BM_SearchExactKey(benchmark::State &state) {
    Open open(GetDbs().bitSets);
    if (!open.ok()) {
        state.SkipWithError("database not open");
        return;
    }
    std::mt19937 rng(3);
    char key[16];
    for (auto _ : state) {
        std::snprintf(key, sizeof key, "W%05u", unsigned(rng() % 50000));
        if (SearchKey(key, nullptr) != 0) state.SkipWithError("search failed");
    }
    state.counters["levels"] = rt::lpGData->prefixes[0].rec.levels;
}
BENCHMARK(BM_SearchExactKey)->Unit(benchmark::kMicrosecond);

// Two full-size sets of the 1,000,000-document database.
struct Sets {
    uint32_t bytes = rt::BitSetBytes(kDocs);
    std::vector<uint8_t> a, b;
    Sets() : a(bytes), b(bytes) {
        std::mt19937 rng(5);
        for (uint32_t i = 0; i + 2 <= bytes; ++i) a[i] = uint8_t(rng()), b[i] = uint8_t(rng());
    }
};

void BM_CombineAND(benchmark::State &state) {
    Sets s;
    for (auto _ : state) {
        rt::CombineAND(s.a.data(), s.b.data(), s.bytes);
        benchmark::DoNotOptimize(s.a.data());
    }
}
BENCHMARK(BM_CombineAND)->Unit(benchmark::kMicrosecond);

void BM_CombineOR(benchmark::State &state) {
    Sets s;
    for (auto _ : state) {
        rt::CombineOR(s.a.data(), s.b.data(), s.bytes);
        benchmark::DoNotOptimize(s.a.data());
    }
}
BENCHMARK(BM_CombineOR)->Unit(benchmark::kMicrosecond);

void BM_Negate(benchmark::State &state) {
    Sets s;
    uint16_t mask = rt::MemoryWordMask(kDocs);
    for (auto _ : state) {
        rt::Negate(s.a.data(), s.bytes, mask);
        benchmark::DoNotOptimize(s.a.data());
    }
}
BENCHMARK(BM_Negate)->Unit(benchmark::kMicrosecond);

void BM_CountBuffer(benchmark::State &state) {
    Sets s;
    uint32_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(n = rt::CountBuffer(s.a.data(), s.bytes));
}
BENCHMARK(BM_CountBuffer)->Unit(benchmark::kMicrosecond);

void BM_LocatePosCMiddle(benchmark::State &state) {
    Sets s;
    int32_t idx;
    uint16_t mask;
    uint32_t k = rt::CountBuffer(s.a.data(), s.bytes) / 2;
    for (auto _ : state) {
        rt::LocatePosC(s.a.data(), s.bytes, k, &idx, &mask);
        benchmark::DoNotOptimize(idx);
    }
}
BENCHMARK(BM_LocatePosCMiddle)->Unit(benchmark::kMicrosecond);

// A half-full set parked in the temporary store and read back.
void BM_PageOutAndIn(benchmark::State &state) {
    Open open(GetDbs().bitSets);
    if (!open.ok()) {
        state.SkipWithError("database not open");
        return;
    }
    uint32_t hits = 0;
    SearchKey("HALF", nullptr);
    rt::LoadCntAcc(rt::lpDt, open.set(), &hits, 0, 1);
    for (auto _ : state) {
        int32_t block, back;
        if (rt::PageOutTmpAcc(rt::lpDt, open.set(), &block) != 0 ||
            rt::PageInTmpAcc(rt::lpDt, block, &back) != 0) {
            state.SkipWithError("store failed");
            return;
        }
        rt::ReleaseBlock(rt::lpDt, block);
        rt::ReleaseBuf(rt::lpDt, back);
    }
}
BENCHMARK(BM_PageOutAndIn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
