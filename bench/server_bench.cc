// server_bench.cc - speed of whole retrieval-server requests on a database
// of 1,000,000 documents, each measured as a process from its start to its
// exit, the way a gateway runs it: a SHOW with two prefix searches and ten
// documents, and a DISP of 20 index entries. Beside them the same requests
// answered by SQLite FTS5 through the sqlite3 shell, also started once per
// request, on the same records.
//
// The databases are built once into the build folder and kept for later
// runs (RT_BENCH_DOCS sets another number of documents). The SQLite side is
// skipped when no sqlite3 program is found. Run through bench/server_bench.sh.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build.h"

extern char **environ;

namespace {

uint32_t DocCount() {
    const char *v = std::getenv("RT_BENCH_DOCS");
    const long n = v != nullptr ? std::atol(v) : 0;
    return n > 0 ? static_cast<uint32_t>(n) : 1000000;
}

std::string DataDir() {
    return std::string(RT_BENCH_DATA_DIR) + "/server" + std::to_string(DocCount());
}

// retrieval-server is built into the same folder as this program.
std::string ServerProgram() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
    return dir.substr(0, dir.rfind('/')) + "/retrieval-server";
}

bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Deterministic records: six title words from a vocabulary of 20,000, one
// of 2,000 authors, a year. Every tenth document has the word "haus" in its
// title and every twentieth the author Meier, so TI=haus AND AU=meier has
// N / 20 hits.
void MakeRecords(uint32_t n, std::string *tagged, std::string *tsv) {
    uint32_t x = 2463534242u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    auto word = [](uint32_t v) {
        std::string w;
        for (int i = 0; i < 3; ++i) {
            w += static_cast<char>('a' + v % 26);
            v /= 26;
        }
        return w + "o" + static_cast<char>('a' + v % 26);
    };
    tagged->reserve(size_t{n} * 64);
    tsv->reserve(size_t{n} * 56);
    for (uint32_t i = 0; i < n; ++i) {
        std::string title;
        for (int w = 0; w < 6; ++w) {
            if (w > 0) title += ' ';
            title += word(next() % 20000);
        }
        if (i % 10 == 0) title += " haus";
        const std::string author =
            i % 20 == 0 ? std::string("Meier") : "Author" + std::to_string(next() % 2000);
        const std::string year = std::to_string(1950 + i % 70);
        *tagged += "TI: " + title + "\nAU: " + author + "\nYR: " + year + "\n\n";
        *tsv += title + "\t" + author + "\t" + year + "\n";
    }
}

bool MakeDatabases() {
    const std::string dir = DataDir();
    if (Exists(dir + "/done")) return true;
    mkdir(RT_BENCH_DATA_DIR, 0755);
    mkdir(dir.c_str(), 0755);
    std::fprintf(stderr, "building the benchmark databases of %u documents in %s\n", DocCount(), dir.c_str());

    rt::build::BuildDesc d;
    d.name = "bench";
    d.outputDir = dir;
    d.recordVersion = 2;
    for (const char *name : {"TI", "AU", "YR"}) {
        rt::build::FieldSpec f;
        f.source = f.name = name;
        f.label = std::string(name) + ": ";
        d.fields.push_back(f);
    }
    rt::build::PrefixSpec ti;
    ti.name = "TI";
    ti.label = "Title words";
    ti.sources = {"TI"};
    ti.cut = rt::build::KeyCut::Words;
    rt::build::PrefixSpec au;
    au.name = "AU";
    au.label = "Author";
    au.sources = {"AU"};
    d.prefixes = {ti, au};
    std::string tsv;
    MakeRecords(DocCount(), &d.inlineRecords, &tsv);
    std::string error;
    if (!rt::build::BuildDatabase(d, nullptr, &error)) {
        std::fprintf(stderr, "build failed: %s\n", error.c_str());
        return false;
    }
    std::ofstream(dir + "/records.tsv") << tsv;
    std::ofstream(dir + "/show.ini") << "[all]\nqvdb=bench\nfields=TI AU\nTI=haus\nAU=meier\n";
    std::ofstream(dir + "/disp.ini") << "[all]\nqvdb=bench\nqvidx=TI\n";

    // The same records in an FTS5 table (only when sqlite3 is there).
    if (std::system("command -v sqlite3 >/dev/null 2>&1") == 0) {
        std::ofstream(dir + "/load.sql")
            << ".mode tabs\n"
               "CREATE TABLE raw(ti, au, yr);\n"
               ".import " +
                   dir +
                   "/records.tsv raw\n"
                   "CREATE VIRTUAL TABLE docs USING fts5(ti, au, yr);\n"
                   "INSERT INTO docs(rowid, ti, au, yr) SELECT rowid - 1, ti, au, yr FROM raw;\n"
                   "DROP TABLE raw;\n"
                   "CREATE VIRTUAL TABLE vocab USING fts5vocab(docs, col);\n"
                   "VACUUM;\n";
        const std::string load = "sqlite3 " + dir + "/bench.sqlite < " + dir + "/load.sql";
        if (std::system(load.c_str()) != 0) std::fprintf(stderr, "the SQLite database could not be made\n");
    }
    std::ofstream(dir + "/show.sql")
        << "SELECT count(*) FROM docs WHERE docs MATCH 'ti:haus AND au:meier';\n"
           "SELECT rowid, ti, au, yr FROM docs WHERE docs MATCH 'ti:haus AND au:meier' "
           "ORDER BY rowid LIMIT 10;\n";
    std::ofstream(dir + "/disp.sql") << "SELECT term, doc FROM vocab WHERE col = 'ti' LIMIT 20;\n";
    std::ofstream(dir + "/done") << "done\n";
    return true;
}

