// Fuzz target: the database INI reader. The input is the database's INI
// file; the other files are the builder's. The database is opened, each
// prefix is searched, and it is closed again. What must hold: the open ends
// with a result code; whatever it read, a search on an open database ends
// with a result code; and closing gives back every descriptor and memory
// handle the open took, also after a failed open.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "fuzz_common.h"

namespace {

using rt::fuzz::Call;
using rt::fuzz::CheckResult;

int OpenDescriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    rt::fuzz::EnterFuzzDb(true, 3);
    if (const char *seeds = std::getenv("RT_FUZZ_WRITE_SEEDS")) {
        std::ifstream in("t.ini", std::ios::binary);
        std::ofstream(std::string(seeds) + "/t.ini", std::ios::binary) << in.rdbuf();
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    std::ofstream("t.ini", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), std::streamsize(size));
    const int before = OpenDescriptors();
    ParmStruct b;
    static char name[] = "t";
    const uint32_t rc = Call(CmdInit, &b, [](ParmStruct *p) {
        p->ptr[0] = name;
        p->us[0] = 1;
    });
    CheckResult(rc, b);
    if (rc == 0) {
        for (const char *q : {"haus", "TI=haus", "AU=meier*", "NR=1 BIS NR=50", "XX=1"}) {
            std::string query = q;
            CheckResult(Call(CmdFind, &b, [&](ParmStruct *p) { p->ptr[0] = query.data(); }), b);
        }
    }
    CheckResult(Call(CmdExit, &b, [](ParmStruct *) {}), b);
    FUZZ_CHECK(OpenDescriptors() == before, OpenDescriptors(), before);
    return 0;
}
