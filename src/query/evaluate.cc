// evaluate.cc - query evaluation (see evaluate.h).
//
// Berechne lists the nodes of the tree before their operands and works the
// list from its end with a stack whose entries live in the temporary result
// store. Term leaves are searched in the index (exact keys and right and left
// truncation by a key range; containment, prefix-and-suffix and wildcard
// terms by scanning the leaf lines of a key range, read in large blocks).
#include "query/evaluate.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/hooks.h"
#include "platform/text.h"
#include "query/keys.h"
#include "query/query_facts.h"
#include "query/steps.h"
#include "retrieval/retrieval.h"
#include "storage/access.h"
#include "storage/bitset.h"
#include "storage/blockread.h"
#include "storage/collate.h"
#include "storage/gdata.h"
#include "storage/bufslot.h"
#include "storage/client.h"
#include "storage/idxline.h"
#include "storage/search.h"
#include "storage/sparse.h"
#include "storage/tmpstore.h"
#include "unicode/utf8_text.h"

namespace rt {

namespace {

constexpr int kMaxListEntries = 512;
constexpr uint32_t kProgressTotal = 1000000;
// Leaf lines read per block in the scans.
constexpr uint32_t kScanBlockBytes = 1u << 20;
constexpr BlockCodes kScanBlockCodes{RT_ReadPfx, RT_RdSeekPfx, RT_ReadPfx, RT_MemShort};
constexpr size_t kNormSize = 600;
// Longest key text of an index line (lineLen is at most 255).
constexpr size_t kMaxLineKey = 255;

uint32_t SetBytes() { return lpGData ? lpGData->bitSetBytes : 0; }

bool IsReservedOrBuffer(int32_t s) { return s >= 0 || s == kSetAll || s == kSetNone; }

void Progress(double done) {
    if (!gCallbacks.CallFileTrans) return;
    if (done < 0) done = 0;
    if (done > 1) done = 1;
    ReportFileTrans(kProgressTotal, static_cast<uint32_t>(done * kProgressTotal));
}

// Collation form of text[0..len) into dst (kNormSize bytes); returns its length.
// Gives what Char2DblChar gives for texts of these lengths; written out here
// because the scans call it once per index line.
size_t CollationForm(const char *text, size_t len, char *dst) {
    const uint8_t *tab = QfCmpTab();
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        uint8_t primary = tab[2 * c], secondary = tab[2 * c + 1];
        if (primary == 0 || o + 1 >= kNormSize) break;
        dst[o++] = static_cast<char>(primary);
        if (secondary) {
            if (o + 1 >= kNormSize) break;
            dst[o++] = static_cast<char>(secondary);
        }
    }
    dst[o] = 0;
    return o;
}

// Folding back from the collation form: for every pair of primary and
// non-zero secondary weight, the lowest character that has it (-1 none).
// Built once per wildcard scan; it gives what DblChar2Char gives, without a
// search of the table for every byte.
struct FoldBack {
    int16_t pairChar[65536];
    void Build(const uint8_t *cmpTab) {
        std::fill(std::begin(pairChar), std::end(pairChar), int16_t(-1));
        for (int c = 255; c >= 0; --c) {
            uint8_t p = cmpTab[2 * c], q = cmpTab[2 * c + 1];
            if (q) pairChar[(p << 8) | q] = int16_t(c);
        }
    }
};

// Collation form folded back into single characters; returns its length.
size_t NormalForm(const FoldBack &fb, const char *text, size_t len, char *dst) {
    char tmp[kNormSize];
    size_t n = CollationForm(text, len, tmp);
    size_t o = 0;
    for (size_t i = 0; i < n && o + 1 < kNormSize;) {
        if (i + 1 < n) {
            int16_t c = fb.pairChar[(uint8_t(tmp[i]) << 8) | uint8_t(tmp[i + 1])];
            if (c >= 0) {
                dst[o++] = char(c);
                i += 2;
                continue;
            }
        }
        dst[o++] = tmp[i++];
    }
    dst[o] = 0;
    return o;
}

bool IsSingleChar(char c) { return c && std::strchr(QfWord(kQfSingle), c); }

// --- Scans over the leaf lines of a key range ---

enum class ScanKind { Contains, PrefixSuffix, Wildcard };

struct ScanSpec {
    ScanKind kind;
    char pattern[kNormSize];  // contains: pattern; prefix-suffix: suffix; wildcard: tail
    size_t patternLen;
    size_t stemLen;  // wildcard: normalised stem length
    bool utf8 = false;  // wildcard: a UTF-8 database, where `?` stands for one character
    std::unique_ptr<FoldBack> foldBack;  // wildcard only
};

// The wildcard rule by characters: after the stem one character (the first
// wildcard), then exactly the characters of the tail, each `?` of it
// matching any one character. The line's folded key begins with the stem
// (the key range sees to that).
bool Utf8WildcardMatches(const ScanSpec &spec, std::string_view line) {
    const size_t s = spec.stemLen;
    if (line.size() <= s) return false;
    const std::string_view rest = line.substr(s + Utf8CharLen(line, s));
    const std::string_view tail(spec.pattern, spec.patternLen);
    size_t a = 0, b = 0;
    while (a < rest.size() && b < tail.size()) {
        const size_t la = Utf8CharLen(rest, a), lb = Utf8CharLen(tail, b);
        if (!(lb == 1 && IsSingleChar(tail[b])) && rest.substr(a, la) != tail.substr(b, lb)) return false;
        a += la;
        b += lb;
    }
    return a == rest.size() && b == tail.size();
}

bool LineMatches(const ScanSpec &spec, const char *key, size_t len) {
    char form[kNormSize];
    switch (spec.kind) {
        case ScanKind::Contains: {
            size_t n = CollationForm(key, len, form);
            if (spec.patternLen == 0) return true;
            if (spec.patternLen > n) return false;
            return std::string_view(form, n).find(std::string_view(spec.pattern, spec.patternLen)) != std::string_view::npos;
        }
        case ScanKind::PrefixSuffix: {
            size_t n = CollationForm(key, len, form);
            return n >= spec.patternLen && std::memcmp(form + n - spec.patternLen, spec.pattern, spec.patternLen) == 0;
        }
        case ScanKind::Wildcard: {
            if (spec.utf8) return Utf8WildcardMatches(spec, std::string_view(key, len));
            size_t n = NormalForm(*spec.foldBack, key, len, form);
            size_t s = spec.stemLen + 1;
            if (n < s || n - s != spec.patternLen) return false;
            for (size_t i = 0; i < spec.patternLen; ++i) {
                char t = spec.pattern[i];
                if (!IsSingleChar(t) && t != form[s + i]) return false;
            }
            return true;
        }
    }
    return false;
}

// Adds the access lists of leaf lines a..b (1-based, consecutive, matching)
// to the buffer.
int AddRun(ClientData *dt, int32_t buf, uint32_t *hits, uint32_t a, uint32_t aPos, uint32_t b,
           uint32_t bPos, uint32_t bCount, double base, double width) {
    SearchState &st = dt->search;
    st.firstLine = a + 1;
    st.lastLine = b + 1;
    st.lineCount = b - a + 1;
    st.firstPos = aPos;
    st.lastPos = bPos;
    st.lastCount = bCount;
    return LoadCntAcc(dt, buf, hits, base, width);
}

// Walks the hit range of a list-mode search over the prefix and adds every
// line that matches the scan to the buffer.
int ScanLines(ClientData *dt, int prefix, const ScanSpec &spec, int32_t buf, uint32_t *hits, double base,
              double width) {
    int rc = Search(dt, prefix, 1);
    if (rc) return rc;
    SearchState &st = dt->search;
    uint32_t first = st.firstLine;  // 1-based line number plus 1
    uint32_t n = st.lineCount;
    *hits = 0;
    std::memset(BufPtr(dt, buf), 0, SetBytes());
    if (n == 0 || first < 2) return 0;

    IdxView v;
    rc = MakeIdxView(dt, prefix, &v);
    if (rc) return rc;
    const PrefixRecord &rec = v.rec;
    if (rec.levels < 1 || rec.levels > 4 || rec.lineLen < 8) return RT_ReadPfx;
    uint32_t leaf = rec.levels - 1u;
    uint32_t lineLen = rec.lineLen;
    uint32_t total = rec.lineCount[leaf];
    uint32_t startLine = first - 1;  // 1-based
    if (startLine > total) return 0;
    if (n > total - startLine + 1) n = total - startLine + 1;
    std::FILE *f = v.stream;
    if (!f) return RT_RdSeekPfx;

    uint32_t perBlock = kScanBlockBytes / lineLen;
    std::vector<uint8_t> storage;
    BlockReader reader(kScanBlockCodes);
    reader.SetFile(f, v.fileLength, v.order);
    reader.UseStorage(&storage, size_t(perBlock) * lineLen);
    uint8_t lastLine[256];  // a last line cut short by the end of the file, padded with zeros

    // A run of consecutive matching lines is loaded in one go.
    bool inRun = false;
    uint32_t runA = 0, runAPos = 0, runB = 0, runBPos = 0, runBCount = 0;
    uint32_t runI = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t m = n - i < perBlock ? n - i : perBlock;
        uint64_t pos = uint64_t(rec.levelPos[leaf]) + uint64_t(startLine - 1 + i) * lineLen;
        size_t want = size_t(m) * lineLen;
        // The last line may be cut short by the end of the file: one byte
        // of it is enough.
        const uint8_t *block;
        rc = reader.FetchAround(pos, want - lineLen + 1, pos, want, &block);
        if (rc) return rc;
        const size_t got = reader.held();
        if (got < want) {
            std::memset(lastLine, 0, sizeof lastLine);
            std::memcpy(lastLine, block + size_t(m - 1) * lineLen, got - size_t(m - 1) * lineLen);
        }
        for (uint32_t j = 0; j < m; ++j, ++i) {
            const uint8_t *line = j + 1 == m && got < want ? lastLine : block + size_t(j) * lineLen;
            // The key as LoadIdxLine gives it: cut at keyEndChar, without blanks.
            std::string_view kv = LineKeyCompared(line, v);
            bool match = LineMatches(spec, kv.data(), kv.size() < kMaxLineKey ? kv.size() : kMaxLineKey);
            uint32_t lineNo = startLine + i;
            if (match) {
                uint32_t cnt = LineCount(line, v);
                uint32_t lpos = LinePos(line, v);
                if (!inRun) {
                    inRun = true;
                    runA = lineNo;
                    runAPos = lpos;
                    runI = i;
                }
                runB = lineNo;
                runBPos = lpos;
                runBCount = cnt;
            }
            if (inRun && (!match || i + 1 == n)) {
                rc = AddRun(dt, buf, hits, runA, runAPos, runB, runBPos, runBCount,
                            base + double(runI) / n * width, width * (runB - runA + 1) / n);
                if (rc) return rc;
                inRun = false;
            }
            if (i + 1 == n) continue;
            if (IsCanceled()) return RT_EmptyOrder;
            Progress(base + double(i) / n * width);
        }
    }
    return 0;
}

