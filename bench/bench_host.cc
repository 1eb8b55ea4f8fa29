// bench_host.cc - speed of remote calls through retrieval-host.
//
// The benchmark process is the terminal; retrieval-host runs as its own
// process on the other end of a socket pair, on a database of 2,000
// documents built once into the bench data folder.
//  - RemoteFindShow/V: one CmdFind and one CmdShow of a hit, each a full
//    round trip (command message, host runs the operation, answer message)
//    in protocol version V. Target: within 2 ms for the pair in 258.
//  - LocalFindShow: the same two operations through the local service 3,
//    the cost the host itself adds to each round trip.
//  - SendBlocks/V/P: 10 MB of random bytes as CmdSendBlocks messages of P
//    bytes each, every one answered by the host. Target: 20 MB/s or more
//    in 258.
//  - LocalSendBlocks/P: the same calls through the local service 3, the
//    cost of the operation itself beside the transfer.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "build.h"
#include "host/line.h"
#include "host/link.h"
#include "host/message.h"
#include "retrieval/retrieval.h"

namespace {

using namespace rt;

constexpr uint32_t kDocs = 2000;
const std::string kDir = std::string(RT_BENCH_DATA_DIR) + "/host";

bool BuildOnce() {
    if (std::filesystem::exists(kDir + "/retrieve.ini")) return true;
    std::filesystem::create_directories(kDir);
    std::mt19937 rng(7);
    static const char *kWords[] = {"rose", "garden", "tulip", "rain", "summer", "light", "stone", "river"};
    std::string records;
    for (uint32_t i = 0; i < kDocs; ++i) {
        records += "TI:";
        for (int w = 0; w < 6; ++w) records += std::string(" ") + kWords[rng() % 8];
        records += "\nAU: Author " + std::to_string(i % 97) + "\nTX:";
        for (int w = 0; w < 60; ++w) records += std::string(" ") + kWords[rng() % 8];
        records += "\n\n";
    }
    build::BuildDesc d;
    d.name = "bench";
    d.outputDir = kDir;
    d.inlineRecords = records;
    d.recordVersion = 2;
    for (const char *f : {"TI", "AU", "TX"}) {
        build::FieldSpec spec;
        spec.source = f;
        spec.name = f;
        spec.label = std::string(f) + ": ";
        d.fields.push_back(spec);
    }
    build::PrefixSpec ti;
    ti.name = "TI";
    ti.sources = {"TI"};
    ti.cut = build::KeyCut::Words;
    d.prefixes = {ti};
    build::BuildReport report;
    std::string error;
    if (!build::BuildDatabase(d, &report, &error)) std::fprintf(stderr, "build: %s\n", error.c_str());
    return std::filesystem::exists(kDir + "/retrieve.ini");
}

// The host process and this process's end of the line.
struct Host {
    pid_t pid = -1;
    bool ok = false;
    Host() {
        signal(SIGPIPE, SIG_IGN);
        int sv[2];
        if (!BuildOnce() || socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
        const std::string program = RT_BIN_DIR "/retrieval-host";
        pid = fork();
        if (pid == 0) {
            dup2(sv[1], 0);
            dup2(sv[1], 1);
            close(sv[0]);
            close(sv[1]);
            execl(program.c_str(), program.c_str(), kDir.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(sv[1]);
        ComUseDescriptors(sv[0], sv[0]);
        ComInit("bench");
        LinkOpen();
        ParmStruct p{};
        char name[] = "bench";
        p.ptr[0] = name;
        p.us[0] = 1;
        ok = Call(CmdInit, &p) && p.us[0] == 0;
    }
    ~Host() {
        ParmStruct p{};
        if (pid > 0) {
            Call(CmdExit, &p);
            waitpid(pid, nullptr, 0);
        }
        ComExit(kPortHandle);
    }
    static bool Call(uint32_t op, ParmStruct *p) {
        uint32_t got;
        int result;
        return SendCmdParams(kPortHandle, op, p) && ReceiveReturnParams(kPortHandle, &got, p, &result);
    }
    static bool Version(int v) {
        ParmStruct p{};
        p.ul[0] = uint32_t(v);
        if (!Call(CmdVersion, &p) || p.us[0] != 0) return false;
        SetXMITVersion(v);
        return true;
    }
};

// CPU seconds the host process used so far (user and system).
double HostCpu(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) return 0;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    if (p == nullptr || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) {
        return 0;
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Counters beside the wall time: the CPU time of both processes, and the
// rate their CPU time alone allows (what a machine with a free core for
// each side reaches; the machine the figures come from may be busy).
void CpuCounters(benchmark::State &state, pid_t pid, double hostCpu0, double cpu0, double bytes) {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    const double own = double(t.tv_sec) + double(t.tv_nsec) / 1e9 - cpu0;
    const double host = HostCpu(pid) - hostCpu0;
    const double n = double(state.iterations());
    state.counters["host_cpu_ms"] = 1000 * host / n;
    state.counters["terminal_cpu_ms"] = 1000 * own / n;
    if (bytes > 0 && host > 0) state.counters["MB/s_by_cpu"] = bytes * n / std::max(host, own) / 1e6;
}

double OwnCpu() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Host &TheHost() {
    static Host host;
    return host;
}

// One CmdFind and one CmdShow through `call`; the steps are deleted every
// 90 searches (outside the timing), as the search steps are numbered 1 to 99.
template <typename CallFn>
void FindShow(benchmark::State &state, CallFn call) {
    static char doc[70000];
    char query[] = "TI=tulip";
    uint64_t n = 0;
    for (auto _ : state) {
        ParmStruct f{};
        f.ptr[0] = query;
        if (!call(CmdFind, &f) || f.us[0] != 0) {
            state.SkipWithError("CmdFind failed");
            break;
        }
        ParmStruct s{};
        s.ptr[0] = doc;
        s.ul[0] = f.ul[0];
        s.ul[1] = uint32_t(n % f.ul[1]);
        if (!call(CmdShow, &s) || s.us[0] != 0) {
            state.SkipWithError("CmdShow failed");
            break;
        }
        if (++n % 90 == 0) {
            state.PauseTiming();
            ParmStruct d{};
            call(CmdDeleteAll, &d);
            state.ResumeTiming();
        }
    }
    ParmStruct d{};
    call(CmdDeleteAll, &d);
}

void RemoteFindShow(benchmark::State &state) {
    Host &host = TheHost();
    if (!host.ok || !Host::Version(int(state.range(0)))) {
        state.SkipWithError("no host");
        return;
    }
    const double h0 = HostCpu(host.pid), c0 = OwnCpu();
    FindShow(state, [](uint32_t op, ParmStruct *p) { return Host::Call(op, p); });
    CpuCounters(state, host.pid, h0, c0, 0);
}
BENCHMARK(RemoteFindShow)->Arg(256)->Arg(257)->Arg(258)->Unit(benchmark::kMicrosecond)->UseRealTime();

void LocalFindShow(benchmark::State &state) {
    const std::string here = std::filesystem::current_path();
    if (!BuildOnce() || chdir(kDir.c_str()) != 0) {
        state.SkipWithError("no database");
        return;
    }
    ParmStruct p{};
    char name[] = "bench";
    p.ptr[0] = name;
    p.us[0] = 1;
    if (RTFunction(RT_SERVICE_RETRIEVAL, CmdInit, &p) != 0) {
        state.SkipWithError("CmdInit failed");
        return;
    }
    FindShow(state, [](uint32_t op, ParmStruct *q) { return RTFunction(RT_SERVICE_RETRIEVAL, uint16_t(op), q) == 0; });
    ParmStruct e{};
    RTFunction(RT_SERVICE_RETRIEVAL, CmdExit, &e);
    if (chdir(here.c_str()) != 0) state.SkipWithError("chdir back failed");
}
BENCHMARK(LocalFindShow)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr size_t kTransfer = 10u << 20;

// The bytes as CmdSendBlocks blocks of `piece` bytes, each through `call`;
// false as soon as one call fails.
template <typename CallFn>
bool SendPieces(const std::vector<uint8_t> &data, uint32_t piece, CallFn call) {
    for (size_t at = 0; at < data.size(); at += piece) {
        ParmStruct p{};
        p.ptr[0] = const_cast<uint8_t *>(data.data()) + at;
        p.ul[0] = uint32_t(std::min<size_t>(piece, data.size() - at));
        p.us[1] = at + piece >= data.size() ? 1 : 0;
        if (!call(&p)) return false;
    }
    return true;
}

void SendBlocks(benchmark::State &state) {
    Host &host = TheHost();
    if (!host.ok || !Host::Version(int(state.range(0)))) {
        state.SkipWithError("no host");
        return;
    }
    std::vector<uint8_t> data(kTransfer);
    std::mt19937 rng(1);
    for (uint8_t &b : data) b = uint8_t(rng());
    const double h0 = HostCpu(host.pid), c0 = OwnCpu();
    for (auto _ : state) {
        if (!SendPieces(data, uint32_t(state.range(1)), [](ParmStruct *p) { return Host::Call(CmdSendBlocks, p); })) {
            state.SkipWithError("CmdSendBlocks failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTransfer));
    CpuCounters(state, host.pid, h0, c0, double(kTransfer));
}

void LocalSendBlocks(benchmark::State &state) {
    std::vector<uint8_t> data(kTransfer, 0x5A);
    for (auto _ : state) {
        SendPieces(data, uint32_t(state.range(0)), [](ParmStruct *p) {
            benchmark::DoNotOptimize(RTFunction(RT_SERVICE_RETRIEVAL, CmdSendBlocks, p));
            return true;
        });
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTransfer));
}
BENCHMARK(LocalSendBlocks)->Arg(65504)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(SendBlocks)
    ->Args({258, 2048})
    ->Args({258, 65504})
    ->Args({257, 65504})
    ->Args({256, 65504})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