struct ProcessRun {
    std::string out;
    int status = -1;
    long long bytesRead = -1;  // bytes the process read (from /proc, before it is reaped)
    double cpuMs = 0;          // user and system time of the process
};

// Starts `argv` with pipes, writes `input` after the first line of output
// when `waitForLine` (as a gateway waits for "OK") or at once otherwise,
// reads everything and waits for the exit.
ProcessRun RunProcess(const std::vector<std::string> &args, const std::string &input, bool waitForLine,
                      const char *stdinFile = nullptr) {
    ProcessRun run;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFile != nullptr) {
        posix_spawn_file_actions_addopen(&actions, 0, stdinFile, O_RDONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return run;
    }
    bool sent = false;
    auto send = [&] {
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(in[1]);
        sent = true;
    };
    if (!waitForLine) send();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.out.append(buffer, static_cast<size_t>(n));
        if (!sent && run.out.find('\n') != std::string::npos) send();
    }
    if (!sent) close(in[1]);
    close(out[0]);
    siginfo_t info;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        std::string key;
        long long value;
        while (io >> key >> value) {
            if (key == "rchar:") run.bytesRead = value;
        }
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return run;
}

void ServerRequest(benchmark::State &state, const char *command, const char *settings, const char *options) {
    if (!MakeDatabases()) {
        state.SkipWithError("no database");
        return;
    }
    const std::string dir = DataDir();
    const std::string line = std::string(command) + " -f " + dir + "/" + settings + options + "\n";
    ProcessRun last;
    double best = 1e30;
    double cpu = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        last = RunProcess({ServerProgram(), dir}, line, true);
        cpu += last.cpuMs;
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        if (last.status != 0) {
            state.SkipWithError(("the server answered with status " + std::to_string(last.status) + ":\n" +
                                 last.out.substr(0, 300))
                                    .c_str());
            return;
        }
    }
    state.counters["best_ms"] = best;
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["answer_bytes"] = static_cast<double>(last.out.size());
    state.counters["bytes_read"] = static_cast<double>(last.bytesRead);
}

void SqliteRequest(benchmark::State &state, const char *script) {
    if (!MakeDatabases()) {
        state.SkipWithError("no database");
        return;
    }
    const std::string dir = DataDir();
    if (!Exists(dir + "/bench.sqlite")) {
        state.SkipWithError("no sqlite3 program, or its database could not be made");
        return;
    }
    const std::string sql = dir + "/" + script;
    ProcessRun last;
    double best = 1e30;
    double cpu = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        last = RunProcess({"sqlite3", "-readonly", dir + "/bench.sqlite"}, "", false, sql.c_str());
        cpu += last.cpuMs;
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        if (last.status != 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
    }
    state.counters["best_ms"] = best;
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["answer_bytes"] = static_cast<double>(last.out.size());
    state.counters["bytes_read"] = static_cast<double>(last.bytesRead);
}

// SHOW: TI=haus AND AU=meier, the first ten of N / 20 hits.
void BM_ServerShow2Prefixes10Docs(benchmark::State &state) {
    ServerRequest(state, "SHOW", "show.ini", " -c 10");
}
void BM_Sqlite3Show2Terms10Rows(benchmark::State &state) {
    SqliteRequest(state, "show.sql");
}
// DISP: the first 20 keys of TI with their document counts.
void BM_ServerDisp20Entries(benchmark::State &state) {
    ServerRequest(state, "DISP", "disp.ini", " -c 20");
}
void BM_Sqlite3Vocab20Terms(benchmark::State &state) {
    SqliteRequest(state, "disp.sql");
}

// The machine may be shared: five repetitions, reported with their mean,
// median and best repetition; best_ms is the fastest single request.
double Fastest(const std::vector<double> &v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

void Configure(benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", Fastest);
}

BENCHMARK(BM_ServerShow2Prefixes10Docs)->Apply(Configure);
BENCHMARK(BM_Sqlite3Show2Terms10Rows)->Apply(Configure);
BENCHMARK(BM_ServerDisp20Entries)->Apply(Configure);
BENCHMARK(BM_Sqlite3Vocab20Terms)->Apply(Configure);

}  // namespace

BENCHMARK_MAIN();
