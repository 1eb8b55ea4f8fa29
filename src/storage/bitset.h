// bitset.h - document bit sets: one bit per document of the open database.
//
// Document d is bit RevMask[d % 8] of byte d / 8, so the first document of a
// byte is its most significant bit. A bit set is a whole number of 16-bit
// words; the operations below keep exactly the results of working word by
// word over 16-bit words (an odd trailing byte is never touched), but run
// over machine words so that the compiler can vectorise them. Bits beyond the
// last document are kept 0 by every set the library builds: the complement
// masks the last 16-bit word with the database's lastWordMask.
#ifndef RT_STORAGE_BITSET_H
#define RT_STORAGE_BITSET_H

#include <cstddef>
#include <cstdint>

#include "storage/bitrec.h"  // RevMask, BitSetBytes, LastWordMask

namespace rt {

// 1 when bit `doc` is set or `set` is null (a null set stands for all
// documents), else 0. The caller keeps `doc` inside the set.
int TestBit(const uint8_t *set, uint32_t doc);

// Number of set bits of one byte.
int Bits(uint8_t b);

// Number of set bits in the first `size` bytes of `set` (population count).
uint32_t CountBuffer(const uint8_t *set, uint32_t size);

// Number of documents set in both of two sets of `size` bytes (the
// population count of their AND), without writing either.
uint32_t CountAnd(const uint8_t *a, const uint8_t *b, uint32_t size);

// The number of the (k+1)-th set bit (k counts from 0) found from byte
// `from` on, bits numbered from the set's start as documents are (bit
// RevMask[d % 8] of byte d / 8); -1 when fewer bits are set there.
int64_t FindSetBit(const uint8_t *set, size_t size, uint64_t k, size_t from = 0);

// Finds the (k+1)-th set bit (k counts from 0): its byte index and its
// RevMask mask. With fewer set bits: byte index -1 and mask 0xFFFF.
void LocatePosC(const uint8_t *set, uint32_t size, uint32_t k, int32_t *byteIndex,
                uint16_t *mask);

// target = target OR source, target = target AND source, over size / 2
// 16-bit words (an odd last byte is left alone).
void CombineOR(uint8_t *target, const uint8_t *source, uint32_t size);
void CombineAND(uint8_t *target, const uint8_t *source, uint32_t size);

// Inverts every 16-bit word of the set, then ANDs the last word with
// `lastWordMask`, given in memory form as GData keeps it: the 16-bit word
// whose bytes in memory are the database's mask bytes (80 00 for one valid
// bit, FF 00 for eight, ...).
void Negate(uint8_t *set, uint32_t size, uint16_t lastWordMask);

// The memory form of the last-word mask for a database of docCount
// documents (LastWordMask of bitrec.h packs the same bytes first-byte-high).
uint16_t MemoryWordMask(uint32_t docCount);

}  // namespace rt

#endif  // RT_STORAGE_BITSET_H
