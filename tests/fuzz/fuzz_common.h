// fuzz_common.h - what the fuzz targets share: a small database built once
// per process into a private folder, calls of the retrieval service, and
// the check that a result code is one the library can give.
#ifndef RT_TESTS_FUZZ_FUZZ_COMMON_H
#define RT_TESTS_FUZZ_FUZZ_COMMON_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "build.h"
#include "retrieval/retrieval.h"

namespace rt::fuzz {

// Stops the run with a message: a property that must hold did not.
[[noreturn]] inline void Fail(const char *what, long long a = 0, long long b = 0) {
    std::fprintf(stderr, "fuzz property violated: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}
#define FUZZ_CHECK(cond, ...) \
    do {                      \
        if (!(cond)) ::rt::fuzz::Fail(#cond, ##__VA_ARGS__); \
    } while (0)

// The records of the fuzz database: words, authors, numbers and repeated
// text so that compression finds strings to share.
inline const char *FuzzRecords() {
    return "TI: Haus am See\nAU: Meier\nNR: 12\n\n"
           "TI: Das alte Haus\nAU: Meier\nNR: 7\n\n"
           "TI: Haus und Hof und Garten\nAU: Schulz\nNR: 100\n\n"
           "TI: Garten\nAU: Schulz\nNR: 3\n\n"
           "TI: Rose, Tulpe, Nelke\nAU: Smith & <Jones>\nNR: 42\n\n"
           "TI: Der Garten am Haus am See\nAU: M\xc3\xbcller\nNR: 5\n\n";
}

// Builds the fuzz database "t" into a fresh folder and returns the folder
// ("" on failure). lzw and recordVersion vary the document file.
inline std::string BuildFuzzDb(bool lzw, int recordVersion, std::string *error) {
    char tmpl[] = "/tmp/rt-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return std::string();
    rt::build::BuildDesc d;
    d.name = "t";
    d.outputDir = tmpl;
    d.inlineRecords = FuzzRecords();
    d.lzw = lzw;
    d.recordVersion = recordVersion;
    for (const char *f : {"TI", "AU", "NR"}) {
        rt::build::FieldSpec s;
        s.source = s.name = f;
        s.label = std::string(f) + ": ";
        d.fields.push_back(s);
    }
    auto prefix = [&](const char *name, const char *source, rt::build::KeyCut cut) {
        rt::build::PrefixSpec p;
        p.name = p.label = name;
        p.sources = {source};
        p.cut = cut;
        d.prefixes.push_back(p);
    };
    prefix("TI", "TI", rt::build::KeyCut::Words);
    prefix("AU", "AU", rt::build::KeyCut::Whole);
    prefix("NR", "NR", rt::build::KeyCut::Whole);
    d.sorts = {{"AU", "by author", false}};
    rt::build::BuildReport report;
    if (!rt::build::BuildDatabase(d, &report, error)) return std::string();
    return tmpl;
}

// Builds the fuzz database and makes its folder the current one; a target
// cannot run without it, so a failure ends the process. Returns the folder.
inline std::string EnterFuzzDb(bool lzw, int recordVersion) {
    std::string error;
    const std::string dir = BuildFuzzDb(lzw, recordVersion, &error);
    if (dir.empty() || chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot build the fuzz database: %s\n", error.c_str());
        std::abort();
    }
    return dir;
}

// One call of the retrieval service with a cleared block filled by `fill`.
template <typename Fill>
uint32_t Call(uint16_t operation, ParmStruct *block, Fill fill) {
    *block = ParmStruct{};
    fill(block);
    return RTFunction(RT_SERVICE_RETRIEVAL, operation, block);
}

// A service result is 0 or 3 (ReturnError, with a function code in us[0]).
inline void CheckResult(uint32_t result, const ParmStruct &block) {
    FUZZ_CHECK(result == 0 || result == ReturnError, result, block.us[0]);
    if (result == ReturnError) FUZZ_CHECK(block.us[0] != 0, result);
}

// A buffer of 4 GiB of address space with nothing behind it, for CmdShow,
// which writes a document without being told the buffer's size.
class HugeBuffer {
public:
    HugeBuffer() {
        void *p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
    }
    ~HugeBuffer() {
        if (data_ != nullptr) munmap(data_, kSize);
    }
    char *data() const { return data_; }
    // Gives the pages back, so that each input starts from zeros.
    void Clear() {
        if (data_ != nullptr) madvise(data_, kSize, MADV_DONTNEED);
    }
    static constexpr size_t kSize = size_t{1} << 32;

private:
    char *data_ = nullptr;
};

}  // namespace rt::fuzz

#endif  // RT_TESTS_FUZZ_FUZZ_COMMON_H
