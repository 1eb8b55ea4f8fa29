// main.cc - start-up of retrieval-host, the host side of host communication
// as a program.
//
// Its line is its own standard input and output, whatever connects them (a
// pipe pair, a socket from socat or a socket unit, an ssh session, a pty):
// it changes into the database folder given as its last argument, where
// retrieve.ini names the databases, and serves one connection. Diagnostics
// go to standard error only; standard output is the line.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/line.h"
#include "serve.h"

namespace {

void Usage(FILE *to, const char *self) {
    std::fprintf(to,
                 "usage: %s [--idle-timeout=SECONDS] [--line-second=MS] DBDIR\n"
                 "Serves remote retrieval calls on standard input and output for the\n"
                 "databases that DBDIR/retrieve.ini names, until the terminal ends the\n"
                 "session (CmdExit) or hangs up. Messages go to standard error.\n"
                 "  --idle-timeout=SECONDS  end the connection after so many seconds without\n"
                 "                    a command (1 to 86400, default 600)\n"
                 "  --line-second=MS  length of a protocol second in milliseconds (1 to 1000,\n"
                 "                    default 1000); shorter values only shorten time-outs\n"
                 "  --help            this text\n"
                 "  --version         the program's version\n",
                 self);
}

}  // namespace

int main(int argc, char **argv) {
    const char *self = argc > 0 ? argv[0] : "retrieval-host";
    const char *dir = nullptr;
    uint32_t idle = rt::hostprog::kDefaultIdleSeconds;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            Usage(stdout, self);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("retrieval-host %s\n", RT_VERSION);
            return 0;
        }
        if (std::strncmp(a, "--line-second=", 14) == 0) {
            char *end = nullptr;
            const unsigned long ms = std::strtoul(a + 14, &end, 10);
            if (end == a + 14 || *end != '\0' || ms < 1 || ms > 1000) {
                std::fprintf(stderr, "retrieval-host: --line-second takes 1 to 1000\n");
                return 2;
            }
            rt::SetLineSecond(uint32_t(ms));
            continue;
        }
        if (std::strncmp(a, "--idle-timeout=", 15) == 0) {
            char *end = nullptr;
            const unsigned long seconds = std::strtoul(a + 15, &end, 10);
            if (end == a + 15 || *end != '\0' || seconds < 1 || seconds > 86400) {
                std::fprintf(stderr, "retrieval-host: --idle-timeout takes 1 to 86400\n");
                return 2;
            }
            idle = uint32_t(seconds);
            continue;
        }
        if (a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr, "retrieval-host: unknown option %s\n", a);
            Usage(stderr, self);
            return 2;
        }
        if (dir != nullptr) {
            std::fprintf(stderr, "retrieval-host: one database folder only\n");
            Usage(stderr, self);
            return 2;
        }
        dir = a;
    }
    if (dir == nullptr) {
        Usage(stderr, self);
        return 2;
    }
    if (chdir(dir) != 0) {
        std::fprintf(stderr, "retrieval-host: cannot change into %s: %s\n", dir, std::strerror(errno));
        return 2;
    }
    // The end of the line is seen as a hang-up by the loop, which then puts
    // the line settings back and ends; neither signal may end it earlier.
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    return rt::hostprog::Serve(idle);
}
