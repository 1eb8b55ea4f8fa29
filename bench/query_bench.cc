// query_bench.cc - speed of searches on a database of 1,000,000 documents:
// two common terms joined by AND or OR, a query of 20 terms, and the
// containment and wildcard scans over an index of 1,000,000 keys, each from
// the query text to the stored search step.
//
// The database is built once by the builder into the build folder and kept
// there for later runs.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "build.h"
#include "retrieval/retrieval.h"

namespace {

// Each document's TI line draws from these 20 words by index: indexes 0 and 1 (ROSE, TULPE) are
// taken with a chance of 50 in 100, the other 18 with 8 in 100.
constexpr uint32_t kDocs = 1000000;
const char *const kWords[] = {"ROSE", "TULPE", "NELKE", "LILIE", "FLIEDER", "MOHN", "ASTER", "DAHLIE",
                              "IRIS", "KROKUS", "LUPINE", "MALVE", "PHLOX", "SALBEI", "VEILCHEN",
                              "ZINNIE", "ENZIAN", "KRESSE", "LAVENDEL", "MINZE"};

// Builds only when the folder lacks the "done" marker, which is written after a successful build,
// so a failed or interrupted build is redone on the next run.
bool MakeDatabase(const std::string &dir) {
    std::string marker = dir + "/done";
    struct stat st;
    if (stat(marker.c_str(), &st) == 0) return true;
    mkdir(dir.c_str(), 0755);
    rt::build::BuildDesc d;
    d.name = "bench";
    d.outputDir = dir;
    d.summaries = true;
    d.lineLen = 32;
    d.blockLines = 64;
    for (auto [src, label] : {std::pair<const char *, const char *>{"TI", "Titel"}, std::pair<const char *, const char *>{"ID", "Nummer"}}) {
        rt::build::FieldSpec f;
        f.source = f.name = src;
        f.label = label;
        d.fields.push_back(f);
    }
    rt::build::PrefixSpec ti;
    ti.name = "TI";
    ti.label = "TITEL";
    ti.sources = {"TI"};
    ti.cut = rt::build::KeyCut::Words;
    rt::build::PrefixSpec id;
    id.name = "ID";
    id.label = "NUMMER";
    id.sources = {"ID"};
    d.prefixes = {ti, id};
    std::string &r = d.inlineRecords;
    r.reserve(size_t(kDocs) * 48);
    // Fixed seed: every build produces the same records, so results compare across runs.
    uint32_t x = 12345;
    char line[64];
    for (uint32_t i = 0; i < kDocs; ++i) {
        r += "TI:";
        // ROSE and TULPE in about half of the documents, the others rarer.
        for (int w = 0; w < 20; ++w) {
            x = x * 1103515245u + 12345u;
            uint32_t v = (x >> 8) % 100;
            // Example: for w = 0, ROSE is added when v is 0..49; for w = 5, MOHN is added only
            // when v is 0..7.
            if (v < (w < 2 ? 50u : 8u)) {
                r += ' ';
                r += kWords[w];
            }
        }
        // IDs are K plus seven digits, e.g. i = 7 gives "K0000007ROSE". Only documents with i %
        // 1000 == 7 carry the ROSE suffix, which gives the containment and wildcard scans a sparse
        // target among 1,000,000 keys.
        std::snprintf(line, sizeof line, "\nID: K%07u%s\n\n", i, i % 1000 == 7 ? "ROSE" : "");
        r += line;
    }
    rt::build::BuildReport report;
    std::string error;
    if (!rt::build::BuildDatabase(d, &report, &error, nullptr)) {
        std::fprintf(stderr, "build failed: %s\n", error.c_str());
        return false;
    }
    // If the marker cannot be created, the database is rebuilt next time.
    std::FILE *f = std::fopen(marker.c_str(), "w");
    if (f) std::fclose(f);
    return true;
}

// The static flag keeps CmdInit to one call per process, shared by all benchmarks. A failure is
// not remembered, so each benchmark retries it.
bool OpenDatabase() {
    static bool open = false;
    if (open) return true;
    std::string dir = RT_BENCH_DATA_DIR;
    mkdir(dir.c_str(), 0755);
    dir += "/query";
    // CmdInit is given only the database name, so the working folder must be the database folder
    // first.
    if (!MakeDatabase(dir) || chdir(dir.c_str()) != 0) return false;
    ParmStruct ps{};
    ps.ptr[0] = const_cast<char *>("bench");
    ps.us[0] = 1;
    if (RTFunction(3, CmdInit, &ps) != 0) {
        std::fprintf(stderr, "CmdInit failed: %u\n", ps.us[0]);
        return false;
    }
    open = true;
    return true;
}

void RunQuery(benchmark::State &state, const std::string &query) {
    if (!OpenDatabase()) {
        state.SkipWithError("no database");
        return;
    }
    uint32_t hits = 0;
    for (auto _ : state) {
        // The query is copied on every iteration because ptr[0] takes a writable buffer.
        std::string q = query;
        ParmStruct ps{};
        ps.ptr[0] = q.data();
        RTFunction(3, CmdFind, &ps);
        // Failure is read from ps.us[0], not from the return value.
        if (ps.us[0] != 0) {
            state.SkipWithError("search failed");
            return;
        }
        hits = ps.ul[1];
        // Keep the find list from filling up.
        ParmStruct del{};
        // This runs inside the timed loop, so its cost is part of every measurement.
        RTFunction(3, CmdDeleteAll, &del);
    }
    // Reports the hit count of the last iteration.
    state.counters["hits"] = hits;
}

void BM_TwoTermsAnd(benchmark::State &s) { RunQuery(s, "ROSE UND TULPE"); }
void BM_TwoTermsOr(benchmark::State &s) { RunQuery(s, "ROSE ODER TULPE"); }
void BM_TwentyTerms(benchmark::State &s) {
    std::string q;
    // w = 0 has no joiner. Multiples of 3 get UND, the rest ODER: "ROSE ODER TULPE ODER NELKE UND
    // LILIE ...".
    for (int w = 0; w < 20; ++w) q += std::string(w ? (w % 3 ? " ODER " : " UND ") : "") + kWords[w];
    RunQuery(s, q);
}
void BM_Containment(benchmark::State &s) { RunQuery(s, "ID=*ROSE*"); }
void BM_Wildcard(benchmark::State &s) { RunQuery(s, "ID=?00?0007ROSE"); }

BENCHMARK(BM_TwoTermsAnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoTermsOr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentyTerms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Containment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wildcard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
