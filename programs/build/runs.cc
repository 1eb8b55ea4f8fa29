// runs.cc - collecting keys, sorted runs and their merge (see runs.h).
#include "runs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "outfile.h"
#include "storage/collate.h"
#include "tempfiles.h"

namespace rt::build {

// Returns the dense id of key, adding it when new. The table grows before probing so it is never
// more than half full, and a probe always reaches a free slot. On the first call with no slots,
// (0+1)*2 > 0, so it grows to 1024 slots. With 1024 slots it grows when the 513th key arrives,
// since 1026 > 1024. Sizes stay powers of two, so `& mask` wraps.
uint32_t KeyCollection::Find(std::string_view key) {
    if ((keys_.size() + 1) * 2 > slots_.size()) {
        // Grow to twice the slots and place every key again.
        std::vector<Slot> old(std::max<size_t>(1024, slots_.size() * 2));
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot &s : old) {
            if (s.id == kFree) continue;
            size_t i = s.hash & mask;
            while (slots_[i].id != kFree) i = (i + 1) & mask;
            // Rehashing reuses the stored 32-bit hash, so no key string is hashed again.
            slots_[i] = s;
        }
    }
    const uint32_t h = uint32_t(std::hash<std::string_view>{}(key));
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    for (;;) {
        Slot &s = slots_[i];
        if (s.id == kFree) {
            s.hash = h;
            s.id = uint32_t(keys_.size());
            keys_.emplace_back(key);
            return s.id;
        }
        // The cheap hash compare comes first; the string compare settles collisions of the
        // truncated hash.
        if (s.hash == h && keys_[s.id] == key) return s.id;
        i = (i + 1) & mask;
    }
}

// The budget estimate: 12 is the 8-byte posting plus its 4-byte document in the docs array that
// Spill builds.
size_t KeyCollection::Add(std::string_view key, uint32_t doc) {
    size_t bytes = 12;  // the posting, and its document while the run is sorted
    const size_t before = keys_.size();
    const uint32_t id = Find(key);
    // A new key: the string, its slots, and when sorting its two collation
    // forms, their places and its rank.
    if (keys_.size() != before) bytes += 144 + 5 * key.size();
    // Postings go into fixed chunks of kChunk so growing never copies one huge vector, and Spill
    // can free chunks one by one.
    if (count_ % kChunk == 0) {
        postings_.emplace_back();
        postings_.back().reserve(kChunk);
    }
    // The key id goes in the high 32 bits and the document in the low ones. Spill splits them
    // again with `>> 32` and a truncating cast.
    postings_.back().push_back(uint64_t(id) << 32 | doc);
    ++count_;
    return bytes;
}

// cmp is the collation form of the key cut before keyEndChar with surrounding blanks trimmed. full
// is the form of the whole key, except that with foldedKeys full equals cmp, so every spelling
// after the key end shares one line.
void KeyForms(const KeyOrder &order, std::string_view key, std::string *cmp, std::string *full) {
    char buf[kCollateArea];
    std::string_view c = key;
    if (order.keyEndChar) {
        size_t e = c.find(char(order.keyEndChar));
        if (e != std::string_view::npos) c = c.substr(0, e);
        while (!c.empty() && c.back() == ' ') c.remove_suffix(1);
        while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
    }
    size_t l = Char2DblChar(order.cmpTab, buf, sizeof buf, c.data(), c.size());
    cmp->assign(buf, l);
    // When nothing was cut or trimmed, the whole key's form is already in cmp.
    if (c.size() == key.size() || order.foldedKeys) {
        *full = *cmp;
    } else {
        l = Char2DblChar(order.cmpTab, buf, sizeof buf, key.data(), key.size());
        full->assign(buf, l);
    }
}

// ---------------------------------------------------------------------

TempFile::TempFile(std::string path) : path_(std::move(path)) {
    // The path is registered before the file exists, so a signal right after open still removes
    // it. The slot is forgotten again when open fails.
    slot_ = RegisterTempFile(path_);
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        ForgetTempFile(slot_);
        Throw("cannot create " + Quote(path_) + ": " + std::strerror(errno));
    }
}

TempFile::~TempFile() {
    close(fd_);
    unlink(path_.c_str());
    ForgetTempFile(slot_);
}

// size_ counts buffered bytes too, so size() is the logical length. The buffer is written out at 1
// MiB.
void TempFile::Append(const void *p, size_t n) {
    buf_.append(static_cast<const char *>(p), n);
    size_ += n;
    if (buf_.size() >= (1u << 20)) Flush();
}

