// bitrec.h - document bit sets as they are stored in files: the sizes that
// follow from a database's document count, the run-length code, the bit set
// record. The entries of access lists are in format.h.
//
// A document bit set holds one bit per document, the first document of a
// byte in its most significant bit, and is a whole number of 16-bit words.
// A bit set record is a 16-bit flag followed either (flag 0) by the plain
// bit set or (flag 1) by a 32-bit code length and a run-length code; the
// record always occupies 2 + size bytes. Numbers inside a record are in the
// database's byte order.
//
// Run-length code: a byte other than 255 stands for itself; the six bytes
// 255, c, k (32 bits) stand for k copies of the byte c. Runs of 6 or more
// equal bytes, and every byte 255, take the six-byte form.
#ifndef RT_STORAGE_BITREC_H
#define RT_STORAGE_BITREC_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/coding.h"
#include "storage/format.h"

namespace rt {

// The bit of document d within its byte: RevMask[d % 8].
inline constexpr uint8_t RevMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Largest bit set a database may have, in bytes.
inline constexpr uint32_t kBitSetBytesLimit = 8372224;

// Size of every bit set of a database with docCount documents:
// ((docCount >> 4) + 1) * 2 bytes.
inline uint32_t BitSetBytes(uint32_t docCount) { return ((docCount >> 4) + 1) * 2; }

// Valid bits of the last 16-bit word of a bit set, as the two bytes of that
// word in file order packed first-byte-high (k = docCount % 16: k = 1 gives
// 0x8000, i.e. the bytes 80 00; k = 9 gives 0xFF80; k = 0 gives 0).
uint16_t LastWordMask(uint32_t docCount);

// Run-length codes src[0..srcLen) into dst. *capacity is the room in dst on
// entry and the code length on success. Returns 1, or 0 when the code does
// not fit (dst may then hold a partial code).
int CompressByteLen(const uint8_t *src, uint8_t *dst, uint32_t srcLen, uint32_t *capacity,
                    ByteOrder order);

// Expands a run-length code. *capacity is the room in dst on entry and the
// expanded length on success. Returns 1, or 0 when the expansion does not
// fit or the code is truncated.
int DeCompressByteLen(const uint8_t *src, uint8_t *dst, uint32_t srcLen, uint32_t *capacity,
                      ByteOrder order);

// Appends the bit set record of set[0..size) to out: exactly 2 + size bytes.
// With compress set and size above 7 the set is run-length coded when the
// code fits in size - 5 bytes; the bytes after the code are zeros.
void AppendBitSetRecord(ByteWriter &out, const uint8_t *set, uint32_t size, bool compress);

// Reads a bit set record of a set of `size` bytes from rec[0..recLen) into
// dst (size bytes). Returns 1 on success, 0 when the record is truncated,
// its code does not expand to exactly `size` bytes or its flag is unknown.
int ReadBitSetRecord(const uint8_t *rec, size_t recLen, uint8_t *dst, uint32_t size,
                     ByteOrder order);

}  // namespace rt

#endif  // RT_STORAGE_BITREC_H
