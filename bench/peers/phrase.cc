// phrase.cc - what the plain syntax costs: the translation of typed text,
// and a two-word phrase against the AND of the same two words, on a
// database opened once. Prints per query the median and the minimum in
// microseconds and the hit count; fails nothing.
//
//   peers_phrase DATABASE-FOLDER DATABASE-NAME [ROUNDS] [WORD1 WORD2]...
//
// Each pair of words is searched as `w1 w2` (AND), as `"w1 w2"` (phrase,
// candidates checked against the stored text) through RTPlainFind, and as
// the query language's AND through CmdFind for reference.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "retrieval/plain.h"
#include "retrieval/retrieval.h"

namespace {

struct Timing {
    double median = 0, min = 0;
    long hits = -1;
};

template <typename F>
Timing Time(int rounds, F f) {
    std::vector<double> t;
    Timing r;
    for (int i = 0; i < rounds; ++i) {
        const auto a = std::chrono::steady_clock::now();
        r.hits = f();
        t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
        ParmStruct ps{};
        RTFunction(3, CmdDeleteAll, &ps);
    }
    std::sort(t.begin(), t.end());
    r.median = t[t.size() / 2];
    r.min = t[0];
    return r;
}

long Plain(const std::string &text) {
    RTPlainAnswer a{};
    return RTPlainFind(text.c_str(), nullptr, &a) == 0 ? long(a.hits) : -1;
}

long Native(const std::string &text) {
    std::string q = text;
    ParmStruct ps{};
    ps.ptr[0] = q.data();
    return RTFunction(3, CmdFind, &ps) == 0 ? long(ps.ul[1]) : -1;
}

void Print(const char *what, const std::string &text, const Timing &t) {
    std::printf("  %-10s %-32s %10.1f %10.1f %9ld\n", what, text.c_str(), t.median, t.min, t.hits);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peers_phrase DATABASE-FOLDER DATABASE-NAME [ROUNDS] [WORD1 WORD2]...\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    ParmStruct ps{};
    ps.ptr[0] = argv[2];
    ps.us[0] = 1;
    if (RTFunction(3, CmdInit, &ps) != 0) {
        std::fprintf(stderr, "CmdInit: %u\n", ps.us[0]);
        return 1;
    }
    char words[] = "OR\0AND\0NOT\0TO\0*\0?\0";
    ps = ParmStruct{};
    ps.ptr[0] = words;
    RTFunction(3, CmdSetLogicalStr, &ps);

    // Translation alone, typical texts.
    const char *typed[] = {"editor vim", "Schleswig-Holstein -title:x", "(a OR b) \"c d e\" f* YR<1990"};
    std::printf("translation (RTPlainTranslate), us per query: median min\n");
    for (const char *t : typed) {
        char out[1024];
        Timing tm = Time(rounds * 50, [&] {
            RTPlainAnswer a{};
            return long(RTPlainTranslate(t, nullptr, out, sizeof out, &a));
        });
        std::printf("  %-40s %8.2f %8.2f\n", t, tm.median, tm.min);
    }

    std::printf("searches, us: %-8s %-32s %10s %10s %9s\n", "", "query", "median", "min", "hits");
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string w1 = argv[i], w2 = argv[i + 1];
        Print("AND lang", w1 + " AND " + w2, Time(rounds, [&] { return Native(w1 + " AND " + w2); }));
        Print("AND plain", w1 + " " + w2, Time(rounds, [&] { return Plain(w1 + " " + w2); }));
        Print("phrase", "\"" + w1 + " " + w2 + "\"", Time(rounds, [&] { return Plain("\"" + w1 + " " + w2 + "\""); }));
    }
    ps = ParmStruct{};
    RTFunction(3, CmdExit, &ps);
    return 0;
}
