// bench_build.cc - speed of the database builder: records of about 300
// bytes with three prefixes (whole values, words, items), at growing sizes
// so that the growth with the input can be seen. Prints time, records per
// second and the peak memory of the process; fails nothing.
//
// The largest size is the target case: 1,000,000 records, to be built in at
// most 60 seconds with at most 4 GB of memory. Run only it with
//   bench_build --benchmark_filter=/1000000
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "build.h"

namespace {

// Deterministic records of about 300 bytes: a title of words, authors as a
// list, a year, and a text of words from a vocabulary of 50,000 words.
std::string MakeRecords(size_t n) {
    std::mt19937 rng(42);
    std::vector<std::string> vocab;
    for (int i = 0; i < 50000; ++i) {
        std::string w;
        int len = 3 + int(rng() % 8);
        for (int k = 0; k < len; ++k) w.push_back(char('a' + rng() % 26));
        vocab.push_back(w);
    }
    auto word = [&]() -> const std::string & {
        // Skewed choice: small indexes are frequent, as in real text.
        uint32_t r = rng() % 50000;
        return vocab[(uint64_t(r) * r) / 50000];
    };
    std::string out;
    out.reserve(n * 320);
    for (size_t i = 0; i < n; ++i) {
        out += "TI: ";
        for (int k = 0; k < 6; ++k) (out += word()) += ' ';
        out += "\nAU: ";
        out += vocab[rng() % 20000] + ", " + vocab[rng() % 20000];
        out += "\nYR: " + std::to_string(1900 + rng() % 125);
        out += "\nAB: ";
        size_t start = out.size();
        while (out.size() - start < 200) (out += word()) += ' ';
        out += "\n\n";
    }
    return out;
}

rt::build::BuildDesc MakeDesc(const std::string &dir) {
    using namespace rt::build;
    BuildDesc d;
    d.name = "bench";
    d.outputDir = dir;
    for (const char *f : {"TI", "AU", "YR", "AB"}) {
        FieldSpec s;
        s.source = s.name = f;
        s.label = std::string(f) + ": ";
        d.fields.push_back(s);
    }
    PrefixSpec ti;
    ti.name = "TI";
    ti.label = "Title and abstract words";
    ti.sources = {"TI", "AB"};
    ti.cut = KeyCut::Words;
    PrefixSpec au;
    au.name = "AU";
    au.label = "Authors";
    au.sources = {"AU"};
    au.cut = KeyCut::Items;
    PrefixSpec yr;
    yr.name = "YR";
    yr.label = "Year";
    yr.sources = {"YR"};
    d.prefixes = {ti, au, yr};
    d.lzw = true;
    d.summaries = true;
    return d;
}

long PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

void BM_Build(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    const std::string records = MakeRecords(n);
    const std::string dir = (std::filesystem::temp_directory_path() / ("rt_bench_build_" + std::to_string(n))).string();
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        rt::build::BuildDesc d = MakeDesc(dir);
        d.inlineRecords = records;
        std::string err;
        if (!rt::build::BuildDatabase(d, nullptr, &err)) state.SkipWithError(err.c_str());
    }
    std::filesystem::remove_all(dir);
    state.counters["records/s"] = benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["input_MB"] = double(records.size()) / (1 << 20);
    state.counters["peak_RSS_MB"] = double(PeakRssMb());
}

BENCHMARK(BM_Build)->Arg(10000)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