void TempFile::Flush() {
    // The buffer begins where the written part ends. For example, with size_ 3000 and 1000
    // buffered bytes it is written at offset 2000. Short writes are continued and EINTR retried.
    const uint64_t at = size_ - buf_.size();
    size_t done = 0;
    while (done < buf_.size()) {
        ssize_t w = pwrite(fd_, buf_.data() + done, buf_.size() - done, off_t(at + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) Throw("cannot write " + Quote(path_) + ": " + std::strerror(errno));
        done += size_t(w);
    }
    buf_.clear();
}

// This reads the file only, not buf_, so bytes appended since the last Flush are not seen; Spill
// flushes before any Merge. A read of 0 means the file is too short and throws without errno.
void TempFile::ReadAt(uint64_t pos, void *p, size_t n) const {
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd_, static_cast<char *>(p) + done, n - done, off_t(pos + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) Throw("cannot read " + Quote(path_) + (r < 0 ? ": " + std::string(std::strerror(errno)) : ""));
        done += size_t(r);
    }
}

void TempFile::Clear() {
    buf_.clear();
    size_ = 0;
    if (ftruncate(fd_, 0) != 0) Throw("cannot empty " + Quote(path_) + ": " + std::strerror(errno));
}

// ---------------------------------------------------------------------

namespace {

// Seven bits per byte, low bits first, with the high bit set on every byte but the last; 300
// becomes 0xAC 0x02.
void PutVarint(std::string &out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(char(uint8_t(v) | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

}  // namespace

// Writes one segment per prefix, in the order of colls. An empty collection still gets a segment,
// of length 0, which Merge skips.
void RunFile::Spill(std::vector<KeyCollection> &colls, const std::vector<KeyOrder> &orders) {
    std::vector<Segment> segs(colls.size());
    std::string out;
    for (size_t pi = 0; pi < colls.size(); ++pi) {
        KeyCollection &c = colls[pi];
        const size_t n = c.keys_.size();
        segs[pi].off = file_.size();
        if (n > 0) {
            // Collation forms of every key in one arena.
            std::string arena, cmp, full;
            std::vector<std::pair<uint32_t, uint32_t>> cmpForm(n), fullForm(n);
            for (size_t i = 0; i < n; ++i) {
                KeyForms(orders[pi], c.keys_[i], &cmp, &full);
                cmpForm[i] = {uint32_t(arena.size()), uint32_t(cmp.size())};
                arena += cmp;
                // Equal forms share one arena slice, saving space.
                if (full == cmp) {
                    fullForm[i] = cmpForm[i];
                } else {
                    fullForm[i] = {uint32_t(arena.size()), uint32_t(full.size())};
                    arena += full;
                }
            }
            auto view = [&](std::pair<uint32_t, uint32_t> f) {
                return std::string_view(arena).substr(f.first, f.second);
            };
            std::vector<uint32_t> order(n);
            std::iota(order.begin(), order.end(), 0u);
            // This is the same order as After in Merge (cmp, full, bytes), so each segment is
            // already in merge order.
            std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                int r = view(cmpForm[a]).compare(view(cmpForm[b]));
                if (r) return r < 0;
                r = view(fullForm[a]).compare(view(fullForm[b]));
                if (r) return r < 0;
                return c.keys_[a] < c.keys_[b];
            });
            // The forms and hash slots are freed before the rank, start and docs arrays are
            // allocated, lowering peak memory.
            std::string().swap(arena);
            std::vector<std::pair<uint32_t, uint32_t>>().swap(cmpForm);
            std::vector<std::pair<uint32_t, uint32_t>>().swap(fullForm);
            std::vector<KeyCollection::Slot>().swap(c.slots_);
            std::vector<uint32_t> rank(n);
            // rank inverts the sorted permutation: rank[key id] is its place in order.
            for (size_t r = 0; r < n; ++r) rank[order[r]] = uint32_t(r);
            // Counting sort of the postings by rank; each key's documents
            // stay ascending. A chunk is freed once it is placed.
            std::vector<uint64_t> start(n + 1, 0);
            for (const auto &chunk : c.postings_)
                for (uint64_t post : chunk) ++start[rank[post >> 32] + 1];
            // Prefix sums: rank r's documents occupy [start[r], start[r+1]). Counts 2 and 1 give
            // start {0, 2, 3}.
            for (size_t i = 1; i <= n; ++i) start[i] += start[i - 1];
            std::vector<uint32_t> docs(c.count_);
            {
                std::vector<uint64_t> fill(start.begin(), start.end() - 1);
                for (auto &chunk : c.postings_) {
                    // Postings are visited in insertion order, so each key's documents stay
                    // ascending, as Add received them.
                    for (uint64_t post : chunk) docs[fill[rank[post >> 32]]++] = uint32_t(post);
                    std::vector<uint64_t>().swap(chunk);
                }
            }
            for (size_t r = 0; r < n; ++r) {
                const std::string &key = c.keys_[order[r]];
                out.clear();
                PutVarint(out, key.size());
                out += key;
                // Repeats of a document (a key twice in one record) are dropped.
                uint64_t cnt = 0;
                // Repeats are adjacent because documents are ascending, so counting distinct
                // neighbours suffices.
                for (uint64_t i = start[r]; i < start[r + 1]; ++i)
                    if (i == start[r] || docs[i] != docs[i - 1]) ++cnt;
                PutVarint(out, cnt);
                // prev restarts per key; the first difference is from 0, as Cursor::Next expects.
                uint32_t prev = 0;
                for (uint64_t i = start[r]; i < start[r + 1]; ++i) {
                    if (i != start[r] && docs[i] == docs[i - 1]) continue;
                    PutVarint(out, docs[i] - prev);
                    prev = docs[i];
                }
                file_.Append(out.data(), out.size());
            }
        }
        segs[pi].len = file_.size() - segs[pi].off;
        // Resetting the collection empties it and drops its memory.
        c = KeyCollection();
    }
    // Merge reads with ReadAt, which sees only flushed bytes.
    file_.Flush();
    segments_.push_back(std::move(segs));
}

namespace {

// Reads the entries of one run's segment in order.
class Cursor {
public:
    Cursor(const TempFile &f, uint64_t off, uint64_t len, size_t bufferBytes, size_t run)
        : run(run), f_(f), pos_(off), end_(off + len), cap_(bufferBytes) {}

