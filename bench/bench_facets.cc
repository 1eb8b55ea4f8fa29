// bench_facets.cc - facet counts (RTFacetCounts) in process on the
// 1,000,000-record corpus of the engine comparison: the counts of the year
// index (about a hundred keys) and of the author index over a result of
// about 100,000 hits (the title-and-abstract word whose hits lie nearest to
// 100,000), over a rare word's result and over every document. Prints the
// median and the fastest of the rounds; fails nothing.
//
//   bench_facets [DATABASE-FOLDER [DATABASE-NAME [ROUNDS]]]
//   (default: /work/peers-data/synthetic1000000/db, syn, 30)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "retrieval/facets.h"
#include "retrieval/retrieval.h"

namespace {

uint16_t Call(uint16_t op, ParmStruct *ps) { return RTFunction(3, op, ps) != 0 ? (ps->us[0] ? ps->us[0] : 1) : 0; }

// The step of `word` searched in `prefix`: {step, hits}; {0, 0} on failure.
std::pair<uint32_t, uint32_t> Search(const std::string &word, const char *prefix) {
    std::string q = word, p = prefix;
    ParmStruct ps{};
    ps.ptr[0] = q.data();
    ps.ptr[1] = p.data();
    if (Call(CmdFindPfx, &ps) != 0) return {0, 0};
    return {ps.ul[0], ps.ul[1]};
}

// Every key of `prefix` with its document count, by the absolute listing.
std::vector<std::pair<std::string, uint32_t>> Keys(const char *prefix) {
    std::vector<std::pair<std::string, uint32_t>> keys;
    std::string expr = std::string(prefix) + "=*";
    ParmStruct ps{};
    ps.ptr[0] = expr.data();
    if (Call(CmdDisplay0, &ps) != 0) return keys;
    const uint32_t total = ps.ul[4];
    std::vector<char> buf(600 * 262 + 16);
    for (uint32_t first = 0; first < total; first += 500) {
        std::string p = prefix;
        ps = ParmStruct{};
        ps.ptr[0] = buf.data();
        ps.ptr[1] = p.data();
        ps.ul[1] = first;
        ps.ul[2] = std::min(total, first + 500) - 1;
        if (Call(CmdDispAbsEntries, &ps) != 0) break;
        for (size_t at = 0; buf[at] != 0;) {
            std::string text(buf.data() + at);
            at += text.size() + 1;
            uint32_t n;
            std::memcpy(&n, buf.data() + at, 4);
            at += 4;
            keys.emplace_back(text, n);
        }
    }
    return keys;
}

void Time(const char *what, uint32_t step, uint32_t hits, const char *prefix, int rounds) {
    std::vector<RTFacetCount> out(100000);
    std::vector<double> ms;
    uint32_t found = 0;
    int rc = 0;
    for (int r = 0; r <= rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        rc = RTFacetCounts(step, prefix, 1000000, out.data(), uint32_t(out.size()), &found);
        auto t1 = std::chrono::steady_clock::now();
        if (r > 0) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());  // round 0 warms
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-34s %-3s %8u hits %6u keys with hits  median %7.2f ms  fastest %7.2f ms%s\n", what, prefix,
                hits, found, ms[ms.size() / 2], ms[0], rc != 0 ? "  (FAILED)" : "");
}

}  // namespace

int main(int argc, char **argv) {
    const std::string folder = argc > 1 ? argv[1] : "/work/peers-data/synthetic1000000/db";
    std::string name = argc > 2 ? argv[2] : "syn";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    if (chdir(folder.c_str()) != 0) {
        std::printf("no corpus in %s: no facet benchmark\n", folder.c_str());
        return 0;
    }
    ParmStruct ps{};
    ps.ptr[0] = name.data();
    ps.us[0] = 1;
    if (Call(CmdInit, &ps) != 0) {
        std::printf("the database %s in %s could not be opened (%u): no facet benchmark\n", name.c_str(),
                    folder.c_str(), ps.us[0]);
        return 0;
    }
    // The word of the title-and-abstract index whose hits lie nearest to
    // 100,000, and a rare one.
    const auto words = Keys("AB");
    std::string wide, rare;
    uint32_t best = UINT32_MAX, fewest = UINT32_MAX;
    for (const auto &[text, n] : words) {
        const uint32_t off = n > 100000 ? n - 100000 : 100000 - n;
        if (off < best) best = off, wide = text;
        if (n >= 20 && n < fewest) fewest = n, rare = text;
    }
    std::printf("== facet counts on %s (%zu words in AB, %zu keys in YR, %zu in AU)\n", folder.c_str(),
                words.size(), Keys("YR").size(), Keys("AU").size());
    const auto [wideStep, wideHits] = Search(wide, "AB");
    const auto [rareStep, rareHits] = Search(rare, "AB");
    Time(("result of AB=" + wide).c_str(), wideStep, wideHits, "YR", rounds);
    Time(("result of AB=" + wide).c_str(), wideStep, wideHits, "AU", rounds);
    Time(("result of AB=" + rare).c_str(), rareStep, rareHits, "YR", rounds);
    Time("every document (step 0)", 0, 0, "YR", rounds);
    std::printf("  target: up to 1,000 keys over a 100,000-hit result in under 20 ms\n");
    ps = ParmStruct{};
    RTFunction(3, CmdExit, &ps);
    return 0;
}