int ContainmentScan(ClientData *dt, int prefix, int32_t buf, uint32_t *hits, double base, double width) {
    ScanSpec spec{};
    spec.kind = ScanKind::Contains;
    spec.patternLen = CollationForm(dt->search.key1, std::strlen(dt->search.key1), spec.pattern);
    dt->search.key1[0] = 0;
    dt->search.key2[0] = kRangeEnd;
    dt->search.key2[1] = 0;
    dt->search.rangeFlag = 1;
    return ScanLines(dt, prefix, spec, buf, hits, base, width);
}

int PrefixSuffixScan(ClientData *dt, int prefix, int32_t buf, uint32_t *hits, double base, double width) {
    ScanSpec spec{};
    spec.kind = ScanKind::PrefixSuffix;
    spec.patternLen = CollationForm(dt->search.key2, std::strlen(dt->search.key2), spec.pattern);
    size_t n = std::strlen(dt->search.key1);
    std::memcpy(dt->search.key2, dt->search.key1, n);
    dt->search.key2[n] = kRangeEnd;
    dt->search.key2[n + 1] = 0;
    dt->search.rangeFlag = 1;
    return ScanLines(dt, prefix, spec, buf, hits, base, width);
}

int WildcardScan(ClientData *dt, int prefix, int32_t buf, uint32_t *hits, double base, double width) {
    ScanSpec spec{};
    spec.kind = ScanKind::Wildcard;
    char *k1 = dt->search.key1;
    size_t n = std::strlen(k1);
    size_t cut = 0;
    while (cut < n && !IsSingleChar(k1[cut])) ++cut;
    char stem[kNormSize];
    spec.foldBack.reset(new (std::nothrow) FoldBack);
    if (!spec.foldBack) return RT_MemShort;
    spec.foldBack->Build(QfCmpTab());
    spec.utf8 = DbIsUtf8();
    spec.stemLen = NormalForm(*spec.foldBack, k1, cut, stem);
    const char *tail = cut < n ? k1 + cut + 1 : k1 + n;
    spec.patternLen = NormalForm(*spec.foldBack, tail, std::strlen(tail), spec.pattern);
    k1[cut] = 0;
    std::memcpy(dt->search.key2, k1, cut);
    dt->search.key2[cut] = kRangeEnd;
    dt->search.key2[cut + 1] = 0;
    dt->search.rangeFlag = 1;
    return ScanLines(dt, prefix, spec, buf, hits, base, width);
}

