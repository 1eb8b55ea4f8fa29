// document_bench.cc - speed of showing documents and of LZW decoding.
//
//  - ShowTenNearTheEnd: on a database of 1,000,000 documents, after a search
//    that found every other document (500,000 hits), CmdShow of the ten
//    documents at positions 499,990..499,999: the step's hit set read from
//    the result store, positions to document numbers with the position
//    cache and the reference prefetch, each document read, decoded and
//    formatted. Target: at most 2 ms for the ten.
//  - DecodeLzw: decoding LZW-compressed documents with a database dictionary.
//    Target: 200 MB/s or better of decoded text.
// The database is built once into the bench data folder and reused.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "build.h"
#include "document/address.h"
#include "document/show.h"
#include "retrieval/retrieval.h"
#include "storage/client.h"
#include "storage/gdata.h"
#include "storage/lzw.h"

namespace {

using namespace rt;

constexpr uint32_t kDocs = 1000000;

std::string Word(std::mt19937 &rng) {
    static const char *kWords[] = {"rose",  "garden", "tulip", "rain",   "summer", "light",  "stone", "river",
                                   "field", "winter", "night", "bridge", "forest", "letter", "glass", "harbour"};
    return kWords[rng() % 16];
}

// Builds (once) and opens the benchmark database; false on failure.
bool OpenBigDb() {
    static bool opened = false;
    if (opened) return true;
    const std::string dir = std::string(RT_BENCH_DATA_DIR) + "/docbench2";
    if (!std::filesystem::exists(dir + "/docbench2.ini")) {
        std::filesystem::create_directories(dir);
        build::BuildDesc d;
        d.name = "docbench2";
        d.outputDir = dir;
        d.recordVersion = 2;
        d.lzw = true;
        std::mt19937 rng(1);
        std::string records;
        records.reserve(size_t(kDocs) * 80);
        for (uint32_t i = 0; i < kDocs; ++i) {
            records += "TI: " + Word(rng) + " " + Word(rng) + " " + std::to_string(i) + "\nAU: " + Word(rng) +
                       "\nTX: " + Word(rng) + " " + Word(rng) + " " + Word(rng) + " " + Word(rng) + "\nKW: " +
                       (i % 2 ? "ODD" : "EVEN") + "\n\n";
        }
        d.inlineRecords = std::move(records);
        for (const char *f : {"TI", "AU", "TX", "KW"}) {
            build::FieldSpec fs;
            fs.source = fs.name = f;
            fs.label = std::string(f) + ": ";
            fs.margin = 4;
            fs.lineWidth = 60;
            d.fields.push_back(fs);
        }
        build::PrefixSpec p;
        p.name = "KW";
        p.label = "Keyword";
        p.sources = {"KW"};
        d.prefixes = {p};
        build::BuildReport report;
        std::string error;
        if (!build::BuildDatabase(d, &report, &error)) {
            std::fprintf(stderr, "build failed: %s\n", error.c_str());
            return false;
        }
    }
    std::filesystem::current_path(dir);
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>("docbench2");
    if (RTFunction(RT_SERVICE_RETRIEVAL, CmdInit, &b) != 0) {
        std::fprintf(stderr, "CmdInit failed: %u\n", b.us[0]);
        return false;
    }
    opened = true;
    return true;
}

void ShowTenNearTheEnd(benchmark::State &state) {
    if (!OpenBigDb()) {
        state.SkipWithError("no database");
        return;
    }
    ParmStruct f{};
    f.ptr[0] = const_cast<char *>("KW=EVEN");
    if (RTFunction(RT_SERVICE_RETRIEVAL, CmdFind, &f) != 0 || f.ul[1] != kDocs / 2) {
        state.SkipWithError("search failed");
        return;
    }
    const uint32_t step = f.ul[0];
    std::vector<char> out(1 << 16);
    size_t bytes = 0;
    for (auto _ : state) {
        // As right after the search: no hit set loaded, no caches.
        ResetDocAddressing(true);
        for (uint32_t k = 499990; k < 500000; ++k) {
            ParmStruct b{};
            b.ptr[0] = out.data();
            b.ul[0] = step;
            b.ul[1] = k;
            if (RTFunction(RT_SERVICE_RETRIEVAL, CmdShow, &b) != 0 || b.ul[2] != 2 * k) {
                state.SkipWithError("show failed");
                return;
            }
            bytes += std::strlen(out.data());
        }
    }
    state.counters["docs"] = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(ShowTenNearTheEnd)->Unit(benchmark::kMicrosecond);

// Positions to document numbers alone, cold cache, near the end of the list.
void PositionNearTheEnd(benchmark::State &state) {
    std::vector<uint8_t> set(((kDocs >> 4) + 1) * 2);
    for (uint32_t d = 0; d < kDocs; d += 2) set[d >> 3] |= uint8_t(0x80 >> (d & 7));
    for (auto _ : state) {
        uint32_t cp = kNoDoc, cd = kNoDoc;
        benchmark::DoNotOptimize(GetAbsolutDocNr(set.data(), uint32_t(set.size()), 499990, &cp, &cd));
    }
}
BENCHMARK(PositionNearTheEnd)->Unit(benchmark::kMicrosecond);

void DecodeLzw(benchmark::State &state) {
    // A dictionary trained on text like the documents', frozen as a
    // database's is, then documents of about 4 KB coded with it.
    std::mt19937 rng(5);
    std::string training;
    while (training.size() < (1 << 20)) training += Word(rng) + (rng() % 7 ? " " : ".\r");
    std::vector<LzwEntry> tab(kLzwEntries);
    ResetLZWTab(tab.data());
    std::vector<uint8_t> code(MaxLZWCodeLen(training.size()));
    size_t codeLen = 0;
    CompressLZW(reinterpret_cast<const uint8_t *>(training.data()), code.data(), training.size(), &codeLen);
    FreezeLZWTab();
    std::string doc;
    while (doc.size() < 4096) doc += Word(rng) + " ";
    std::vector<uint8_t> packed(MaxLZWCodeLen(doc.size()));
    size_t packedLen = 0;
    CompressLZW(reinterpret_cast<const uint8_t *>(doc.data()), packed.data(), doc.size(), &packedLen);
    std::vector<uint8_t> out(doc.size() + 2048);
    for (auto _ : state) {
        size_t len = doc.size(), consumed = 0;
        SetLZWTab(tab.data());
        if (DeCompressLZW(packed.data(), packedLen, out.data(), out.size(), &consumed, &len) != 1 ||
            len != doc.size()) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    state.counters["ratio"] = double(packedLen) / double(doc.size());
}
BENCHMARK(DecodeLzw);

}  // namespace

BENCHMARK_MAIN();
