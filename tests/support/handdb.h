// handdb.h - small hand-made databases for tests: a document file header, a
// reference file, an index file with one-level prefixes, an access-list
// file and a database INI file, written byte by byte into a temporary
// directory. Meant for exact-layout and malformed-file cases; every field
// can be set to a damaged value.
#ifndef RT_TESTS_SUPPORT_HANDDB_H
#define RT_TESTS_SUPPORT_HANDDB_H

#include <cstdint>
#include <string>
#include <vector>

#include "storage/coding.h"

namespace rt::handdb {

// A fresh directory that is the current directory while the object lives
// (retrieve.ini is read from the current directory). Removed afterwards.
class ScopedDir {
public:
    ScopedDir();
    ~ScopedDir();
    ScopedDir(const ScopedDir &) = delete;
    ScopedDir &operator=(const ScopedDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

void WriteFile(const std::string &name, const std::string &bytes);
std::string ReadFile(const std::string &name);

struct PoolEntry {
    uint32_t firstRef = 1;  // 1-based
    uint32_t docCount = 3;
    uint32_t maxDocSize = 100;
};

// The document file header (and optional tables after it).
struct DocSpec {
    ByteOrder order = ByteOrder::Little;
    uint8_t poolCount = 0;        // 0: the number of pool entries
    uint16_t headerVersion = 0x103;
    std::vector<PoolEntry> pools = {PoolEntry{}};
    uint32_t overallMax = 0;
    uint32_t extLen = 30;
    uint16_t compression = 0;
    uint16_t docCode = 0;
    uint32_t lzwPos = 0, lzwLen = 0;
    uint32_t tabPos = 0, tabLen = 0;
    uint16_t dbCharSet = 0;
    uint16_t dbVersion = 1;
    uint32_t collationRel = 0;    // p: the block lies at 166 + p
    bool collation = false;       // write a collation block at 166 + p
    uint32_t collationLen = 512;  // its length word
    std::vector<uint8_t> pairs;   // its 512 bytes (default: identity weights)
    std::string tail;             // bytes appended after the extended header
};
std::string MakeDocFile(const DocSpec &spec);

// A prefix record with its one-level (or as given) index lines.
struct PrefixSpec {
    std::string name;
    std::vector<std::string> keys = {"A", "B"};
    uint8_t levels = 1;
    uint8_t blockLines = 4;
    uint8_t lineLen = 16;
    uint8_t entrySize = 3;
};
struct IndexSpec {
    ByteOrder order = ByteOrder::Little;
    uint16_t format = 0x100;  // high half of word 0: 0x100 = access lists 0x103
    std::vector<PrefixSpec> prefixes;
    int32_t summaryFlag = 0;  // > 0: summary records follow
    uint32_t bitSetBytes = 2;
    int32_t recordCount = -1; // word 0 count; -1: the number of prefixes
};
std::string MakeIndexFile(const IndexSpec &spec);
// Offset of prefix record i in an index file.
inline size_t PrefixRecordOffset(size_t i) { return 8 + 40 * i; }

// Reference file of n records of `size` bytes (zeros).
std::string MakeRefFile(uint32_t records, uint32_t size = 8);

// A database "name" in the current directory: name.ini, name.doc, name.ref,
// name.idx, name.acc, with prefixes TI and AU (P1 TI, P2 AU) and fields F1
// and F2. Extra INI text (whole sections) is appended to the INI file.
struct SimpleDb {
    std::string name = "test";
    DocSpec doc;
    IndexSpec index;
    std::string iniExtra;
    std::string miscExtra;  // lines added to section MISC
    uint32_t refRecords = 3;
};
void WriteSimpleDb(SimpleDb db);

}  // namespace rt::handdb

#endif  // RT_TESTS_SUPPORT_HANDDB_H