// The access lists of the hit range of the last Search, one per index line.
// Left empty when there are more than maxLines of them or when they do not
// lie one after another in the access-list file the way the range's stretch
// says (the caller then reads the stretch whole).
int HitRangeSpans(ClientData *dt, int prefix, uint32_t maxLines, std::vector<AccSpan> *spans) {
    spans->clear();
    const SearchState &st = dt->search;
    if (st.lineCount == 0 || st.firstLine < 2) return 0;
    IdxView v;
    int rc = MakeIdxView(dt, prefix, &v);
    if (rc) return rc;
    if (v.rec.levels < 1 || v.rec.levels > 4 || v.rec.lineLen < 8) return RT_ReadPfx;
    const int leaf = int(v.rec.levels) - 1;
    const uint32_t perFetch = std::max<uint32_t>(v.bufSize / v.rec.lineLen, 1);
    const uint32_t first = st.firstLine - 1, n = st.lineCount;
    const uint32_t entry = std::max<uint32_t>(v.rec.entrySize, 1);
    for (uint32_t i = 0; i < n;) {
        // Few lines first: a search for one key usually ends after one.
        const uint32_t m = std::min({perFetch, n - i, std::max<uint32_t>(16, uint32_t(spans->size()))});
        const uint8_t *lines;
        rc = FetchLines(dt->search, v, leaf, first + i, m, &lines);
        if (rc) return rc;
        for (uint32_t j = 0; j < m; ++j, ++i) {
            const uint8_t *line = lines + size_t(j) * v.rec.lineLen;
            const AccSpan sp{LinePos(line, v), LineCount(line, v)};
            // Each list must start where the one before it ends.
            if (!spans->empty() && uint64_t(spans->back().pos) + uint64_t(spans->back().count) * entry != sp.pos) {
                spans->clear();
                return 0;
            }
            if (spans->size() >= maxLines) {
                spans->clear();
                return 0;
            }
            spans->push_back(sp);
            // A search for one key leaves the hit range open to the end of
            // the index; its lists end with the last line of its key.
            if (sp.pos == st.lastPos && sp.count == st.lastCount) {
                i = n;
                break;
            }
        }
    }
    if (spans->front().pos != st.firstPos || spans->back().pos != st.lastPos || spans->back().count != st.lastCount)
        spans->clear();
    return 0;
}

