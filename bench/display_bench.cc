// display_bench.cc - speed of the index display on a prefix of 1,000,000
// keys: positioning at a key (CmdDisplay0, with and without the step back)
// and windows of 500 lines (CmdDisplay1), with the number of index file
// reads each window costs.
//
// The database is built once by the builder into the build folder and kept
// there for later runs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build.h"
#include "query/display.h"
#include "query/display_lines.h"
#include "retrieval/retrieval.h"

namespace {

constexpr uint32_t kKeys = 1000000;

// Key i of the prefix: even numbers only, so that odd ones fall between.
std::string Key(uint32_t i) {
    char k[16];
    std::snprintf(k, sizeof k, "N%08u", i * 2);
    return k;
}

bool MakeDatabase(const std::string &dir) {
    const std::string marker = dir + "/done";
    struct stat st;
    if (stat(marker.c_str(), &st) == 0) return true;
    mkdir(dir.c_str(), 0755);
    rt::build::BuildDesc d;
    d.name = "dispb";
    d.outputDir = dir;
    d.lineLen = 32;
    d.blockLines = 64;
    rt::build::FieldSpec f;
    f.source = f.name = "ID";
    f.label = "Nummer";
    d.fields = {f};
    rt::build::PrefixSpec id;
    id.name = "ID";
    id.label = "NUMMER";
    id.sources = {"ID"};
    d.prefixes = {id};
    std::string &r = d.inlineRecords;
    r.reserve(size_t(kKeys) * 16);
    for (uint32_t i = 0; i < kKeys; ++i) r += "ID: " + Key(i) + "\n\n";
    rt::build::BuildReport report;
    std::string error;
    if (!rt::build::BuildDatabase(d, &report, &error)) {
        std::fprintf(stderr, "build failed: %s\n", error.c_str());
        return false;
    }
    FILE *m = std::fopen(marker.c_str(), "w");
    if (m) std::fclose(m);
    return true;
}

// Opens the database once for all benchmarks of the program.
bool OpenOnce() {
    static int state = 0;  // 0 not tried, 1 open, 2 failed
    if (state) return state == 1;
    state = 2;
    const std::string dir = std::string(RT_BENCH_DATA_DIR) + "/display";
    mkdir(RT_BENCH_DATA_DIR, 0755);
    if (!MakeDatabase(dir) || chdir(dir.c_str()) != 0) return false;
    ParmStruct ps{};
    char name[] = "dispb";
    ps.ptr[0] = name;
    ps.us[0] = 1;
    if (RTFunction(3, CmdInit, &ps) != 0 || ps.us[0] != 0) return false;
    state = 1;
    return true;
}

uint32_t Next(uint32_t *x) {
    *x = *x * 1103515245u + 12345u;
    return (*x >> 8) % kKeys;
}

void BM_Display0(benchmark::State &state) {
    if (!OpenOnce()) {
        state.SkipWithError("no database");
        return;
    }
    const bool between = state.range(0) != 0;
    const bool stepBack = state.range(1) != 0;
    uint32_t x = 99;
    std::vector<std::string> texts;
    for (int i = 0; i < 4096; ++i) {
        std::string k = Key(Next(&x));
        if (between) k.back() = static_cast<char>(k.back() + 1);  // an odd number: not in the index
        texts.push_back("ID=" + k);
    }
    size_t i = 0;
    for (auto _ : state) {
        ParmStruct ps{};
        ps.ptr[0] = texts[i++ % texts.size()].data();
        ps.ul[2] = stepBack ? rt::kDisplayStepBack : 0;
        if (RTFunction(3, CmdDisplay0, &ps) != 0) {
            state.SkipWithError("CmdDisplay0 failed");
            return;
        }
        benchmark::DoNotOptimize(ps.ul[1]);
    }
}
BENCHMARK(BM_Display0)
    ->ArgNames({"between", "stepback"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_Display1Window500(benchmark::State &state) {
    if (!OpenOnce()) {
        state.SkipWithError("no database");
        return;
    }
    ParmStruct open{};
    char all[] = "ID=";
    open.ptr[0] = all;
    if (RTFunction(3, CmdDisplay0, &open) != 0) {
        state.SkipWithError("CmdDisplay0 failed");
        return;
    }
    std::vector<char> buf(rt::kDisplayBufLimit);
    uint32_t x = 7;
    const uint64_t readsBefore = rt::gDisplayReads.reads;
    for (auto _ : state) {
        const uint32_t first = Next(&x) % (kKeys - 500);
        ParmStruct ps{};
        ps.ptr[0] = buf.data();
        ps.ul[1] = first;
        ps.ul[2] = first + 499;
        if (RTFunction(3, CmdDisplay1, &ps) != 0) {
            state.SkipWithError("CmdDisplay1 failed");
            return;
        }
        benchmark::DoNotOptimize(buf[0]);
    }
    state.counters["reads/window"] =
        benchmark::Counter(double(rt::gDisplayReads.reads - readsBefore) / double(state.iterations()));
    state.counters["lines/s"] =
        benchmark::Counter(500.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Display1Window500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
