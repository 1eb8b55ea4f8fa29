// Fuzz target: one file of a database replaced by the input, then the
// database opened, searched, browsed and shown. The first byte of the input
// picks the file (document, reference, index, access-list, sort, database
// INI file, retrieve.ini), the rest is its new content; the other files stay
// as the builder wrote them. What must hold: every call ends with a result
// code (no crash, no overrun: every output buffer is exactly the size the
// call is told), windowed output never writes more than its window and its
// buffer, and a window of the formatted text is the same bytes as that part
// of the whole text.
//
// With RT_FUZZ_WRITE_SEEDS=<folder> set, the target writes one seed per
// file (the builder's own bytes) into the folder and ends.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_common.h"

namespace {

using rt::fuzz::Call;
using rt::fuzz::CheckResult;

const char *const kFiles[] = {"t.doc", "t.ref", "t.idx", "t.acc", "t.so1", "t.ini", "retrieve.ini"};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];
std::vector<std::string> gPristine;
rt::fuzz::HugeBuffer *gShowBuffer = nullptr;

std::string ReadAll(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const char *path, const char *data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, std::streamsize(size));
}

// CmdShowFormatted or CmdShowUnformatted of position pos into a buffer of
// exactly `size` bytes for the bytes first..last. Returns the result; the
// bytes written in *out, the total in *total.
uint32_t ShowWindow(uint16_t op, uint32_t step, uint32_t pos, uint32_t size, uint32_t first, uint32_t last,
                    std::string *out, uint32_t *total) {
    std::unique_ptr<char[]> buf(new char[std::max<uint32_t>(size, 1)]);
    ParmStruct b;
    const uint32_t rc = Call(op, &b, [&](ParmStruct *p) {
        p->ptr[3] = buf.get();
        p->ul[0] = step;
        p->ul[1] = pos;
        p->ul[3] = size;
        p->ul[4] = first;
        p->ul[5] = last;
    });
    CheckResult(rc, b);
    if (rc == 0) {
        FUZZ_CHECK(b.ul[3] <= size, b.ul[3], size);
        if (last >= first && last != UINT32_MAX) FUZZ_CHECK(b.ul[3] <= last - first + 1, b.ul[3], last - first);
        out->assign(buf.get(), b.ul[3]);
        *total = b.ul[6];
    }
    return rc;
}

void Exercise() {
    ParmStruct b;
    static char name[] = "t";
    uint32_t rc = Call(CmdInit, &b, [](ParmStruct *p) {
        p->ptr[0] = name;
        p->us[0] = 1;
    });
    CheckResult(rc, b);
    if (rc != 0) return;

    // Searches: words, truncation, a range, a combination.
    uint32_t step = 0, hits = 0;
    for (const char *q : {"haus", "AU=meier", "TI=gart* ODER TI=rose", "NR=1 BIS NR=9", "s1 UND NICHT s2"}) {
        std::string query = q;
        rc = Call(CmdFind, &b, [&](ParmStruct *p) { p->ptr[0] = query.data(); });
        CheckResult(rc, b);
        if (rc == 0 && b.ul[1] > hits) {
            step = b.ul[0];
            hits = b.ul[1];
        }
    }

    // Browsing an index: the page into a buffer of exactly its bound.
    for (const char *key : {"TI=*", "AU=m", "NR=*"}) {
        std::string k = key;
        rc = Call(CmdDisplay0, &b, [&](ParmStruct *p) { p->ptr[0] = k.data(); });
        CheckResult(rc, b);
        if (rc != 0) continue;
        const uint32_t handle = b.ul[0], lines = std::min<uint32_t>(b.ul[1], 50);
        if (lines == 0) continue;
        const size_t bytes = size_t(lines) * (256 + 1 + 4) + 64;
        std::unique_ptr<char[]> page(new char[bytes]);
        rc = Call(CmdDisplay1, &b, [&](ParmStruct *p) {
            p->ptr[0] = page.get();
            p->ul[0] = handle;
            p->ul[1] = 0;
            p->ul[2] = lines - 1;
        });
        CheckResult(rc, b);
    }

    // Showing: the whole text in every form, then windows of it.
    for (uint32_t pos = 0; pos < std::min<uint32_t>(hits, 3); ++pos) {
        gShowBuffer->Clear();
        rc = Call(CmdShow, &b, [&](ParmStruct *p) {
            p->ptr[0] = gShowBuffer->data();
            p->ul[0] = step;
            p->ul[1] = pos;
        });
        CheckResult(rc, b);
        for (uint16_t op : {uint16_t(CmdShowFormatted), uint16_t(CmdShowUnformatted)}) {
            std::string whole;
            uint32_t total = 0;
            if (ShowWindow(op, step, pos, 1 << 16, 1, UINT32_MAX, &whole, &total) != 0) continue;
            if (total != whole.size() || op != CmdShowFormatted) {
                // Small buffers and windows must still stay inside.
                std::string part;
                uint32_t t;
                ShowWindow(op, step, pos, 7, 1, UINT32_MAX, &part, &t);
                ShowWindow(op, step, pos, 0, 1, UINT32_MAX, &part, &t);
                continue;
            }
            for (uint32_t first = 1; first <= total; first += 5) {
                std::string part;
                uint32_t t = 0;
                const uint32_t size = 1 + (first % 11);
                if (ShowWindow(op, step, pos, size, first, first + size - 1, &part, &t) != 0) continue;
                FUZZ_CHECK(t == total, t, total);
                FUZZ_CHECK(whole.compare(first - 1, part.size(), part) == 0, first, part.size());
            }
        }
    }

    // The sort file.
    rc = Call(CmdSetSortNr, &b, [](ParmStruct *p) { p->ul[0] = 1; });
    CheckResult(rc, b);
    if (rc == 0 && hits > 0) {
        gShowBuffer->Clear();
        rc = Call(CmdShow, &b, [&](ParmStruct *p) {
            p->ptr[0] = gShowBuffer->data();
            p->ul[0] = step;
            p->ul[1] = hits - 1;
        });
        CheckResult(rc, b);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    rt::fuzz::EnterFuzzDb(true, 2);
    for (const char *f : kFiles) gPristine.push_back(ReadAll(f));
    if (const char *seeds = std::getenv("RT_FUZZ_WRITE_SEEDS")) {
        for (size_t i = 0; i < kFileCount; ++i) {
            const std::string path = std::string(seeds) + "/" + kFiles[i];
            const std::string bytes = std::string(1, char(i)) + gPristine[i];
            WriteAll(path.c_str(), bytes.data(), bytes.size());
        }
        std::exit(0);
    }
    gShowBuffer = new rt::fuzz::HugeBuffer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const size_t which = data[0] % kFileCount;
    WriteAll(kFiles[which], reinterpret_cast<const char *>(data + 1), size - 1);
    Exercise();
    ParmStruct b;
    CheckResult(Call(CmdExit, &b, [](ParmStruct *) {}), b);
    WriteAll(kFiles[which], gPristine[which].data(), gPristine[which].size());
    return 0;
}