// The documents of a key or key range; with `within`, only those of them
// that `within` holds (the other operand of an AND is that small list), taken
// without a bit set of the whole range.
int RangeSearch(ClientData *dt, int prefix, int32_t buf, uint32_t *hits, double base, double width,
                const DocList *within, bool searched) {
    int rc = searched ? 0 : Search(dt, prefix, 0);
    if (rc) return rc;
    *hits = 0;
    if (!dt->search.found || dt->search.lineCount == 0) {
        SetSlotDocs(dt, buf, DocList());
        return 0;
    }
    // Looking each document of `within` up in every list pays when the
    // lists are long beside it: reading the range whole costs about one step
    // per entry, the look-ups about 16 per list and one per document of the
    // shorter side of each list (a search for one key has a few lines).
    const SearchState &st = dt->search;
    const uint64_t entries = st.lastPos >= st.firstPos ? (uint64_t(st.lastPos - st.firstPos) / 3 + st.lastCount) : 0;
    const uint64_t lines = st.rangeFlag != 0 ? st.lineCount : 1;
    if (within != nullptr && lines * 16 + std::min<uint64_t>(entries, lines * within->size()) < entries) {
        std::vector<AccSpan> spans;
        const uint64_t maxLines = entries / 64;
        if (lines <= maxLines)
            rc = HitRangeSpans(dt, prefix, uint32_t(std::min<uint64_t>(maxLines, UINT32_MAX)), &spans);
        if (rc) return rc;
        bool done = false;
        DocList docs;
        if (!spans.empty()) rc = FilterCntAcc(dt, spans, *within, &docs, &done, base, width);
        if (rc) return rc;
        if (done) {
            *hits = uint32_t(docs.size());
            SetSlotDocs(dt, buf, std::move(docs));
            return 0;
        }
    }
    return LoadCntAcc(dt, buf, hits, base, width);
}

