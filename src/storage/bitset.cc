// bitset.cc - document bit sets: bit tests, counting, locating the n-th
// document, and the set operations OR, AND and complement.
//
// The loops work on 64-bit words read and written with memcpy (no alignment
// or aliasing assumptions) over the whole 16-bit words of the set; bitwise
// operations do not care about word boundaries, so the result equals the
// 16-bit word-by-word definition. Counting uses the processor's population
// count instruction where it has one, chosen once at run time.
#include "storage/bitset.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <bit>
#include <cstring>

namespace rt {

int TestBit(const uint8_t *set, uint32_t doc) {
    if (set == nullptr) return 1;
    return (set[doc >> 3] & RevMask[doc & 7]) != 0 ? 1 : 0;
}

namespace {

// Set bits of every byte value: a table, since a build for any x86-64 has
// no population count instruction and would call a library routine.
constexpr struct ByteBits {
    uint8_t n[256];
    constexpr ByteBits() : n() {
        for (int b = 0; b < 256; ++b) n[b] = uint8_t(std::popcount(uint8_t(b)));
    }
} kByteBits;

}  // namespace

int Bits(uint8_t b) { return kByteBits.n[b]; }

namespace {

inline uint64_t LoadWord(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreWord(uint8_t *p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Population count of n 64-bit words (WORD(p) reads the word at p), and of
// the AND of two sets' words; each body is compiled twice, once for
// processors with the POPCNT instruction and once for any processor.
#define RT_COUNT_WORDS_BODY(WORD)                        \
    uint64_t a = 0, b = 0, c = 0, d = 0;                 \
    size_t i = 0;                                        \
    for (; i + 4 <= n; i += 4, p += 32) {                \
        a += uint64_t(__builtin_popcountll(WORD(p)));      \
        b += uint64_t(__builtin_popcountll(WORD(p + 8)));  \
        c += uint64_t(__builtin_popcountll(WORD(p + 16))); \
        d += uint64_t(__builtin_popcountll(WORD(p + 24))); \
    }                                                    \
    for (; i < n; ++i, p += 8) a += uint64_t(__builtin_popcountll(WORD(p))); \
    return a + b + c + d;
// The word of the AND at p of the first set (q - p is the other set's
// offset from it).
#define RT_AND_WORD(at) (LoadWord(at) & LoadWord((at) + (q - p0)))
uint64_t CountWordsGeneric(const uint8_t *p, size_t n) { RT_COUNT_WORDS_BODY(LoadWord) }
uint64_t CountAndWordsGeneric(const uint8_t *p, const uint8_t *q, size_t n) {
    const uint8_t *p0 = p;
    RT_COUNT_WORDS_BODY(RT_AND_WORD)
}
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) uint64_t CountWordsPopcnt(const uint8_t *p, size_t n) {
    RT_COUNT_WORDS_BODY(LoadWord)
}
__attribute__((target("popcnt"))) uint64_t CountAndWordsPopcnt(const uint8_t *p, const uint8_t *q, size_t n) {
    const uint8_t *p0 = p;
    RT_COUNT_WORDS_BODY(RT_AND_WORD)
}
// One cpuid question on first use. __builtin_cpu_supports would link in the
// compiler's processor probe, a start-up constructor with a dozen cpuid
// instructions, each a costly exit to the hypervisor on a virtual machine;
// the server pays every start-up cost once per request.
bool HasPopcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_POPCNT) != 0;
}
// Chosen once, on first use; process-wide and never changed afterwards.
uint64_t CountWords(const uint8_t *p, size_t n) {
    static const auto fn = HasPopcnt() ? CountWordsPopcnt : CountWordsGeneric;
    return fn(p, n);
}
uint64_t CountAndWords(const uint8_t *p, const uint8_t *q, size_t n) {
    static const auto fn = HasPopcnt() ? CountAndWordsPopcnt : CountAndWordsGeneric;
    return fn(p, q, n);
}
#else
uint64_t CountWords(const uint8_t *p, size_t n) { return CountWordsGeneric(p, n); }
uint64_t CountAndWords(const uint8_t *p, const uint8_t *q, size_t n) { return CountAndWordsGeneric(p, q, n); }
#endif
#undef RT_AND_WORD
#undef RT_COUNT_WORDS_BODY

}  // namespace

uint32_t CountBuffer(const uint8_t *set, uint32_t size) {
    if (set == nullptr) return 0;
    size_t words = size / 8;
    uint64_t total = CountWords(set, words);
    for (size_t i = words * 8; i < size; ++i) total += kByteBits.n[set[i]];
    return uint32_t(total);
}

uint32_t CountAnd(const uint8_t *a, const uint8_t *b, uint32_t size) {
    if (a == nullptr || b == nullptr) return 0;
    size_t words = size / 8;
    uint64_t total = CountAndWords(a, b, words);
    for (size_t i = words * 8; i < size; ++i) total += kByteBits.n[a[i] & b[i]];
    return uint32_t(total);
}

int64_t FindSetBit(const uint8_t *set, size_t size, uint64_t k, size_t from) {
    if (set == nullptr) return -1;
    uint64_t left = k;  // set bits still to pass over
    size_t i = from;
    // Skip whole machine words whose bits all lie before the one sought.
    // Words of zeros, most of a small set, cost a compare.
    for (; i + 8 <= size; i += 8) {
        if (LoadWord(set + i) == 0) continue;
        uint64_t n = CountWords(set + i, 1);
        if (n > left) break;
        left -= n;
    }
    for (; i < size; ++i) {
        uint64_t n = kByteBits.n[set[i]];
        if (n <= left) {
            left -= n;
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            if ((set[i] & RevMask[bit]) == 0) continue;
            if (left == 0) return int64_t(i) * 8 + bit;
            --left;
        }
    }
    return -1;
}

void LocatePosC(const uint8_t *set, uint32_t size, uint32_t k, int32_t *byteIndex,
                uint16_t *mask) {
    *byteIndex = -1;
    *mask = 0xFFFF;
    const int64_t d = FindSetBit(set, size, k);
    if (d < 0) return;
    *byteIndex = int32_t(d / 8);
    *mask = RevMask[d % 8];
}

void CombineOR(uint8_t *target, const uint8_t *source, uint32_t size) {
    size_t n = size_t(size) & ~size_t(1);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) StoreWord(target + i, LoadWord(target + i) | LoadWord(source + i));
    for (; i < n; ++i) target[i] |= source[i];
}

void CombineAND(uint8_t *target, const uint8_t *source, uint32_t size) {
    size_t n = size_t(size) & ~size_t(1);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) StoreWord(target + i, LoadWord(target + i) & LoadWord(source + i));
    for (; i < n; ++i) target[i] &= source[i];
}

void Negate(uint8_t *set, uint32_t size, uint16_t lastWordMask) {
    size_t n = size_t(size) & ~size_t(1);
    if (n == 0) return;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) StoreWord(set + i, ~LoadWord(set + i));
    for (; i < n; ++i) set[i] = uint8_t(~set[i]);
    uint16_t last;
    std::memcpy(&last, set + n - 2, sizeof last);
    last &= lastWordMask;
    std::memcpy(set + n - 2, &last, sizeof last);
}

uint16_t MemoryWordMask(uint32_t docCount) {
    uint16_t packed = LastWordMask(docCount);
    uint8_t bytes[2] = {uint8_t(packed >> 8), uint8_t(packed)};
    uint16_t mask;
    std::memcpy(&mask, bytes, sizeof mask);
    return mask;
}

}  // namespace rt
