// runs.h - the keys of a build in bounded memory: an external merge sort.
//
// While records are read, the keys of every prefix and their documents are
// collected in memory (KeyCollection). When the collection reaches its
// share of the memory budget it is sorted and appended to a run file as one
// run; at the end of a pool member the runs of each prefix are merged in
// key order and handed on line by line, each line with its documents
// ascending and without repeats. Documents grow from run to run, so a key's
// documents from several runs simply follow each other.
//
// Run layout, per run and prefix one segment of entries in key order:
// varint key length, key bytes, varint document count, documents as varint
// differences (the first from 0). The file is the builder's own and lives
// only as long as the build.
#ifndef RT_TOOLS_BUILD_RUNS_H
#define RT_TOOLS_BUILD_RUNS_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rt::build {

// The keys of one prefix collected for the current run.
class KeyCollection {
public:
    // Adds one (key, document) posting; documents arrive ascending. Returns
    // the bytes the posting is counted with against the memory budget: its
    // share of the collection and of sorting it.
    size_t Add(std::string_view key, uint32_t doc);
    bool empty() const { return count_ == 0; }

private:
    friend class RunFile;
    static constexpr size_t kChunk = 1 << 16;
    static constexpr uint32_t kFree = 0xFFFFFFFFu;
    // Key ids by key: open addressing with linear probing over a table of
    // at most half-used slots, each the key's hash and id. Looking keys up
    // is the builder's hottest step; a flat table saves the pointer chasing
    // of a node-based map.
    struct Slot {
        uint32_t hash = 0;
        uint32_t id = kFree;
    };
    uint32_t Find(std::string_view key);
    std::vector<std::string> keys_;
    std::vector<Slot> slots_;
    std::vector<std::vector<uint64_t>> postings_;  // chunks of key id << 32 | document
    uint64_t count_ = 0;
};

// How the keys of a prefix are ordered: by their collation form up to the
// key end character, then by the whole form, then by their bytes. Keys
// whose whole forms are equal share an index line.
//
// With foldedKeys (the keys of a UTF-8 database: folded form, key end,
// original spelling) keys share a line when their compared parts are equal;
// the line shows the first spelling after the key end in byte order, or the
// folded form when no key of the line has one.
struct KeyOrder {
    const uint8_t *cmpTab = nullptr;
    uint8_t keyEndChar = 0;
    bool foldedKeys = false;
};

// The collation forms of key: cmp (cut at the key end character, blanks
// around it trimmed) and full.
void KeyForms(const KeyOrder &order, std::string_view key, std::string *cmp, std::string *full);

// A temporary file of the build beside its output, removed when the object
// goes and when the process is ended by a signal. Written at its end,
// read at any position.
class TempFile {
public:
    explicit TempFile(std::string path);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    void Append(const void *p, size_t n);
    void Flush();
    // Reads n bytes at pos; fails the build when they are not there.
    void ReadAt(uint64_t pos, void *p, size_t n) const;
    uint64_t size() const { return size_; }
    void Clear();  // empties the file for reuse

private:
    std::string path_;
    int fd_ = -1;
    int slot_ = -1;
    std::string buf_;
    uint64_t size_ = 0;
};

// One index line after merging: its key (the first of the keys that share
// the line) and its documents.
using LineFn = std::function<void(const std::string &key, const std::vector<uint32_t> &docs)>;

class RunFile {
public:
    explicit RunFile(std::string path) : file_(std::move(path)) {}
    // Sorts the collections (one per prefix) and appends them as one run.
    // The collections are emptied.
    void Spill(std::vector<KeyCollection> &colls, const std::vector<KeyOrder> &orders);
    // Merges the runs of one prefix in key order; fn is called once per
    // index line. bufferBytes is the read buffer of each run; consumed
    // counts the run bytes read, for progress.
    void Merge(size_t prefix, const KeyOrder &order, size_t bufferBytes, const LineFn &fn,
               uint64_t *consumed) const;
    size_t runs() const { return segments_.size(); }
    uint64_t bytes() const { return file_.size(); }
    void Clear() {
        segments_.clear();
        file_.Clear();
    }

private:
    struct Segment {
        uint64_t off = 0, len = 0;
    };
    TempFile file_;
    std::vector<std::vector<Segment>> segments_;  // per run, per prefix
};

}  // namespace rt::build

#endif  // RT_TOOLS_BUILD_RUNS_H
