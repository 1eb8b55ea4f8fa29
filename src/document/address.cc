// address.cc - positions to document numbers, reference records and their
// prefetch (see address.h).
#include "document/address.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "query/steps.h"
#include "retrieval/retrieval.h"
#include "storage/bitset.h"
#include "storage/blockread.h"
#include "storage/coding.h"
#include "storage/dbfiles.h"
#include "storage/format.h"
#include "storage/sparse.h"
#include "storage/tmpstore.h"

namespace rt {

namespace {

// Bytes of the sort list read at a time: a whole number of entries.
constexpr uint32_t kSortBlockBytes = kSortEntryBytes * 16384;
// Bytes of the reference file read at a time (at least one record).
constexpr uint32_t kRefBlockBytes = 4096;
// A failed read of the sort list ends the walk; one of the reference file
// is RT_ReadRef.
constexpr BlockCodes kSortBlockCodes{RT_ReadSor, RT_ReadSor, RT_ReadSor, RT_ReadSor};
constexpr BlockCodes kRefBlockCodes{RT_ReadRef, RT_ReadRef, RT_ReadRef, RT_ReadRef};

// Process-wide state of this module, beside the caches in lpGData. The block
// cache holds part of the selected sort file's list. It is trusted only
// while the sort cache words of lpGData still hold what the last walk left
// there: selecting a sort file, a search and the reset of the step list all
// clear those words, and with them the block. sortSet and sortSetSize name
// the set the sort cache words were filled for. Lives for the process;
// nothing needs releasing.
struct AddressState {
    BlockReader sortList{kSortBlockCodes};  // reads into `block`
    uint32_t blockSortNr = 0;         // sort file the block was read from
    BlockReader refs{kRefBlockCodes};  // reference records, in refBlock
    std::vector<uint8_t> refBlock;
    uint32_t notedPos = kNoDoc;      // sort cache words after the last walk
    uint32_t notedFilePos = kNoDoc;
    const uint8_t *sortSet = nullptr;
    uint32_t sortSetSize = 0;
    uint8_t block[kSortBlockBytes];
};
AddressState gAddr;

bool SortSelected(const GData *g) { return g && g->sortStream && g->sortNr != 0; }

// Makes the block cache hold the entry at file position pos (3 bytes) and
// points *p at it. False when the file holds no whole entry there.
bool LoadSortBlock(const GData *g, uint64_t pos, const uint8_t **p) {
    BlockReader &r = gAddr.sortList;
    if (gAddr.blockSortNr != g->sortNr) r.Forget();
    gAddr.blockSortNr = g->sortNr;
    r.SetFile(g->sortStream, g->sortLength, DbOrder());
    r.UseBuffer(gAddr.block, sizeof gAddr.block);
    const uint64_t start = g->sortListStart + (pos - g->sortListStart) / kSortBlockBytes * kSortBlockBytes;
    return r.FetchAround(pos, kSortEntryBytes, start, kSortBlockBytes, p) == 0;
}

// The sorted walk: the document of the (skip+1)-th list entry from file
// position `from` on that lies in the set. Sets *entryPos to that entry.
uint32_t WalkSortList(GData *g, const uint8_t *set, uint32_t n, uint64_t from, uint32_t skip,
                      uint64_t *entryPos) {
    const uint64_t limit = uint64_t(n) * 8;
    const ByteOrder order = DbOrder();
    uint64_t pos = from;
    for (;;) {
        const uint8_t *p;
        if (!LoadSortBlock(g, pos, &p)) return kNoDoc;
        const uint8_t *end = gAddr.sortList.data() + gAddr.sortList.held() - (kSortEntryBytes - 1);
        for (; p < end; p += kSortEntryBytes, pos += kSortEntryBytes) {
            const uint32_t v = Load24(p, order);
            if (v == 0 || v > limit) return kNoDoc;
            const uint32_t d = v - 1;
            // A null set holds every document of the database; an entry
            // beyond the database is no document of it.
            if (set ? !(set[d >> 3] & (0x80u >> (d & 7))) : d >= g->docCount) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            *entryPos = pos;
            return d;
        }
    }
}

void NoteSortCache(const GData *g) {
    gAddr.notedPos = g->sortCachePos;
    gAddr.notedFilePos = g->sortCacheFilePos;
}

uint32_t SortedDocNr(GData *g, const uint8_t *set, uint32_t n, uint32_t k) {
    if (!set) n = g->bitSetBytes;
    if (g->sortCachePos == kNoDoc || g->sortCachePos != gAddr.notedPos ||
        g->sortCacheFilePos != gAddr.notedFilePos)
        gAddr.sortList.Forget();
    uint64_t from = g->sortListStart;
    uint32_t skip = k;
    const bool sameSet = gAddr.sortSet == set && gAddr.sortSetSize == n;
    if (g->sortCachePos != kNoDoc && g->sortCacheFilePos != kNoDoc && sameSet && g->sortCachePos <= k &&
        g->sortCacheFilePos >= g->sortListStart && (g->sortCacheFilePos - g->sortListStart) % kSortEntryBytes == 0) {
        from = g->sortCacheFilePos;
        skip = k - g->sortCachePos;
    }
    g->sortCachePos = k;
    gAddr.sortSet = set;
    gAddr.sortSetSize = n;
    uint64_t entryPos = 0;
    const uint32_t d = WalkSortList(g, set, n, from, skip, &entryPos);
    if (d == kNoDoc) {
        g->sortCachePos = kNoDoc;
        g->sortCacheFilePos = kNoDoc;
        gAddr.sortList.Forget();
        NoteSortCache(g);
        return kNoDoc;
    }
    g->sortCacheFilePos = static_cast<uint32_t>(entryPos);
    NoteSortCache(g);
    return d;
}

// Position k in ascending document order, counting on from the cache.
uint32_t CountedDocNr(const uint8_t *set, uint32_t n, uint32_t k, uint32_t *cachedPos, uint32_t *cachedDoc) {
    if (k == kNoDoc) return kNoDoc;
    const uint32_t cp = *cachedPos, cd = *cachedDoc;
    if (cp != kNoDoc && cd != kNoDoc && cp == k) return cd;
    // c is the position of the last hit before byte `i`.
    int64_t c = -1;
    size_t i = 0;
    if (cp != kNoDoc && cd != kNoDoc && k > cp && cd / 8 < n) {
        i = cd / 8;
        const unsigned mask = (0xFF00u >> ((cd & 7) + 1)) & 0xFF;
        c = int64_t(cp) - Bits(uint8_t(set[i] & mask));
        if (c < -1) {
            c = -1;
            i = 0;
        }
    }
    const int64_t d = FindSetBit(set, n, uint64_t(int64_t(k) - c - 1), i);
    if (d < 0) return kNoDoc;
    *cachedPos = k;
    *cachedDoc = uint32_t(d);
    return uint32_t(d);
}

void ClearRefs(GData *g) {
    std::memset(g->refCache, 0, sizeof g->refCache);
    for (uint32_t &key : g->refKeys) key = kNoDoc;
    g->refFirst = kNoDoc;
    g->refLast = 0;
}

}  // namespace

uint32_t GetAbsolutDocNr(const uint8_t *set, uint32_t n, uint32_t k, uint32_t *cachedPos,
                         uint32_t *cachedDoc) {
    GData *g = lpGData;
    if (SortSelected(g)) return SortedDocNr(g, set, n, k);
    if (!set) return k;
    uint32_t cp = cachedPos ? *cachedPos : kNoDoc;
    uint32_t cd = cachedDoc ? *cachedDoc : kNoDoc;
    const uint32_t d = CountedDocNr(set, n, k, &cp, &cd);
    if (cachedPos) *cachedPos = cp;
    if (cachedDoc) *cachedDoc = cd;
    return d;
}

namespace {

// The reference reader, set to the open database's reference file, and the
// position and size of document d's record.
BlockReader &RefReader(const GData *g, uint32_t d, uint64_t *pos, uint32_t *size) {
    *size = RefRecordBytes(g->dbVersion, g->compression == 1);
    *pos = (uint64_t(g->firstRef) + d) * *size;
    const FileSlot &slot = g->slots[g->refSlot];
    BlockReader &refs = gAddr.refs;
    refs.SetFile(slot.stream, slot.length, DbOrder());
    refs.UseStorage(&gAddr.refBlock, kRefBlockBytes);
    return refs;
}

// True when document d's reference record is in the block read last, so
// that loading it costs no read.
bool RefHeld(uint32_t d) {
    const GData *g = lpGData;
    if (!g || d >= g->docCount) return false;
    uint64_t pos;
    uint32_t size;
    return RefReader(g, d, &pos, &size).Holds(pos, size);
}

}  // namespace

int LoadRef(uint32_t d, DocRef *ref, bool alone) {
    *ref = DocRef{};
    const GData *g = lpGData;
    if (!g) return RT_ReadRef;
    if (g->dbVersion < 1 || g->dbVersion > 3) return RT_DBVersion;
    if (d >= g->docCount) return RT_ReadRef;
    const bool packed = g->compression == 1;
    // Records are read a block at a time: the next ones are mostly wanted
    // next (prefetch, unsorted pages).
    uint64_t pos;
    uint32_t size;
    BlockReader &refs = RefReader(g, d, &pos, &size);
    const uint8_t *rec;
    if (refs.FetchAround(pos, size, pos, alone ? size : kRefBlockBytes, &rec) != 0) return RT_ReadRef;
    const RefRecord r = DecodeRefRecord(rec, g->dbVersion, packed, DbOrder());
    ref->position = r.position;
    ref->length = r.length;
    // Version 3 has no field area: its third word, the packed length, is
    // kept in fieldArea until LookupRef puts it in place.
    ref->fieldArea = g->dbVersion == 3 ? r.packedLength : r.fieldArea;
    ref->packedLength = g->dbVersion == 3 ? 0 : r.packedLength;
    return 0;
}

int LookupRef(uint32_t d, DocRef *ref) {
    GData *g = lpGData;
    if (!g) return RT_ReadRef;
    bool found = false;
    if (g->refFirst != kNoDoc && g->refLast >= g->refFirst) {
        const uint32_t count = std::min<uint32_t>(g->refLast - g->refFirst + 1, kRefCacheSize);
        for (uint32_t j = 0; j < count; ++j) {
            if (g->refKeys[j] == d) {
                *ref = g->refCache[j];
                found = true;
                break;
            }
        }
    }
    if (!found) {
        const int code = LoadRef(d, ref);
        if (code != 0) return code;
    }
    const bool packed = g->compression == 1;
    switch (g->dbVersion) {
        case 1:
            // A compressed version 1 record keeps its stored length, so that
            // every reader decompresses it alike.
            if (!packed) ref->packedLength = 0;
            break;
        case 2:
            ref->fieldArea = ref->length;
            if (!packed) ref->packedLength = 0;
            break;
        case 3:
            ref->packedLength = packed ? ref->fieldArea : 0;
            ref->fieldArea = ref->length;
            break;
        default:
            return RT_DBVersion;
    }
    return 0;
}

uint32_t SetRefBufferSize(uint32_t count) {
    const uint32_t size = count == 0 ? 1 : count > kRefCacheSize ? kRefCacheSize : count;
    if (lpGData) lpGData->refBufferSize = size;
    return size;
}

uint32_t GetRefBufferSize() { return lpGData ? lpGData->refBufferSize : 0; }

void ResetDocAddressing(bool sortCache) {
    GData *g = lpGData;
    if (!g) return;
    g->loadedStep = kNoDoc;
    g->cachedPos = kNoDoc;
    g->cachedDoc = kNoDoc;
    ClearRefs(g);
    if (sortCache) {
        g->sortCachePos = kNoDoc;
        g->sortCacheFilePos = kNoDoc;
    }
}

namespace {

// Reads the hit set of step s into the client's bit set buffer unless it is
// there already. Sets *all when the step holds every document (it is then
// addressed like step 0).
int LoadStepSet(ClientData *dt, GData *g, uint32_t s, uint32_t k, bool *all) {
    const int32_t e = GetFindEntryNo(dt, s);
    if (e < 0) return -e;
    const FindEntry &fe = gFindList.entries[e];
    if (fe.hits == 0) return RT_EmptyOrder;
    if (fe.hits == g->docCount) {
        *all = true;
        return 0;
    }
    if (k >= fe.hits) return RT_RangeErr;
    const BufSlot &buf = dt->buf[dt->tmpBufSlot];
    if (!buf.ptr || buf.size < g->bitSetBytes) return RT_ReadTmp;
    if (g->loadedStep != s) {
        // A step written from a document list is addressed through the list;
        // the buffer's bits are filled only when a sort order needs them.
        if (const DocList *docs = BlockDocs(dt, fe.block)) {
            SetLoadedDocs(dt, *docs);
        } else {
            DropLoadedDocs(dt);
            const int code = LoadAccToTmp(dt, fe.block);
            if (code != 0) return code;
        }
        g->cachedPos = kNoDoc;
        g->cachedDoc = kNoDoc;
        g->refFirst = kNoDoc;
        g->refLast = 0;
        // The buffer holds another set now; a sort cache filled for the
        // buffer's previous set no longer applies.
        g->sortCachePos = kNoDoc;
        g->sortCacheFilePos = kNoDoc;
    }
    g->loadedStep = s;
    return 0;
}

}  // namespace

int GetDocNo(ClientData *dt, uint32_t step, uint32_t k, uint32_t *doc) {
    *doc = 0;
    GData *g = lpGData;
    if (!g || !dt) return RT_IllPara;
    uint8_t *set = nullptr;
    const DocList *list = nullptr;
    uint32_t n = 0;
    bool all = step == 0;
    uint32_t d;
    if (!all) {
        const int code = LoadStepSet(dt, g, step, k, &all);
        if (code != 0) {
            g->loadedStep = kNoDoc;
            return code;
        }
    }
    if (all) {
        if (k >= g->docCount) {
            g->loadedStep = kNoDoc;
            return RT_RangeErr;
        }
        d = GetAbsolutDocNr(nullptr, 0, k, nullptr, nullptr);
    } else {
        set = dt->buf[dt->tmpBufSlot].ptr;
        n = g->bitSetBytes;
        list = LoadedDocs(dt);
        if (list != nullptr && SortSelected(g)) {
            std::memset(set, 0, n);
            SetDocBits(set, *list);
            DropLoadedDocs(dt);
            list = nullptr;
        }
        d = list != nullptr ? (k < list->size() ? (*list)[k] : kNoDoc)
                            : GetAbsolutDocNr(set, n, k, &g->cachedPos, &g->cachedDoc);
    }
    if (d == kNoDoc) {
        g->loadedStep = kNoDoc;
        return RT_RangeErr;
    }
    *doc = d;

    // Prefetch the references of this and the following positions, as far
    // as they lie in the block that this position's record is read with: a
    // read for each further record would cost more than it saves when the
    // hits are far apart (a position outside the prefetched ones is loaded
    // when it is asked for). The position and sort caches are kept as they
    // stand for position k, so that the next position counts on from here.
    if (g->refFirst != kNoDoc && g->refFirst <= k && k <= g->refLast) return 0;
    const uint32_t savedPos = g->cachedPos, savedDoc = g->cachedDoc;
    const uint32_t savedSortPos = g->sortCachePos, savedSortFile = g->sortCacheFilePos;
    ClearRefs(g);
    g->refFirst = k;
    uint32_t cur = d;
    auto docAt = [&](uint32_t pos) {
        return all    ? GetAbsolutDocNr(nullptr, 0, pos, nullptr, nullptr)
               : list ? (pos < list->size() ? (*list)[pos] : kNoDoc)
                      : GetAbsolutDocNr(set, n, pos, &g->cachedPos, &g->cachedDoc);
    };
    const uint64_t recordBytes = RefRecordBytes(g->dbVersion, g->compression == 1);
    for (uint32_t j = 0; j < g->refBufferSize && j < kRefCacheSize; ++j) {
        if (j > 0 && !RefHeld(cur)) break;
        const uint32_t next = k + j + 1 == kNoDoc ? kNoDoc : docAt(k + j + 1);
        // The first record is read with the block after it only when the
        // next hit's record lies in that block; a lone hit reads its record.
        const bool alone =
            j == 0 && (next == kNoDoc || next < cur || uint64_t(next - cur) * recordBytes >= kRefBlockBytes);
        if (LoadRef(cur, &g->refCache[j], alone) != 0) {
            g->refCache[j] = DocRef{};
            if (j == 0) {
                g->refFirst = kNoDoc;
                g->refLast = 0;
            }
            break;
        }
        g->refKeys[j] = cur;
        g->refLast = k + j;
        cur = next;
        if (cur == kNoDoc) break;
    }
    g->cachedPos = savedPos;
    g->cachedDoc = savedDoc;
    g->sortCachePos = savedSortPos;
    g->sortCacheFilePos = savedSortFile;
    NoteSortCache(g);
    return 0;
}

}  // namespace rt
