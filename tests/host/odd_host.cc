// odd-host - a host for tests that departs from retrieval-host in the ways
// a partner written elsewhere may: it serves the retrieval operations on
// its standard input and output like retrieval-host, except that
//   --no-final-answer  sends no final answer after the data of CmdFileFromHost
//   --index-lines=N    answers CmdDisplay0 with N index lines in ul[1]
//   --slow=MS          waits MS milliseconds before every answer in version 256
//
//   odd-host [--line-second=MS] [options] DBDIR
//
// Each command received is reported on standard error ("op N"), and so is
// every answer character ('#', '$', '&') that arrives between commands
// ("stray &").
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/line.h"
#include "host/link.h"
#include "host/message.h"
#include "platform/hooks.h"
#include "retrieval/retrieval.h"

int main(int argc, char **argv) {
    using namespace rt;
    bool noFinal = false;
    long indexLines = -1;
    long slowMs = 0;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        const char *a = argv[first];
        if (std::strncmp(a, "--line-second=", 14) == 0) SetLineSecond(uint32_t(std::atoi(a + 14)));
        if (std::strcmp(a, "--no-final-answer") == 0) noFinal = true;
        if (std::strncmp(a, "--index-lines=", 14) == 0) indexLines = std::strtol(a + 14, nullptr, 10);
        if (std::strncmp(a, "--slow=", 7) == 0) slowMs = std::atol(a + 7);
    }
    if (argc - first != 1 || chdir(argv[first]) != 0) {
        std::fprintf(stderr, "usage: odd-host [--line-second=MS] [--no-final-answer] [--index-lines=N] [--slow=MS] DBDIR\n");
        return 2;
    }
    signal(SIGHUP, SIG_IGN);  // a hang-up ends the loop instead
    signal(SIGPIPE, SIG_IGN);
    SetStationType(kStationHost);
    ComInit("odd-host");
    LinkOpen();
    std::vector<uint8_t> buffer(HostBufferSize());
    for (;;) {
        if (!ComWaitInput(-1) || ComHungUp()) break;
        // An answer character between commands belongs to no exchange:
        // reported, so that tests see a terminal that sends one.
        const uint8_t *waiting = nullptr;
        if (ComPeek(kPortHandle, &waiting) > 0 && (waiting[0] == '&' || waiting[0] == '$' || waiting[0] == '#')) {
            std::fprintf(stderr, "stray %c\n", waiting[0]);
            ComSkip(kPortHandle, 1);
            continue;
        }
        gCallbacks.cancelcom = 0;
        ParmStruct p{};
        p.ptr[0] = buffer.data();
        uint32_t op = 0;
        if (!ReceiveCmdParams(kPortHandle, &op, &p, uint32_t(buffer.size()))) {
            if (ComHungUp()) break;
            continue;
        }
        std::fprintf(stderr, "op %u\n", unsigned(op));
        uint32_t result = 0;
        int newVersion = 0;
        if (op == CmdVersion) {
            p.us[0] = 0;
            newVersion = int(p.ul[0]);
        } else {
            result = RTFunction(RT_SERVICE_RETRIEVAL, uint16_t(op), &p);
        }
        if (op == CmdDisplay0 && indexLines >= 0) p.ul[1] = uint32_t(indexLines);
        if (op == CmdFileFromHost && noFinal && p.us[0] == COPY_SendedData) continue;
        if (slowMs > 0 && GetXMITVersion() == kVersion256) usleep(useconds_t(slowMs) * 1000);
        const bool answered = SendReturnParams(kPortHandle, op, &p, uint16_t(result)) != 0;
        if (op == CmdExit) break;
        if (answered && newVersion != 0) SetXMITVersion(newVersion);
    }
    ComExit(kPortHandle);
    return 0;
}
