// tempfiles.cc - the table of temporary files (see tempfiles.h). The table
// is a fixed array of atomic pointers so that a signal handler can walk it
// without locks or allocation; a path is freed only after its slot is
// cleared, so the handler never reads freed memory.
#include "tempfiles.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace rt::build {

namespace {

constexpr int kSlots = 512;
std::atomic<char *> gSlots[kSlots];

void OnSignal(int sig) {
    RemoveTempFiles();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

int RegisterTempFile(const std::string &path) {
    char *copy = strdup(path.c_str());
    if (!copy) return -1;
    for (int i = 0; i < kSlots; ++i) {
        char *expected = nullptr;
        if (gSlots[i].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return -1;
}

void ForgetTempFile(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    std::free(gSlots[slot].exchange(nullptr));
}

void RemoveTempFiles() {
    for (auto &s : gSlots) {
        const char *p = s.load();
        if (p) unlink(p);
    }
}

void RemoveTempFilesOnSignal() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old;
        // A signal the caller ignores stays ignored (nohup, background jobs).
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace rt::build
