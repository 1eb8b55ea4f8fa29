// tempnames.cc - removal of named temporary files when a signal ends the
// process (see tempnames.h).
//
// The table is fixed-size static memory, so that the handler touches nothing
// but plain bytes and async-signal-safe calls (unlink, sigaction, raise).
// A slot's text is complete before its flag is set and the flag is cleared
// before the text may change, so a handler running at any moment sees only
// whole names.
#include "platform/tempnames.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace rt {
namespace {

constexpr int kSlots = 64;
constexpr size_t kNameSize = 1024;
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

struct Slot {
    volatile sig_atomic_t used;
    char name[kNameSize];
};
Slot gSlots[kSlots];
bool gInstalled = false;

void RemoveAndEnd(int sig) {
    for (Slot &s : gSlots) {
        if (s.used) unlink(s.name);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

void InstallOnce() {
    if (gInstalled) return;
    gInstalled = true;
    for (int sig : kSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
            (old.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction act {};
        act.sa_handler = RemoveAndEnd;
        sigemptyset(&act.sa_mask);
        for (int other : kSignals) sigaddset(&act.sa_mask, other);
        act.sa_flags = SA_RESETHAND;
        sigaction(sig, &act, nullptr);
    }
}

}  // namespace

bool RegisterTempName(const char *path) {
    if (path == nullptr || std::strlen(path) >= kNameSize) return false;
    InstallOnce();
    for (Slot &s : gSlots) {
        if (s.used) continue;
        std::memcpy(s.name, path, std::strlen(path) + 1);
        s.used = 1;
        return true;
    }
    return false;
}

void ForgetTempName(const char *path) {
    if (path == nullptr) return;
    for (Slot &s : gSlots) {
        if (s.used && std::strcmp(s.name, path) == 0) {
            s.used = 0;
            return;
        }
    }
}

}  // namespace rt
