// access.cc - access lists into bit sets, and bit set records in files.
//
// LoadCntAccFile reads the stretch of a hit range through a staging area in
// large spans (one positioned read per span, block reader), then decodes it in chunks of
// the client buffer's size, so that the cancel and progress calls come as
// often as with a buffer-sized read per chunk. A stored bit set inside the
// stretch is ORed into the target straight from the staging area.
#include "storage/access.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/file.h"
#include "platform/hooks.h"
#include "platform/options.h"
#include "retrieval/retrieval.h"
#include "storage/bitrec.h"
#include "storage/blockread.h"
#include "storage/bitset.h"
#include "storage/bufslot.h"
#include "storage/gdata.h"

namespace rt {

AccessState gAccess;

void SetAccVer(uint16_t version) { gAccess.accVer = version; }
uint16_t GetAccVer() { return gAccess.accVer; }

namespace {

// Staging area of the readers below: grown on demand, kept for the process
// (at most kMaxSpan bytes, or one bit set record).
struct AccessStaging {
    std::vector<uint8_t> bytes;
};
AccessStaging gStaging;

// Largest span read at once: a multiple of 3 near 1 MiB.
constexpr uint32_t kMaxSpan = 3 * 349525;

bool Reserve(size_t n) {
    if (gStaging.bytes.size() >= n) return true;
    try {
        gStaging.bytes.resize(n);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool SeekTo(std::FILE *f, uint64_t pos) {
    return f != nullptr && pos <= 0x7FFFFFFFu && FileSeek(f, int64_t(pos), 0) == 1;
}

bool ReadExact(std::FILE *f, void *dst, size_t n) {
    return f != nullptr && (n == 0 || QVReadFile(dst, n, f) == 1);
}

bool WriteExact(std::FILE *f, const void *src, size_t n) {
    return f != nullptr && (n == 0 || QVWriteFile(src, n, f) == 1);
}

// ORs n bytes of src into dst (all bytes, whole words first).
void OrBytes(uint8_t *dst, const uint8_t *src, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, dst + i, 8);
        std::memcpy(&b, src + i, 8);
        a |= b;
        std::memcpy(dst + i, &a, 8);
    }
    for (; i < n; ++i) dst[i] |= src[i];
}

// Codes of the access-list file's reads.
constexpr BlockCodes kAccBlockCodes{RT_ReadAcc, RT_RdSeekAcc, RT_ReadAcc, RT_MemShort};

void Progress(double base, double width, uint64_t done, uint64_t total) {
    if (gCallbacks.CallFileTrans == nullptr) return;
    double share = total == 0 ? 1.0 : double(done) / double(total);
    // Rounded to the nearest millionth, halves up, as lround does for these
    // non-negative values; done here so the library needs nothing from libm.
    const double millionths = (base + share * width) * 1000000.0;
    uint32_t rounded = uint32_t(millionths);
    if (millionths - double(rounded) >= 0.5) ++rounded;
    ReportFileTrans(1000000u, rounded);
}

// QVCOMP of section OPTION of retrieve.ini, read once per process.
bool CompressionOn() {
    if (gAccess.qvcomp < 0) gAccess.qvcomp = OptionCompression() ? 1 : 0;
    return gAccess.qvcomp == 1;
}

}  // namespace

int LoadAccC(uint8_t *target, uint32_t bits, const uint8_t *block, uint32_t len,
             uint32_t entrySize, uint32_t *count, ByteOrder order) {
    *count = 0;
    uint16_t ver = GetAccVer();
    if (ver == 0x103) {
        uint32_t n = 0;
        for (uint32_t i = 0; i + kAccEntryBytes <= len; i += kAccEntryBytes) {
            const uint8_t *p = block + i;
            if (IsAccBitSetMarker(p)) break;  // a stored bit set follows
            uint32_t v = LoadAcc103Entry(p);
            if (v == 0 || v - 1 >= bits) {
                *count = n;
                return RT_WrongDoc;
            }
            uint32_t d = v - 1;
            target[d >> 3] |= RevMask[d & 7];
            ++n;
        }
        *count = n;
        return 0;
    }
    if (ver == 0x100) {
        if (entrySize < 3) return RT_IdxVersion;
        uint32_t n = 0;
        for (uint32_t i = 0; i + entrySize <= len; i += entrySize) {
            const uint8_t *p = block + i;
            uint32_t b = Acc100Bit(p);
            uint32_t byteIndex = Acc100ByteIndex(p, order);
            // The document is byteIndex * 8 + b - 1; it must lie inside the set.
            if (b < 1 || b > 8 || uint64_t(byteIndex) * 8 + (b - 1) >= bits) {
                *count = n;
                return RT_WrongDoc;
            }
            target[byteIndex] |= RevMask[b - 1];
            ++n;
        }
        *count = n;
        return 0;
    }
    return RT_IdxVersion;
}

int LoadCntAccFile(const AccLoad &ld, uint8_t *target, uint32_t *hitCount, double base,
                   double width) {
    if (ld.lastPos < ld.firstPos) return RT_ReadAcc;
    const uint64_t total = uint64_t(ld.entrySize) * ld.lastCount + (ld.lastPos - ld.firstPos);
    const uint64_t lo = ld.firstPos, hi = lo + total;
    if (hi > ld.fileLength) return RT_ReadAcc;  // the stretch runs past the file
    const uint32_t step = GetAccVer() == 0x100 ? std::max<uint32_t>(ld.entrySize, 1) : 3;
    // Chunks hold whole entries, so that no entry is split between two.
    uint32_t chunk = std::max<uint32_t>(ld.bufferSize / step * step, step);
    const uint32_t part = std::max<uint32_t>(ld.bufferSize, 2);

    if (ld.stream == nullptr || lo > 0x7FFFFFFFu) return RT_RdSeekAcc;
    if (*hitCount == 0) std::memset(target, 0, ld.setBytes);

    // The stretch is read in spans of the staging area; nothing beyond it.
    BlockReader span(kAccBlockCodes);
    span.SetFile(ld.stream, hi, ld.order);
    span.UseStorage(&gStaging.bytes, SIZE_MAX);
    auto get = [&span](uint64_t at, uint32_t n, const uint8_t **p) {
        return span.FetchAround(at, n, at, std::max<uint32_t>(n, kMaxSpan), p);
    };
    uint64_t pos = lo;
    int rc = 0;
    while (pos < hi) {
        uint32_t n = uint32_t(std::min<uint64_t>(chunk, hi - pos));
        const uint8_t *p;
        rc = get(pos, n, &p);
        if (rc != 0) return rc;
        uint32_t decoded = 0;
        rc = LoadAccC(target, ld.docCount, p, n, ld.entrySize, &decoded, ld.order);
        if (rc != 0) return rc;
        uint64_t at = uint64_t(decoded) * kAccEntryBytes;
        bool marker = GetAccVer() == 0x103 && at + kAccEntryBytes <= n && IsAccBitSetMarker(p + at);
        if (!marker) {
            if (IsCanceled()) return RT_EmptyOrder;
            pos += n;
            Progress(base, width, pos - lo, total);
            continue;
        }
        // A stored bit set: marker, k, then setBytes bytes; the list takes
        // k x 3 bytes, which must hold the record and stay in the stretch.
        uint64_t markerPos = pos + at;
        const uint8_t *kp;
        rc = get(markerPos + kAccEntryBytes, 4, &kp);
        if (rc != 0) return rc;
        uint64_t k = Load32(kp, ld.order);
        if (k * kAccEntryBytes < kAccBitSetHeadBytes + uint64_t(ld.setBytes) || markerPos + k * kAccEntryBytes > hi)
            return RT_ReadAcc;
        for (uint64_t off = 0; off < ld.setBytes; off += part) {
            uint32_t m = uint32_t(std::min<uint64_t>(part, ld.setBytes - off));
            const uint8_t *q;
            rc = get(markerPos + kAccBitSetHeadBytes + off, m, &q);
            if (rc != 0) return rc;
            OrBytes(target + off, q, m);
            if (IsCanceled()) return RT_EmptyOrder;
            // The list's k x 3 bytes count as done in step with the set.
            Progress(base, width, markerPos - lo + (off + m) * k * 3 / ld.setBytes, total);
        }
        // Bits beyond the last document stay clear whatever the file held.
        if (ld.setBytes >= 2) {
            uint16_t last;
            std::memcpy(&last, target + ld.setBytes - 2, 2);
            last &= ld.lastWordMask;
            std::memcpy(target + ld.setBytes - 2, &last, 2);
        }
        pos = markerPos + k * kAccEntryBytes;
    }
    *hitCount = CountBuffer(target, ld.setBytes);
    return 0;
}

namespace {

// The documents of a small hit range as a sorted list: format 0x103, at most
// `limit` entries and no stored bit set in the stretch. Sets *done and fills
// *docs when it took the range; leaves *done false when the range is not of
// that kind (the bit set path then reads it). Errors as the bit set path
// gives them for the same bytes.
int LoadCntAccList(const AccLoad &ld, uint32_t limit, DocList *docs, bool *done, double base, double width) {
    *done = false;
    if (GetAccVer() != 0x103 || ld.lastPos < ld.firstPos) return 0;
    const uint64_t total = uint64_t(ld.entrySize) * ld.lastCount + (ld.lastPos - ld.firstPos);
    const uint64_t lo = ld.firstPos, hi = lo + total;
    if (hi > ld.fileLength || total / kAccEntryBytes > limit) return 0;
    if (ld.stream == nullptr || lo > 0x7FFFFFFFu) return RT_RdSeekAcc;
    docs->clear();
    if (total >= kAccEntryBytes) {
        BlockReader span(kAccBlockCodes);
        span.SetFile(ld.stream, hi, ld.order);
        span.UseStorage(&gStaging.bytes, SIZE_MAX);
        const uint8_t *p;
        int rc = span.Fetch(lo, size_t(total), &p);
        if (rc != 0) return rc;
        docs->reserve(size_t(total / kAccEntryBytes));
        for (uint64_t i = 0; i + kAccEntryBytes <= total; i += kAccEntryBytes) {
            if (IsAccBitSetMarker(p + i)) {
                docs->clear();
                return 0;
            }
            const uint32_t v = LoadAcc103Entry(p + i);
            if (v == 0 || v - 1 >= ld.docCount) return RT_WrongDoc;
            docs->push_back(v - 1);
        }
    }
    if (IsCanceled()) return RT_EmptyOrder;
    Progress(base, width, total, total);
    // The lists of several keys overlap and interleave.
    if (!std::is_sorted(docs->begin(), docs->end())) std::sort(docs->begin(), docs->end());
    docs->erase(std::unique(docs->begin(), docs->end()), docs->end());
    *done = true;
    return 0;
}

}  // namespace

int FilterCntAccSpans(const AccLoad &ld, const std::vector<AccSpan> &spans, const DocList &cands, DocList *out,
                      bool *done, double base, double width) {
    out->clear();
    *done = false;
    if (GetAccVer() != 0x103) return 0;
    if (ld.stream == nullptr) return RT_RdSeekAcc;
    std::vector<uint8_t> found;
    try {
        found.assign(cands.size(), 0);
        out->reserve(cands.size());
    } catch (const std::bad_alloc &) {
        return RT_MemShort;
    }
    // Reads end with the last list: nothing beyond it is read ahead.
    uint64_t seen = 0, total = 0, end = 0, listNo = 0;
    for (const AccSpan &s : spans) {
        total += uint64_t(s.count) * kAccEntryBytes;
        end = std::max(end, uint64_t(s.pos) + uint64_t(s.count) * kAccEntryBytes);
    }
    BlockReader span(kAccBlockCodes);
    span.SetFile(ld.stream, std::min<uint64_t>(end, ld.fileLength), ld.order);
    span.UseStorage(&gStaging.bytes, SIZE_MAX);
    const uint32_t docCount = ld.docCount;
    for (const AccSpan &s : spans) {
        const uint64_t bytes = uint64_t(s.count) * kAccEntryBytes;
        if (bytes == 0) continue;
        if (uint64_t(s.pos) + bytes > ld.fileLength || s.pos > 0x7FFFFFFFu) return RT_ReadAcc;
        const uint8_t *p;
        int rc = span.FetchAround(s.pos, size_t(bytes), s.pos, std::max<uint64_t>(bytes, kMaxSpan), &p);
        if (rc != 0) return rc;
        if (IsAccBitSetMarker(p)) {
            // A stored bit set: one look per candidate.
            if (bytes < kAccBitSetHeadBytes + uint64_t(ld.setBytes)) return RT_ReadAcc;
            const uint8_t *bits = p + kAccBitSetHeadBytes;
            for (size_t i = 0; i < cands.size(); ++i) {
                const uint32_t d = cands[i];
                if (d < docCount && (bits[d >> 3] & RevMask[d & 7])) found[i] = 1;
            }
        } else {
            // A sorted list and the sorted candidates: the shorter of the two
            // is walked and each of its documents looked for in the longer
            // by galloping from where the one before it stopped, so the work
            // is about the shorter's length times 2 log(gap).
            const size_t n = size_t(s.count);
            int bad = 0;
            auto doc = [p, docCount, &bad](size_t j) -> uint32_t {
                const uint32_t v = LoadAcc103Entry(p + j * kAccEntryBytes);
                if (v == 0 || v - 1 >= docCount) bad = RT_WrongDoc;
                return v - 1;
            };
            // First index at or after `from` of a sequence of `len` whose
            // element is not below c (len when none).
            auto gallop = [](size_t from, size_t len, uint32_t c, auto &&at) {
                if (from >= len || at(from) >= c) return from;
                size_t lo = from, stepLen = 1, hi = from + 1;
                while (hi < len && at(hi) < c) {
                    lo = hi;
                    stepLen *= 2;
                    hi = lo + stepLen;
                }
                if (hi > len) hi = len;
                while (lo + 1 < hi) {
                    const size_t mid = lo + (hi - lo) / 2;
                    if (at(mid) < c)
                        lo = mid;
                    else
                        hi = mid;
                }
                return hi;
            };
            auto cand = [&cands](size_t i) { return cands[i]; };
            const uint32_t firstDoc = doc(0), lastDoc = doc(n - 1);
            size_t i = size_t(std::lower_bound(cands.begin(), cands.end(), firstDoc) - cands.begin());
            const size_t iEnd = size_t(std::upper_bound(cands.begin(), cands.end(), lastDoc) - cands.begin());
            if (iEnd - i <= n) {
                for (size_t j = 0; i < iEnd && j < n && bad == 0; ++i) {
                    j = gallop(j, n, cands[i], doc);
                    if (j < n && doc(j) == cands[i]) found[i] = 1;
                }
            } else {
                for (size_t j = 0; j < n && i < iEnd && bad == 0; ++j) {
                    const uint32_t d = doc(j);
                    i = gallop(i, iEnd, d, cand);
                    if (i < iEnd && cands[i] == d) found[i] = 1;
                }
            }
            if (bad != 0) return bad;
        }
        seen += bytes;
        if (++listNo % 64 == 0 || seen == total) {
            if (IsCanceled()) return RT_EmptyOrder;
            Progress(base, width, seen, total);
        }
    }
    for (size_t i = 0; i < cands.size(); ++i)
        if (found[i]) out->push_back(cands[i]);
    *done = true;
    return 0;
}

int PrefixAccLoad(const ClientData *dt, int32_t prefix, AccLoad *ld) {
    if (lpGData == nullptr || dt == nullptr) return RT_RdSeekAcc;
    if (prefix < 0 || prefix >= kMaxPrefixes) return RT_ReadAcc;
    const PrefixDef &pd = lpGData->prefixes[prefix];
    // The access-list file: the group's, or the slot after the index file.
    int slot = pd.fileSlot + 1;
    if (pd.group >= 0 && pd.group < kMaxIndexGroups) {
        const IndexGroup &g = lpGData->groups[pd.group];
        if (g.accSlot > 0) slot = g.accSlot;
        if (g.accVersion != 0) SetAccVer(g.accVersion);
    }
    if (slot < 0 || slot >= kMaxFileSlots || slot >= kBufSlots) return RT_RdSeekAcc;
    const FileSlot &fs = lpGData->slots[slot];
    if (fs.stream == nullptr) return RT_RdSeekAcc;
    *ld = AccLoad();
    ld->stream = fs.stream;
    ld->fileLength = fs.length;
    ld->bufferSize = dt->buf[slot].size != 0 ? dt->buf[slot].size : fs.bufferSize;
    ld->entrySize = pd.rec.entrySize;
    ld->docCount = lpGData->docCount;
    ld->setBytes = lpGData->bitSetBytes;
    ld->lastWordMask = lpGData->lastWordMask;
    ld->order = DbOrder();
    return 0;
}

int LoadCntAcc(ClientData *dt, int32_t bufId, uint32_t *hitCount, double base, double width) {
    if (lpGData == nullptr || dt == nullptr) return RT_RdSeekAcc;
    const SearchState &st = dt->search;
    AccLoad ld;
    int rc = PrefixAccLoad(dt, st.prefix, &ld);
    if (rc != 0) return rc;
    if (bufId < 0 || bufId >= kBufSlots || dt->buf[bufId].handle == 0 || dt->buf[bufId].ptr == nullptr ||
        dt->buf[bufId].size < lpGData->bitSetBytes)
        return RT_BufShort;
    ld.firstPos = st.firstPos;
    ld.lastPos = st.lastPos;
    ld.lastCount = st.lastCount;
    // A range of few documents becomes a document list; the slot's bits are
    // filled only when a caller asks for them.
    if (*hitCount == 0 && SparseLimit() > 0) {
        DocList docs;
        bool done = false;
        rc = LoadCntAccList(ld, SparseLimit(), &docs, &done, base, width);
        if (rc != 0) return rc;
        if (done) {
            *hitCount = uint32_t(docs.size());
            SetSlotDocs(dt, bufId, std::move(docs));
            return 0;
        }
    }
    return LoadCntAccFile(ld, BufPtr(dt, bufId), hitCount, base, width);
}

int FilterCntAcc(ClientData *dt, const std::vector<AccSpan> &spans, const DocList &cands, DocList *out, bool *done,
                 double base, double width) {
    *done = false;
    if (lpGData == nullptr || dt == nullptr) return RT_RdSeekAcc;
    AccLoad ld;
    const int rc = PrefixAccLoad(dt, dt->search.prefix, &ld);
    if (rc != 0) return rc;
    ld.firstPos = dt->search.firstPos;
    ld.lastPos = dt->search.lastPos;
    ld.lastCount = dt->search.lastCount;
    return FilterCntAccSpans(ld, spans, cands, out, done, base, width);
}

namespace {

// Writes a compressed bit set record (flag 1, code length, code) at the
// stream's position; the record keeps its full size up to recordEnd.
int WriteCodedRecord(std::FILE *stream, const uint8_t *code, uint32_t length, uint64_t recordEnd,
                     ByteOrder order) {
    uint8_t head[6];
    Store16(head, 1, order);
    Store32(head + 2, length, order);
    if (!WriteExact(stream, head, 6) || !WriteExact(stream, code, length)) return RT_WriteTmp;
    // Extend a file that ends inside the record.
    if (ExtendFile(stream, recordEnd) != 1) return RT_WriteTmp;
    return SeekTo(stream, recordEnd) ? 0 : RT_WriteTmp;
}

}  // namespace

bool TmpListRecords(uint32_t size) { return CompressionOn() && size > 7; }

int WriteTmpDocList(std::FILE *stream, uint32_t size, const DocList &docs, ByteOrder order) {
    if (stream == nullptr || !TmpListRecords(size)) return RT_WriteTmp;
    uint64_t recordEnd = uint64_t(FilePos(stream)) + 2 + size;
    if (recordEnd > 0x7FFFFFFFu) return RT_WriteTmp;
    std::vector<uint8_t> code;
    EncodeDocList(docs, size, order, &code);
    // A list of at most SparseLimit documents always fits; a longer one that
    // does not is written as its bits.
    if (code.size() > size - 5) {
        std::vector<uint8_t> bits(size, 0);
        for (uint32_t d : docs)
            if (d / 8 < size) bits[d / 8] |= RevMask[d % 8];
        return WriteTmpBuffer(stream, size, bits.data(), order);
    }
    return WriteCodedRecord(stream, code.data(), uint32_t(code.size()), recordEnd, order);
}

int WriteTmpBuffer(std::FILE *stream, uint32_t size, const uint8_t *set, ByteOrder order) {
    if (stream == nullptr) return RT_WriteTmp;
    uint64_t start = uint64_t(FilePos(stream));
    uint64_t recordEnd = uint64_t(start) + 2 + size;
    if (recordEnd > 0x7FFFFFFFu) return RT_WriteTmp;
    uint8_t head[6];
    if (CompressionOn() && size > 7) {
        uint32_t capacity = size - 5;
        if (!Reserve(capacity)) return RT_WriteTmp;
        uint8_t *code = gStaging.bytes.data();
        if (CompressByteLen(set, code, size, &capacity, order) == 1)
            return WriteCodedRecord(stream, code, capacity, recordEnd, order);
    }
    Store16(head, 0, order);
    if (!WriteExact(stream, head, 2) || !WriteExact(stream, set, size)) return RT_WriteTmp;
    return 0;
}

int ReadTmpBuffer(std::FILE *stream, uint32_t size, uint8_t *dest, ByteOrder order) {
    if (stream == nullptr) return RT_ReadTmp;
    uint64_t start = uint64_t(FilePos(stream));
    uint8_t head[6];
    if (!ReadExact(stream, head, 2)) return RT_ReadTmp;
    if (Load16(head, order) != 1) return ReadExact(stream, dest, size) ? 0 : RT_ReadTmp;
    if (!ReadExact(stream, head + 2, 4)) return RT_ReadTmp;
    uint32_t m = Load32(head + 2, order);
    if (size < 4 || m > size - 4) return RT_ReadTmp;  // the code must lie inside the record
    if (!Reserve(m)) return RT_ReadTmp;
    uint8_t *code = gStaging.bytes.data();
    if (!ReadExact(stream, code, m)) return RT_ReadTmp;
    uint32_t capacity = size;
    if (DeCompressByteLen(code, dest, m, &capacity, order) != 1 || capacity != size)
        return RT_ReadTmp;
    return SeekTo(stream, start + 2 + size) ? 0 : RT_ReadTmp;
}

int WriteTmpBuffer(std::FILE *stream, uint32_t size, const uint8_t *set) {
    return WriteTmpBuffer(stream, size, set, DbOrder());
}

int ReadTmpBuffer(std::FILE *stream, uint32_t size, uint8_t *dest) {
    return ReadTmpBuffer(stream, size, dest, DbOrder());
}

}  // namespace rt