// Copies the term's keys into the key areas; keys that they cannot hold are
// refused, nothing is cut.
int CopyTermKeys(ClientData *dt, const ParseNode *term) {
    SearchState &st = dt->search;
    if (term->keyLen > kKeyArea - 1 || term->key2Len > kKeyArea - 1) return P_ErrInExpr;
    std::memcpy(st.key1, term->key, term->keyLen);
    st.key1[term->keyLen] = 0;
    if (term->key2 && term->key2Len) std::memcpy(st.key2, term->key2, term->key2Len);
    st.key2[term->key2 ? term->key2Len : 0] = 0;
    return 0;
}

// The term whose index search TermBytes made last, while dt->search still
// holds it: DoQuery then takes that search instead of repeating it.
const ParseNode *gSearchedTerm = nullptr;

// The access-list bytes a term of one key or a key range (right truncation
// included) would read, from its index lines alone. False for a term of any
// other kind or one that fails; DoQuery then meets the failure.
bool TermBytes(ClientData *dt, const ParseNode *term, uint64_t *bytes) {
    gSearchedTerm = nullptr;
    if (!lpGData || term->type != NodeTerm) return false;
    const int prefix = static_cast<int>(term->prefix);
    if (prefix < 0 || prefix >= lpGData->prefixCount || prefix >= kMaxPrefixes) return false;
    const PrefixDef &pd = lpGData->prefixes[prefix];
    if (!pd.inIndex || HasWildcard(term->key, term->keyLen) || CopyTermKeys(dt, term) != 0) return false;
    const char *all = QfWord(kQfAll);
    if (term->keyLen == 1 && std::strchr(all, dt->search.key1[0])) return false;  // the whole prefix
    uint16_t trunc = 0;
    if (ProcessKeys(dt, term->relation, &trunc, InputConversion(prefix)) != 0) return false;
    if (trunc != TruncNone && trunc != TruncRight) return false;
    dt->search.prefix = prefix;
    if (Search(dt, prefix, 0) != 0) return false;
    gSearchedTerm = term;
    const SearchState &st = dt->search;
    if (!st.found || st.lineCount == 0 || st.lastPos < st.firstPos) {
        *bytes = 0;
        return true;
    }
    *bytes = uint64_t(st.lastPos - st.firstPos) + uint64_t(st.lastCount) * pd.rec.entrySize;
    return true;
}

// --- The evaluation stack in the temporary store ---

struct EvalStack {
    int32_t entries[kMaxListEntries];
    int count = 0;
};

int Push(ClientData *dt, EvalStack &st, int32_t set) {
    if (st.count >= kMaxListEntries) {
        ReleaseBuf(dt, set);
        return RT_HeapShort;
    }
    int32_t block = set;
    int rc = PageOutTmpAcc(dt, set, &block);
    ReleaseBuf(dt, set);
    if (rc) return rc;
    st.entries[st.count++] = block;
    return 0;
}

int Pop(ClientData *dt, EvalStack &st, int32_t *set) {
    *set = kSetErr;
    if (st.count == 0) return P_WhatType;
    int32_t block = st.entries[--st.count];
    st.entries[st.count] = -1;
    int rc = PageInTmpAcc(dt, block, set);
    if (block >= 0) ReleaseBlock(dt, block);
    return rc;
}

