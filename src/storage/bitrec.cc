// bitrec.cc - run-length code and bit set records.
#include "storage/bitrec.h"

#include <bit>
#include <cstring>
#include <vector>

namespace rt {

uint16_t LastWordMask(uint32_t docCount) {
    // The shift brings k ones into the low half, which the cast keeps: k = 3 gives 0x1FFFE000, so
    // 0xE000.
    uint32_t k = docCount % 16;
    if (k == 0) return 0;
    return uint16_t(0xFFFF0000u >> k);
}

namespace {

// Length of the run of byte c that starts at src[i] (src[i] == c), at most
// srcLen - i. Compares eight bytes at a time: the sets that the store
// compresses are mostly long runs of zero or 0xFF bytes.
uint32_t RunLength(const uint8_t *src, uint32_t i, uint32_t srcLen, uint8_t c) {
    // Copies c into all eight bytes, so a word equals pattern only when each of its bytes is c.
    const uint64_t pattern = 0x0101010101010101ull * c;
    uint32_t j = i + 1;
    while (srcLen - j >= 8) {
        uint64_t w;
        std::memcpy(&w, src + j, 8);
        uint64_t diff = w ^ pattern;
        // Example: bytes j to j+2 match and j+3 differs; on a little-endian machine the lowest set
        // bit of diff lies in bits 24 to 31, giving 3, so the run ends at j+3.
        if (diff != 0) {
            // The first differing byte is the lowest non-zero byte of diff in
            // memory order.
            if constexpr (std::endian::native == std::endian::little)
                return j + uint32_t(std::countr_zero(diff) / 8) - i;
            else
                return j + uint32_t(std::countl_zero(diff) / 8) - i;
        }
        j += 8;
    }
    while (j < srcLen && src[j] == c) ++j;
    return j - i;
}

}  // namespace

int CompressByteLen(const uint8_t *src, uint8_t *dst, uint32_t srcLen, uint32_t *capacity,
                    ByteOrder order) {
    const uint32_t cap = *capacity;
    uint32_t out = 0, i = 0;
    while (i < srcLen) {
        uint8_t c = src[i];
        uint32_t run = RunLength(src, i, srcLen, c);
        // A run under six bytes is copied as literals; a 255 byte always takes the six-byte form,
        // so the decoder can read every 255 as a run marker.
        if (run < 6 && c != 255) {
            if (out + 1 > cap) return 0;
            dst[out++] = c;
            ++i;
            continue;
        }
        // cap < 6 is checked first so that cap - 6 cannot wrap.
        if (cap < 6 || out > cap - 6) return 0;
        dst[out] = 255;
        dst[out + 1] = c;
        Store32(dst + out + 2, run, order);
        out += 6;
        i += run;
    }
    *capacity = out;
    return 1;
}

int DeCompressByteLen(const uint8_t *src, uint8_t *dst, uint32_t srcLen, uint32_t *capacity,
                      ByteOrder order) {
    const uint32_t cap = *capacity;
    uint32_t out = 0, i = 0;
    while (i < srcLen) {
        if (src[i] != 255) {
            if (out >= cap) return 0;
            dst[out++] = src[i++];
            continue;
        }
        // A 255 with fewer than five bytes after it is a truncated run, which fails rather than
        // reading past src.
        if (srcLen - i < 6) return 0;
        uint8_t c = src[i + 1];
        uint32_t k = Load32(src + i + 2, order);
        if (k > cap - out) return 0;
        std::memset(dst + out, c, k);
        out += k;
        i += 6;
    }
    *capacity = out;
    return 1;
}

void AppendBitSetRecord(ByteWriter &out, const uint8_t *set, uint32_t size, bool compress) {
    if (compress && size > 7) {
        std::vector<uint8_t> code(size - 5);
        uint32_t cap = size - 5;
        if (CompressByteLen(set, code.data(), size, &cap, out.order())) {
            out.U16(1);
            out.U32(cap);
            out.Bytes(code.data(), cap);
            // Flag 2, length 4, code cap and size - 4 - cap zeros make 2 + size bytes: size 16
            // with a 10-byte code gives 2 + 4 + 10 + 2 = 18.
            out.Zeros(size - 4 - cap);
            return;
        }
    }
    out.U16(0);
    out.Bytes(set, size);
}

int ReadBitSetRecord(const uint8_t *rec, size_t recLen, uint8_t *dst, uint32_t size,
                     ByteOrder order) {
    ByteReader r(rec, recLen, order);
    uint16_t flag = r.U16();
    if (!r.ok()) return 0;
    if (flag == 0) return r.Bytes(dst, size) ? 1 : 0;
    if (flag != 1) return 0;
    uint32_t m = r.U32();
    // m is checked against the bytes left in the record before DeCompressByteLen reads m bytes
    // from the current position.
    if (!r.ok() || m > r.remaining() || m > size) return 0;
    uint32_t cap = size;
    // An expansion shorter than size fails too, so on success dst is filled completely.
    if (!DeCompressByteLen(rec + r.pos(), dst, m, &cap, order) || cap != size) return 0;
    return 1;
}

}  // namespace rt