    // Reads the next entry into key, docs and the forms; false at the end.
    bool Next(const KeyOrder &order) {
        // The end of the segment is reached only when both the buffer and the segment are used up.
        if (bp_ == bl_ && pos_ == end_) return false;
        key.resize(size_t(Varint()));
        for (auto &ch : key) ch = char(Byte());
        docs.resize(size_t(Varint()));
        uint32_t prev = 0;
        // Each document is the running sum of the differences.
        for (auto &d : docs) d = prev += uint32_t(Varint());
        KeyForms(order, key, &cmp, &full);
        return true;
    }
    size_t run;
    uint64_t consumed = 0;
    std::string key, cmp, full;
    std::vector<uint32_t> docs;

private:
    uint8_t Byte() {
        if (bp_ == bl_) {
            if (pos_ == end_) Throw("a run file ends early");
            // consumed grows by whole buffer loads, so progress advances in steps of up to
            // bufferBytes.
            bl_ = size_t(std::min<uint64_t>(cap_, end_ - pos_));
            buf_.resize(bl_);
            f_.ReadAt(pos_, buf_.data(), bl_);
            pos_ += bl_;
            consumed += bl_;
            bp_ = 0;
        }
        return uint8_t(buf_[bp_++]);
    }
    uint64_t Varint() {
        uint64_t v = 0;
        // At most 10 bytes are read; a longer chain of continuation bytes throws.
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = Byte();
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        Throw("a run file holds a malformed number");
    }

    const TempFile &f_;
    uint64_t pos_, end_;
    size_t cap_;
    std::vector<char> buf_;
    size_t bp_ = 0, bl_ = 0;
};

// Heap order: the smallest entry on top; equal keys in run order.
bool After(const Cursor *a, const Cursor *b) {
    int r = a->cmp.compare(b->cmp);
    if (r) return r > 0;
    r = a->full.compare(b->full);
    if (r) return r > 0;
    r = a->key.compare(b->key);
    if (r) return r > 0;
    return a->run > b->run;
}

}  // namespace

void RunFile::Merge(size_t prefix, const KeyOrder &order, size_t bufferBytes, const LineFn &fn,
                    uint64_t *consumed) const {
    std::vector<Cursor> cursors;
    // reserve is needed: heap holds pointers into cursors, and a reallocation would leave them
    // dangling.
    cursors.reserve(segments_.size());
    for (size_t r = 0; r < segments_.size(); ++r) {
        const Segment &s = segments_[r][prefix];
        if (s.len) cursors.emplace_back(file_, s.off, s.len, bufferBytes, r);
    }
    std::vector<Cursor *> heap;
    for (auto &c : cursors)
        if (c.Next(order)) heap.push_back(&c);
    std::make_heap(heap.begin(), heap.end(), After);

    std::string lineKey, lineFull, lastKey;
    std::vector<uint32_t> docs;
    bool open = false, mixed = false;
    auto finish = [&]() {
        if (!open) return;
        if (mixed) {
            // Keys that share a line: their documents interleave.
            std::sort(docs.begin(), docs.end());
            docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
        }
        fn(lineKey, docs);
        open = false;
    };
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), After);
        Cursor *c = heap.back();
        // A new line starts when the full form changes. A different key with the same full form
        // joins the line and marks it mixed.
        if (!open || c->full != lineFull) {
            finish();
            open = true;
            mixed = false;
            lineKey = c->key;
            lineFull = c->full;
            lastKey = c->key;
            docs.clear();
        } else if (c->key != lastKey) {
            mixed = true;
            lastKey = c->key;
            // A spelling to show beats the bare folded form.
            if (order.foldedKeys && lineKey.find(char(order.keyEndChar)) == std::string::npos) lineKey = c->key;
        }
        docs.insert(docs.end(), c->docs.begin(), c->docs.end());
        // The difference is taken around Next because Next may load the next buffer.
        const uint64_t had = c->consumed;
        if (c->Next(order)) std::push_heap(heap.begin(), heap.end(), After);
        else heap.pop_back();
        if (consumed) *consumed += c->consumed - had;
    }
    // This emits the last open line.
    finish();
}

}  // namespace rt::build