// AND of two sets of which one or both are document lists: the result is a
// list in slot a.
int32_t AndWithList(ClientData *dt, int32_t a, int32_t b) {
    const DocList *la = SlotDocs(dt, a), *lb = SlotDocs(dt, b);
    DocList out;
    if (la != nullptr && lb != nullptr) {
        out.reserve(std::min(la->size(), lb->size()));
        std::set_intersection(la->begin(), la->end(), lb->begin(), lb->end(), std::back_inserter(out));
    } else {
        const DocList &list = la != nullptr ? *la : *lb;
        const uint8_t *bits = dt->buf[la != nullptr ? b : a].ptr;
        out.reserve(list.size());
        for (uint32_t d : list)
            if (TestBit(bits, d)) out.push_back(d);
    }
    SetSlotDocs(dt, a, std::move(out));
    ReleaseBuf(dt, b);
    return a;
}

// OR of two sets of which one or both are document lists: two lists give a
// list (its bits filled in when it grows beyond the list limit); a list and
// a bit set give the bit set with the list's bits set.
int32_t OrWithList(ClientData *dt, int32_t a, int32_t b) {
    const DocList *la = SlotDocs(dt, a), *lb = SlotDocs(dt, b);
    if (la != nullptr && lb != nullptr) {
        DocList out;
        out.reserve(la->size() + lb->size());
        std::set_union(la->begin(), la->end(), lb->begin(), lb->end(), std::back_inserter(out));
        const bool large = out.size() > SparseLimit();
        SetSlotDocs(dt, a, std::move(out));
        if (large) MaterializeSlot(dt, a);
        ReleaseBuf(dt, b);
        return a;
    }
    const int32_t list = la != nullptr ? a : b, set = la != nullptr ? b : a;
    SetDocBits(dt->buf[set].ptr, *SlotDocs(dt, list));
    ReleaseBuf(dt, list);
    return set;
}

}  // namespace

int32_t Undiere(ClientData *dt, int32_t a, int32_t b) {
    if (a == kSetNone || b == kSetNone) {
        ReleaseBuf(dt, a);
        ReleaseBuf(dt, b);
        return kSetNone;
    }
    if (!IsReservedOrBuffer(a) || !IsReservedOrBuffer(b)) {
        ReleaseBuf(dt, a);
        ReleaseBuf(dt, b);
        return kSetErr;
    }
    if (a == kSetAll) return b;
    if (b == kSetAll) return a;
    if (SlotDocs(dt, a) != nullptr || SlotDocs(dt, b) != nullptr) return AndWithList(dt, a, b);
    CombineAND(BufPtr(dt, a), BufPtr(dt, b), SetBytes());
    ReleaseBuf(dt, b);
    return a;
}

int32_t Oderiere(ClientData *dt, int32_t a, int32_t b) {
    if (a == kSetAll || b == kSetAll) {
        ReleaseBuf(dt, a);
        ReleaseBuf(dt, b);
        return kSetAll;
    }
    if (!IsReservedOrBuffer(a) || !IsReservedOrBuffer(b)) {
        ReleaseBuf(dt, a);
        ReleaseBuf(dt, b);
        return kSetErr;
    }
    if (a == kSetNone) return b;
    if (b == kSetNone) return a;
    if (SlotDocs(dt, a) != nullptr || SlotDocs(dt, b) != nullptr) return OrWithList(dt, a, b);
    CombineOR(BufPtr(dt, a), BufPtr(dt, b), SetBytes());
    ReleaseBuf(dt, b);
    return a;
}

int32_t Negiere(ClientData *dt, int32_t a) {
    if (a == kSetNone) return kSetAll;
    if (a == kSetAll) return kSetNone;
    if (a < 0) return a;
    Negate(BufPtr(dt, a), SetBytes(), lpGData ? lpGData->lastWordMask : 0);
    return a;
}

int LadeSchritt(ClientData *dt, uint32_t step, int32_t *set) {
    *set = kSetErr;
    int32_t e = GetFindEntryNo(dt, step);
    if (e < 0) return -e;
    return LoadAcc(dt, gFindList.entries[e].block, set);
}

