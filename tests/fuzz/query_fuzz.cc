// Fuzz target: the query language on a database built by the builder. Each
// input is one query: it is searched, the hits are counted, and the first
// documents of the hit list are shown. What must hold: every call ends
// with a result code, a search never has more hits than the database has
// documents, the hit count matches what showing finds (every position below
// the count shows a document, the position at the count is refused), and
// repeating a search by its step number gives the same count.
#include <unistd.h>

#include <string>

#include "fuzz_common.h"

namespace {

using rt::fuzz::Call;
using rt::fuzz::CheckResult;

constexpr uint32_t kDocuments = 6;
rt::fuzz::HugeBuffer *gShowBuffer = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    rt::fuzz::EnterFuzzDb(true, 2);
    ParmStruct b;
    static char name[] = "t";
    if (Call(CmdInit, &b, [](ParmStruct *p) { p->ptr[0] = name; p->us[0] = 1; }) != 0) {
        std::fprintf(stderr, "cannot open the fuzz database\n");
        std::abort();
    }
    gShowBuffer = new rt::fuzz::HugeBuffer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    std::string query(reinterpret_cast<const char *>(data), size);
    query.push_back('\0');
    ParmStruct b;
    // Keep the step list short: each input starts from no steps.
    CheckResult(Call(CmdDeleteAll, &b, [](ParmStruct *) {}), b);

    uint32_t rc = Call(CmdFind, &b, [&](ParmStruct *p) { p->ptr[0] = query.data(); });
    CheckResult(rc, b);
    if (rc != 0) return 0;
    const uint32_t step = b.ul[0], hits = b.ul[1];
    FUZZ_CHECK(hits <= kDocuments, hits);
    FUZZ_CHECK(step >= 1 && step <= 99, step);

    // The step searched again by its number has the same hits.
    std::string again = "s" + std::to_string(step);
    rc = Call(CmdFind, &b, [&](ParmStruct *p) { p->ptr[0] = again.data(); });
    CheckResult(rc, b);
    if (rc == 0) FUZZ_CHECK(b.ul[1] == hits, b.ul[1], hits);

    gShowBuffer->Clear();
    for (uint32_t pos = 0; pos <= hits && pos < 3; ++pos) {
        rc = Call(CmdShow, &b, [&](ParmStruct *p) {
            p->ptr[0] = gShowBuffer->data();
            p->ul[0] = step;
            p->ul[1] = pos;
        });
        CheckResult(rc, b);
        if (pos < hits) {
            FUZZ_CHECK(rc == 0, pos, b.us[0]);
            FUZZ_CHECK(b.ul[2] < kDocuments, b.ul[2]);
        } else {
            FUZZ_CHECK(rc != 0, pos, hits);
        }
    }
    return 0;
}
