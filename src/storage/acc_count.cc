// acc_count.cc - documents of an access list within a set (see acc_count.h).
#include "storage/acc_count.h"

#include <algorithm>

#include "retrieval/retrieval.h"
#include "storage/bitrec.h"
#include "storage/bitset.h"
#include "storage/format.h"

namespace rt {
namespace {

constexpr BlockCodes kCountCodes{RT_ReadAcc, RT_RdSeekAcc, RT_ReadAcc, RT_MemShort};
// Bytes read at once: a multiple of 3 near 1 MiB.
constexpr uint32_t kSpan = 3 * 349525;

}  // namespace

AccSetCounter::AccSetCounter(const AccLoad &ld) : ld_(ld), span_(kCountCodes) {
    span_.SetFile(ld_.stream, ld_.fileLength, ld_.order);
    span_.UseStorage(&storage_, size_t(kSpan) + ld_.setBytes + 16);
}

int AccSetCounter::Count(uint32_t pos, uint32_t n, const uint8_t *set, uint32_t *inSet) {
    *inSet = 0;
    const uint16_t ver = GetAccVer();
    if (ver != 0x103 && (ver != 0x100 || ld_.entrySize < 3)) return RT_IdxVersion;
    const uint32_t step = ver == 0x100 ? ld_.entrySize : kAccEntryBytes;
    const uint64_t hi = uint64_t(pos) + uint64_t(n) * ld_.entrySize;
    if (hi > ld_.fileLength) return RT_ReadAcc;
    uint64_t at = pos;
    uint32_t found = 0;
    while (hi - at >= step) {
        const uint32_t len = uint32_t(std::min<uint64_t>(hi - at, kSpan / step * step)) / step * step;
        const uint8_t *p;
        int rc = span_.FetchAround(at, len, at, std::max<uint32_t>(len, kSpan), &p);
        if (rc != 0) return rc;
        uint32_t i = 0;
        bool marker = false;
        for (; i < len; i += step) {
            const uint8_t *e = p + i;
            if (ver == 0x100) {
                const uint32_t b = Acc100Bit(e), byteIndex = Acc100ByteIndex(e, ld_.order);
                if (b < 1 || b > 8 || uint64_t(byteIndex) * 8 + (b - 1) >= ld_.docCount) return RT_WrongDoc;
                found += (set[byteIndex] & RevMask[b - 1]) != 0;
                continue;
            }
            if (IsAccBitSetMarker(e)) {
                marker = true;
                break;
            }
            const uint32_t v = LoadAcc103Entry(e);
            if (v == 0 || v - 1 >= ld_.docCount) return RT_WrongDoc;
            // The bit test inline: this loop is the whole cost of a count.
            found += (set[(v - 1) >> 3] & RevMask[(v - 1) & 7]) != 0;
        }
        if (!marker) {
            at += len;
            continue;
        }
        // A stored bit set: marker, a 4-byte k, the set; the list takes
        // k x 3 bytes, which must hold the set and stay within the list.
        const uint64_t markerPos = at + i;
        const uint8_t *kp;
        rc = span_.Fetch(markerPos + kAccEntryBytes, 4, &kp);
        if (rc != 0) return rc;
        const uint64_t k = Load32(kp, ld_.order);
        if (k * kAccEntryBytes < kAccBitSetHeadBytes + uint64_t(ld_.setBytes) || markerPos + k * kAccEntryBytes > hi)
            return RT_ReadAcc;
        const uint8_t *stored;
        rc = span_.FetchAround(markerPos + kAccBitSetHeadBytes, ld_.setBytes, markerPos,
                               std::max<size_t>(kSpan, kAccBitSetHeadBytes + size_t(ld_.setBytes)), &stored);
        if (rc != 0) return rc;
        // Bits beyond the last document are clear in `set`, so whatever the
        // file holds there is not counted.
        found += CountAnd(stored, set, ld_.setBytes);
        at = markerPos + k * kAccEntryBytes;
    }
    *inSet = found;
    return 0;
}

}  // namespace rt