int DoQuery(ClientData *dt, ParseNode *term, int32_t *set, uint32_t *hitsOut, uint32_t leafNo, uint32_t leaves,
            const DocList *within) {
    *set = kSetErr;
    if (leaves != 0 && gCallbacks.CallFileTrans)
        ReportFileTrans(kProgressTotal,
                        static_cast<uint32_t>(uint64_t(leafNo ? leafNo - 1 : 0) * kProgressTotal / leaves));
    if (!lpGData) return RT_NoAcc;
    int prefix = static_cast<int>(term->prefix);
    if (prefix < 0 || prefix >= lpGData->prefixCount || prefix >= kMaxPrefixes) return P_NoLegalPfx;
    const PrefixDef &pd = lpGData->prefixes[prefix];
    if (!pd.inIndex) return RT_NoAcc;

    SearchState &st = dt->search;
    // The search TermBytes made for this term is still in dt->search.
    const bool searched = gSearchedTerm == term;
    gSearchedTerm = nullptr;
    if (int rc = CopyTermKeys(dt, term)) return rc;

    int32_t buf = -1;
    int rc = InitBuf(dt, SetBytes(), &buf);
    if (rc) return rc;
    uint32_t hits = 0;

    const char *all = QfWord(kQfAll);
    // Only "=" stands for the whole prefix: TI<* is refused by the key rules.
    bool wholePrefix = term->relation == RelEqual && term->keyLen == 1 && st.key1[0] && std::strchr(all, st.key1[0]) && st.key2[0] == 0 &&
                       pd.summaryPos != 0;
    if (wholePrefix) {
        std::FILE *f = pd.fileSlot < kMaxFileSlots ? lpGData->slots[pd.fileSlot].stream : nullptr;
        if (!f || FileSeek(f, pd.summaryPos, 0) != 1)
            rc = RT_RdSeekPfx;
        else if (ReadTmpBuffer(f, SetBytes(), BufPtr(dt, buf), DbOrder()) != 0)
            rc = RT_ReadPfx;
        else
            hits = CountBuffer(BufPtr(dt, buf), SetBytes());
    } else {
        const bool wild = HasWildcard(term->key, term->keyLen);
        uint16_t trunc = 0;
        rc = ProcessKeys(dt, term->relation, &trunc, InputConversion(prefix));
        double width = leaves ? 1.0 / leaves : 1.0;
        double base = leaves && leafNo ? double(leafNo - 1) / leaves : 0.0;
        st.prefix = prefix;
        if (rc == 0) {
            if (wild && st.rangeFlag == 0) {
                rc = WildcardScan(dt, prefix, buf, &hits, base, width);
            } else if (trunc == TruncNone || trunc == TruncRight) {
                rc = RangeSearch(dt, prefix, buf, &hits, base, width, within, searched);
            } else if (trunc == TruncLeft) {
                int inv = pd.inversePrefix;
                if (inv < 0 || inv >= lpGData->prefixCount || inv >= kMaxPrefixes) {
                    rc = P_WrongChar;
                } else {
                    if (DbIsUtf8()) {
                        // Characters reversed, as the builder reversed them.
                        Utf8Reverse(st.key1, std::strlen(st.key1));
                        Utf8Reverse(st.key2, std::strlen(st.key2));
                    } else {
                        strrev(st.key1);
                        strrev(st.key2);
                    }
                    term->prefix = static_cast<uint32_t>(inv);
                    st.prefix = inv;
                    rc = RangeSearch(dt, inv, buf, &hits, base, width, within, false);
                }
            } else if (trunc == TruncBoth) {
                rc = ContainmentScan(dt, prefix, buf, &hits, base, width);
            } else if (trunc == TruncInner) {
                rc = PrefixSuffixScan(dt, prefix, buf, &hits, base, width);
            } else {
                rc = P_WrongChar;
            }
        }
    }

    if (rc) {
        ReleaseBuf(dt, buf);
        *set = kSetNone;
        return rc;
    }
    if (hits == 0) {
        ReleaseBuf(dt, buf);
        *set = kSetNone;
    } else if (hits == lpGData->docCount) {
        ReleaseBuf(dt, buf);
        *set = kSetAll;
    } else {
        *set = buf;
    }
    if (hitsOut) *hitsOut = hits;
    return 0;
}

