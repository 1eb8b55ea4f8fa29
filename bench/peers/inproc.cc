// inproc.cc - the in-process side of the per-request comparison: opens a
// database once and times, per query, what one SHOW request does after the
// start-up: the search of one prefix (CmdFindPfx), the AND step over it
// (CmdFind), and the formatted text of the first 10 documents, then clears
// the find list. Prints per query the median and the minimum in
// microseconds and the hit count.
//
//   peers_inproc DATABASE-FOLDER DATABASE-NAME PREFIX QUERIES [ROUNDS]
//   peers_inproc --phases DATABASE-FOLDER DATABASE-NAME PREFIX TEXT [ROUNDS]
//
// QUERIES is a query file of the comparison (NAME, text, kind, SQL).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "retrieval/retrieval.h"

namespace {

uint32_t Call(uint16_t op, ParmStruct *ps) { return RTFunction(3, op, ps) != 0 ? ps->us[0] ? ps->us[0] : 1 : 0; }

// The search of one request: the prefix's step and the AND step over it.
// Sets *step and *hits; false when a call fails.
bool Search(const std::string &text, const char *prefix, uint32_t *step, uint32_t *hits) {
    std::string q = text, p = prefix;
    ParmStruct ps{};
    ps.ptr[0] = q.data();
    ps.ptr[1] = p.data();
    if (Call(CmdFindPfx, &ps) != 0) return false;
    std::string all = "s" + std::to_string(ps.ul[0]);
    ps = ParmStruct{};
    ps.ptr[0] = all.data();
    if (Call(CmdFind, &ps) != 0) return false;
    *step = ps.ul[0];
    *hits = ps.ul[1];
    return true;
}

// The formatted text of the step's first 10 documents.
bool ShowPage(uint32_t step, uint32_t hits, std::vector<char> &page) {
    for (uint32_t d = 0; d < 10 && d < hits; ++d) {
        ParmStruct ps{};
        ps.ptr[3] = page.data();
        ps.ul[0] = step;
        ps.ul[1] = d;
        ps.ul[3] = uint32_t(page.size());
        ps.ul[4] = 1;
        ps.ul[5] = UINT32_MAX;
        if (Call(CmdShowFormatted, &ps) != 0) return false;
    }
    return true;
}

// One request's work; returns the hit count or -1.
long OneRequest(const std::string &text, const char *prefix, std::vector<char> &page) {
    uint32_t step = 0, hits = 0;
    if (!Search(text, prefix, &step, &hits) || !ShowPage(step, hits, page)) return -1;
    ParmStruct ps{};
    Call(CmdDeleteAll, &ps);
    return hits;
}

}  // namespace

double Since(std::chrono::steady_clock::time_point &t) {
    const auto now = std::chrono::steady_clock::now();
    const double us = std::chrono::duration<double, std::micro>(now - t).count();
    t = now;
    return us;
}

// --phases: what a fresh process spends in each library call of one
// request. Each round forks a child that has opened nothing yet; it times
// CmdInit, the search (CmdFindPfx and CmdFind), the 10 documents and
// CmdExit and sends the times to the parent, which prints their medians.
int Phases(const char *folder, char *name, const char *prefix, const std::string &text, int rounds) {
    if (chdir(folder) != 0) {
        std::perror(folder);
        return 1;
    }
    constexpr int kPhases = 4;
    std::vector<std::vector<double>> times(kPhases);
    for (int r = 0; r < rounds; ++r) {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            double t[kPhases] = {};
            auto clock = std::chrono::steady_clock::now();
            ParmStruct ps{};
            ps.ptr[0] = name;
            ps.us[0] = 1;
            if (Call(CmdInit, &ps) != 0) _exit(1);
            t[0] = Since(clock);
            char words[] = "OR\0AND\0NOT\0TO\0*\0?\0";
            ps = ParmStruct{};
            ps.ptr[0] = words;
            Call(CmdSetLogicalStr, &ps);
            std::vector<char> page(1 << 16);
            uint32_t step = 0, hits = 0;
            clock = std::chrono::steady_clock::now();
            if (!Search(text, prefix, &step, &hits)) _exit(1);
            t[1] = Since(clock);
            if (!ShowPage(step, hits, page)) _exit(1);
            t[2] = Since(clock);
            ps = ParmStruct{};
            Call(CmdExit, &ps);
            t[3] = Since(clock);
            _exit(write(fds[1], t, sizeof t) == ssize_t(sizeof t) ? 0 : 1);
        }
        close(fds[1]);
        double t[kPhases];
        const bool got = read(fds[0], t, sizeof t) == ssize_t(sizeof t);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!got || status != 0) {
            std::fprintf(stderr, "round %d failed\n", r);
            return 1;
        }
        for (int i = 0; i < kPhases; ++i) times[size_t(i)].push_back(t[i]);
    }
    const char *names[kPhases] = {"CmdInit", "search (FindPfx + Find)", "10 documents", "CmdExit"};
    std::printf("fresh process, medians of %d rounds: %s\n", rounds, text.c_str());
    for (int i = 0; i < kPhases; ++i) {
        std::vector<double> &v = times[size_t(i)];
        std::sort(v.begin(), v.end());
        std::printf("  %-26s %8.1f us\n", names[i], v[v.size() / 2]);
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc >= 6 && std::strcmp(argv[1], "--phases") == 0)
        return Phases(argv[2], argv[3], argv[4], argv[5], argc > 6 ? std::max(1, std::atoi(argv[6])) : 100);
    if (argc < 5) {
        std::fprintf(stderr, "usage: peers_inproc DATABASE-FOLDER DATABASE-NAME PREFIX QUERIES [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 200;
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    ParmStruct ps{};
    ps.ptr[0] = argv[2];
    ps.us[0] = 1;
    if (Call(CmdInit, &ps) != 0) {
        std::fprintf(stderr, "CmdInit failed: %u\n", ps.us[0]);
        return 1;
    }
    char words[] = "OR\0AND\0NOT\0TO\0*\0?\0";
    ps = ParmStruct{};
    ps.ptr[0] = words;
    Call(CmdSetLogicalStr, &ps);
    std::vector<char> page(1 << 21);
    std::ifstream in(argv[4]);
    std::string line;
    std::printf("%-10s %9s %10s %10s  %s\n", "query", "hits", "median us", "min us", "search text");
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos) continue;
        std::string name = line.substr(0, t1), text = line.substr(t1 + 1, t2 - t1 - 1);
        long hits = OneRequest(text, argv[3], page);
        std::vector<double> us;
        auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            OneRequest(text, argv[3], page);
            auto t = std::chrono::steady_clock::now();
            us.push_back(std::chrono::duration<double, std::micro>(t - t0).count());
            // Heavy queries: no more than about two seconds each.
            if (std::chrono::duration<double>(t - start).count() > 2 && r >= 4) break;
        }
        std::sort(us.begin(), us.end());
        std::printf("%-10s %9ld %10.1f %10.1f  %s\n", name.c_str(), hits, us[us.size() / 2], us[0], text.c_str());
    }
    ps = ParmStruct{};
    Call(CmdExit, &ps);
    return 0;
}
