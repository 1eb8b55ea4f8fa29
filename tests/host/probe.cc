// probe.cc - host-probe, a small terminal for trying retrieval-host behind
// any transport: its line is its standard input and output (give it to
// socat EXEC, a fifo pair, an ssh command). It opens a database on the
// host, switches to the newest protocol version, searches, shows the first
// hit and ends the session; everything it learns goes to standard error.
//
//   host-probe [--version=V] [--line-second=MS] DBNAME QUERY
//
// Exit status 0 when every step worked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/line.h"
#include "host/link.h"
#include "host/message.h"
#include "retrieval/retrieval.h"

namespace {

using namespace rt;

bool Call(uint32_t op, ParmStruct *p, const char *what) {
    uint32_t got = 0;
    int result = -1;
    uint16_t hostResult = 0;
    if (!SendCmdParams(kPortHandle, op, p) || !ReceiveReturnParams(kPortHandle, &got, p, &result, &hostResult)) {
        std::fprintf(stderr, "%s: no answer (result %d)\n", what, result);
        return false;
    }
    std::fprintf(stderr, "%s: host result %u, us[0] %u\n", what, unsigned(hostResult), unsigned(p->us[0]));
    return hostResult == 0 && p->us[0] == 0;
}

}  // namespace

int main(int argc, char **argv) {
    int version = kVersion258;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strncmp(argv[first], "--version=", 10) == 0) version = std::atoi(argv[first] + 10);
        if (std::strncmp(argv[first], "--line-second=", 14) == 0) SetLineSecond(uint32_t(std::atoi(argv[first] + 14)));
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: host-probe [--version=V] [--line-second=MS] DBNAME QUERY\n");
        return 2;
    }
    ComInit("probe");
    SetStationType(kStationTerminal);
    LinkOpen();

    static char words[] = "OR\0AND\0NOT\0TO\0$\0?\0";
    ParmStruct p{};
    p.ptr[0] = argv[first];
    p.ptr[2] = words;
    p.ul[2] = 19;
    p.us[0] = 1;
    p.ul[6] = 0x10101;
    if (!Call(CmdInit, &p, "CmdInit")) return 1;

    ParmStruct v{};
    v.ul[0] = uint32_t(version);
    if (!Call(CmdVersion, &v, "CmdVersion")) return 1;
    SetXMITVersion(version);

    ParmStruct f{};
    f.ptr[0] = argv[first + 1];
    if (!Call(CmdFind, &f, "CmdFind")) return 1;
    std::fprintf(stderr, "step %u: %u hits\n", unsigned(f.ul[0]), unsigned(f.ul[1]));

    static char doc[70000];
    ParmStruct s{};
    s.ptr[0] = doc;
    s.ul[0] = f.ul[0];
    s.ul[1] = 0;
    // A database of record version 3 shows its documents only through
    // operations that do not travel; its answer here is a code.
    if (f.ul[1] > 0 && Call(CmdShow, &s, "CmdShow")) {
        std::fprintf(stderr, "document %u:\n%s\n", unsigned(s.ul[2]), doc);
    }
    ParmStruct e{};
    if (!Call(CmdExit, &e, "CmdExit")) return 1;
    ComExit(kPortHandle);
    return 0;
}