int Berechne(ClientData *dt, ParseNode *root, int32_t *result, uint32_t *leaf, uint32_t leaves) {
    *result = kSetErr;
    struct Item {
        ParseNode *node;
        uint32_t type;  // node type; 5 marks a reversed AND NOT
        bool cut;       // a term whose set may be cut to the list on top of the stack
    };
    struct Todo {
        ParseNode *node;
        bool cut;
    };
    std::unique_ptr<Item[]> list(new (std::nothrow) Item[kMaxListEntries]);
    std::unique_ptr<EvalStack> stack(new (std::nothrow) EvalStack);
    if (!list || !stack) return RT_MemShort;
    for (int32_t &e : stack->entries) e = -1;
    if (!root) return P_WhatType;
    gSearchedTerm = nullptr;

    // List every node before its operands; a leaf operand on the right goes
    // first, so that it is read back from the store right after it was written.
    // The operand of an AND (or the right one of an AND NOT) worked second
    // sees the other's set on top of the stack: a term there is cut to that
    // set when it is a small list, so a rare word ANDed with a wide range or
    // a common word never builds the wide set. Of two terms under an AND the
    // one with the shorter access lists goes first.
    int count = 0;
    Todo todo[kMaxListEntries];
    int todoCount = 0;
    todo[todoCount++] = {root, false};
    int rc = 0;
    while (todoCount > 0 && rc == 0) {
        const Todo t = todo[--todoCount];
        ParseNode *n = t.node;
        if (!n || n->type > 5) {
            rc = P_WhatType;
            break;
        }
        if (count >= kMaxListEntries) {
            rc = RT_HeapShort;
            break;
        }
        Item &it = list[count++];
        it.node = n;
        it.type = n->type;
        it.cut = t.cut && n->type == NodeTerm;
        if (n->type == NodeStep || n->type == NodeTerm) continue;
        if (!n->left || !n->right) {
            rc = P_WhatType;
            break;
        }
        if (todoCount + 2 > kMaxListEntries) {
            rc = RT_HeapShort;
            break;
        }
        bool rightLeaf = n->right->type == NodeStep || n->right->type == NodeTerm;
        const bool isAnd = n->type == NodeAnd;
        if (rightLeaf) {
            if (n->type == NodeNot) it.type = 5;
            ParseNode *first = n->left, *second = n->right;
            uint64_t leftBytes = 0, rightBytes = 0;
            // The right term is looked up only when the left one is too
            // wide to be held as a list.
            if (isAnd && n->left->type == NodeTerm && n->right->type == NodeTerm && TermBytes(dt, n->left, &leftBytes) &&
                leftBytes / 3 > SparseLimit() && TermBytes(dt, n->right, &rightBytes) && rightBytes < leftBytes)
                std::swap(first, second);
            todo[todoCount++] = {first, false};
            todo[todoCount++] = {second, isAnd || n->type == NodeNot};
        } else {
            todo[todoCount++] = {n->right, false};
            todo[todoCount++] = {n->left, isAnd};
        }
    }

    for (int i = count - 1; i >= 0 && rc == 0; --i) {
        const Item &it = list[i];
        int32_t s = kSetErr;
        if (it.type == NodeStep || it.type == NodeTerm) {
            ++*leaf;
            const int32_t top = stack->count > 0 ? stack->entries[stack->count - 1] : -1;
            const DocList *within = it.cut && top >= 0 ? BlockDocs(dt, top) : nullptr;
            if (it.type == NodeStep)
                rc = LadeSchritt(dt, it.node->step, &s);
            else
                rc = DoQuery(dt, it.node, &s, nullptr, *leaf, leaves, within);
            if (rc) {
                ReleaseBuf(dt, s);
                break;
            }
        } else {
            int32_t a = kSetErr, b = kSetErr;
            rc = Pop(dt, *stack, &a);
            if (rc == 0) rc = Pop(dt, *stack, &b);
            if (rc) {
                ReleaseBuf(dt, a);
                ReleaseBuf(dt, b);
                break;
            }
            switch (it.type) {
                case NodeOr: s = Oderiere(dt, a, b); break;
                case NodeAnd: s = Undiere(dt, a, b); break;
                case NodeNot: s = Undiere(dt, a, Negiere(dt, b)); break;
                default: s = Undiere(dt, Negiere(dt, a), b); break;
            }
        }
        rc = Push(dt, *stack, s);
    }
    if (rc == 0) {
        int32_t s = kSetErr;
        rc = Pop(dt, *stack, &s);
        if (rc == 0)
            *result = s;
        else
            ReleaseBuf(dt, s);
    }
    gSearchedTerm = nullptr;
    // Whatever is left on the stack goes back to the store.
    while (stack->count > 0) {
        int32_t block = stack->entries[--stack->count];
        if (block >= 0) ReleaseBlock(dt, block);
    }
    return rc;
}

}  // namespace rt
