// lzw.cc - LZW encoder and decoder over a fixed dictionary.
#include "storage/lzw.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file.h"

namespace rt {

namespace {

// Process-wide state of the module; lives for the process. The table is the
// caller's; the rest is reset by ResetLZWTab and per call.
struct LzwState {
    // The table belongs to the caller; every function here works on whichever table was made
    // current last.
    LzwEntry *tab = nullptr;
    // How many more entries the encoder may add to the table; 0 stops growth.
    uint32_t addable = 0;
    // 0xFFFF means no half code is waiting; any other value is the low four bits of the last code,
    // waiting to be packed.
    uint16_t encPending = 0xFFFF;
    uint16_t decPending = 0xFFFF;
    // Holds a code's characters in reverse order while the decoder walks back to its first
    // character.
    uint8_t stack[kLzwStackSize];
    uint32_t stackFill = 0;
};
LzwState g_lzw;

uint32_t Hash(uint16_t prefix, uint8_t c) {
    // Setting bit 0x800 before squaring keeps small sums from hashing to tiny values. Prefix 0
    // with c 1 gives 0x801 = 2049, then 2049^2 = 4198401, and >> 6 gives 65600 before the modulo.
    uint32_t h = uint32_t(prefix) + c;
    h |= 0x800;
    h = h * h;
    return (h >> 6) % kLzwEntries;
}

// Code of (prefix, c) in the table, or -1.
int Lookup(const LzwEntry *tab, uint16_t prefix, uint8_t c) {
    // The hash slot heads a chain linked through next. An unused head means the pair was never
    // added.
    uint32_t code = Hash(prefix, c);
    if (!tab[code].used) return -1;
    // The walk is capped at the table size, so a cycle of next links ends in -1 rather than
    // looping.
    for (uint32_t steps = 0; steps < kLzwEntries; ++steps) {
        const LzwEntry &e = tab[code];
        if (e.used && e.prefix == prefix && e.ch == c) return int(code);
        if (e.next == 0) return -1;
        code = e.next;
    }
    return -1;
}

// Length of the string of code (bounded walk; returns a value above the
// stack size for chains that are too long or cyclic).
uint32_t StringLen(const LzwEntry *tab, uint16_t code) {
    // Counts characters by following prefix links up to an entry with no prefix. The cap lets the
    // encoder refuse entries the decoder's stack could not hold.
    uint32_t n = 1;
    while (tab[code].prefix != kLzwNoPrefix && n <= kLzwStackSize + 1) {
        code = tab[code].prefix;
        if (code >= kLzwEntries) return kLzwStackSize + 2;
        ++n;
    }
    return n;
}

// Adds (prefix, c); returns its code or -1 when no entry is free. Probing
// never takes code 0, since a next link of 0 ends a chain.
int Add(LzwEntry *tab, uint16_t prefix, uint8_t c) {
    uint32_t slot = Hash(prefix, c);
    // When the home slot is taken, the new entry goes to a free slot found by linear probing from
    // 101 past the end of that slot's chain, and is linked from that end.
    if (tab[slot].used) {
        uint32_t last = slot;
        for (uint32_t steps = 0; tab[last].next != 0 && steps < kLzwEntries; ++steps)
            last = tab[last].next;
        uint32_t probe = (last + 101) % kLzwEntries;
        uint32_t tries = 0;
        while ((tab[probe].used || probe == 0) && tries < kLzwEntries) {
            probe = (probe + 1) % kLzwEntries;
            ++tries;
        }
        if (tries >= kLzwEntries) return -1;
        tab[last].next = uint16_t(probe);
        slot = probe;
    }
    // The field order is next, prefix, character, used; next 0 makes the new entry the end of its
    // chain.
    tab[slot] = LzwEntry{0, prefix, c, 1};
    return int(slot);
}

// Codes are 12 bits wide and two codes fill three bytes: 0xABC then 0x123 give the bytes AB, C1
// and 23.
void Emit(uint8_t *dst, size_t &out, uint16_t code) {
    if (g_lzw.encPending == 0xFFFF) {
        dst[out++] = uint8_t(code >> 4);
        g_lzw.encPending = code & 15;
    } else {
        dst[out++] = uint8_t((g_lzw.encPending << 4) | (code >> 8));
        dst[out++] = uint8_t(code & 255);
        g_lzw.encPending = 0xFFFF;
    }
}

// Treats a zero length as one byte, so an empty range that starts inside the other still counts as
// overlapping.
bool Overlap(const void *a, size_t la, const void *b, size_t lb) {
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + (lb ? lb : 1) && y < x + (la ? la : 1);
}

}  // namespace

// Makes tab current, clears it and seeds the 256 single characters with no prefix. It also
// restores the add allowance and clears both half codes and the stack.
int ResetLZWTab(LzwEntry *tab) {
    if (!tab) return 0;
    g_lzw.tab = tab;
    std::memset(static_cast<void *>(tab), 0, sizeof(LzwEntry) * kLzwEntries);
    for (uint32_t c = 0; c < 256; ++c) Add(tab, kLzwNoPrefix, uint8_t(c));
    g_lzw.addable = kLzwAddable;
    g_lzw.encPending = g_lzw.decPending = 0xFFFF;
    g_lzw.stackFill = 0;
    return 1;
}

// Only switches the current table; the add allowance and the other state stay as they were.
int SetLZWTab(LzwEntry *tab) {
    if (!tab) return 0;
    g_lzw.tab = tab;
    return 1;
}

LzwEntry *GetLZWTab() { return g_lzw.tab; }
void FreezeLZWTab() { g_lzw.addable = 0; }
uint32_t LZWAddable() { return g_lzw.addable; }

// Each entry takes kLzwEntryBytes: next and prefix as 16-bit values in the given byte order, then
// the character byte and the used byte.
void LzwTabFromBytes(const uint8_t *bytes, ByteOrder order, LzwEntry *tab) {
    for (uint32_t i = 0; i < kLzwEntries; ++i) {
        const uint8_t *p = bytes + i * kLzwEntryBytes;
        tab[i] = LzwEntry{Load16(p, order), Load16(p + 2, order), p[4], p[5]};
    }
}

void LzwTabToBytes(const LzwEntry *tab, ByteOrder order, uint8_t *bytes) {
    for (uint32_t i = 0; i < kLzwEntries; ++i) {
        uint8_t *p = bytes + i * kLzwEntryBytes;
        Store16(p, tab[i].next, order);
        Store16(p + 2, tab[i].prefix, order);
        p[4] = tab[i].ch;
        p[5] = tab[i].used;
    }
}

int LoadLZWTab(LzwEntry *tab, const char *fileName, uint32_t pos, ByteOrder order) {
    // The reset makes tab current and seeded before the file is read, so a failed read leaves the
    // seeded table rather than a partly loaded one.
    if (!ResetLZWTab(tab) || !fileName) return 0;
    std::FILE *f = nullptr;
    if (!OpenFileX(fileName, ReadMode, &f)) return 0;
    std::vector<uint8_t> buf(kLzwTabBytes);
    size_t got = 0;
    const bool ok = ReadFileAt(f, pos, buf.data(), kLzwTabBytes, &got) == 1 && got == kLzwTabBytes;
    CloseFileX(f);
    if (!ok) return 0;
    LzwTabFromBytes(buf.data(), order, tab);
    return 1;
}

int SaveLZWTab(const LzwEntry *tab, const char *fileName, uint32_t pos, ByteOrder order) {
    if (!tab || !fileName) return 0;
    std::FILE *f = nullptr;
    // Position 0 creates a new file. Any other position opens an existing file, which must already
    // be at least pos bytes long before the seek.
    if (!OpenFileX(fileName, pos == 0 ? NewMode : ReadWriteMode, &f)) return 0;
    bool ok = true;
    if (pos != 0) ok = StreamLength(f) >= pos && FileSeek(f, pos, 0) == 1;
    std::vector<uint8_t> buf(kLzwTabBytes);
    LzwTabToBytes(tab, order, buf.data());
    ok = ok && QVWriteFile(buf.data(), kLzwTabBytes, f) == 1;
    // The file is closed even after a failed write, and a failed close also fails the call.
    ok = CloseFileX(f) == 1 && ok;
    return ok ? 1 : 0;
}

// *len is the wanted output length on entry and the length produced on return. Decoding only reads
// the table and never adds to it, so it needs the table the encoder ended with. Each code's string
// is written whole, so the output can pass the wanted length, up to dstCap.
int DeCompressLZW(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                  size_t *len) {
    const LzwEntry *tab = g_lzw.tab;
    if (!tab || !src || !dst || !consumed || !len || Overlap(src, srcLen, dst, dstCap)) return 0;
    const size_t want = *len;
    size_t in = 0, out = 0;
    // The half code is cleared on every call, so src must start on a code boundary.
    g_lzw.decPending = 0xFFFF;
    int rc = 1;
    while (out < want) {
        uint16_t code;
        if (g_lzw.decPending == 0xFFFF) {
            if (srcLen - in < 2) {
                rc = kLzwShort;
                break;
            }
            // The inverse of Emit: a code taken from two fresh bytes leaves the low four bits of
            // the second byte for the next code.
            code = uint16_t((src[in] << 4) | (src[in + 1] >> 4));
            g_lzw.decPending = src[in + 1] & 15;
            in += 2;
        } else {
            if (srcLen - in < 1) {
                rc = kLzwShort;
                break;
            }
            code = uint16_t((g_lzw.decPending << 8) | src[in]);
            g_lzw.decPending = 0xFFFF;
            in += 1;
        }
        // Walk to the first character, stacking the others. A chain longer
        // than the stack (which also catches a cycle) or an entry not in use
        // ends decoding.
        g_lzw.stackFill = 0;
        uint16_t c = code;
        for (;;) {
            if (c >= kLzwEntries || !tab[c].used) {
                rc = kLzwCorrupt;
                break;
            }
            if (tab[c].prefix == kLzwNoPrefix) break;
            if (g_lzw.stackFill >= kLzwStackSize) {
                rc = kLzwCorrupt;
                break;
            }
            g_lzw.stack[g_lzw.stackFill++] = tab[c].ch;
            c = tab[c].prefix;
        }
        if (rc != 1) break;
        // A string needs its first character plus everything on the stack, and is never written in
        // part.
        if (dstCap - out < size_t(g_lzw.stackFill) + 1) {
            rc = kLzwShort;
            break;
        }
        dst[out++] = tab[c].ch;
        while (g_lzw.stackFill > 0) dst[out++] = g_lzw.stack[--g_lzw.stackFill];
    }
    *len = out;
    *consumed = in;
    return rc;
}

int CompressLZW(const uint8_t *src, uint8_t *dst, size_t len, size_t *outLen) {
    LzwEntry *tab = g_lzw.tab;
    // The destination must have room for MaxLZWCodeLen(len) bytes, the size the overlap check
    // assumes for it.
    if (!tab || !src || !dst || !outLen || Overlap(src, len, dst, MaxLZWCodeLen(len))) return 0;
    g_lzw.encPending = 0xFFFF;
    size_t out = 0;
    if (len == 0) {
        *outLen = 0;
        return 1;
    }
    // Greedy longest match: cur grows by one character while (cur, c) is in the table, and is
    // emitted when it can no longer grow.
    int cur = Lookup(tab, kLzwNoPrefix, src[0]);
    if (cur < 0) return 0;  // a table without its single characters
    for (size_t i = 1; i < len; ++i) {
        uint8_t c = src[i];
        int next = Lookup(tab, uint16_t(cur), c);
        if (next >= 0) {
            cur = next;
            continue;
        }
        Emit(dst, out, uint16_t(cur));
        // The new entry is added only while adding is allowed and its string still fits the
        // decoder's stack. A full table stops all further additions.
        if (g_lzw.addable > 0 && StringLen(tab, uint16_t(cur)) < kLzwStackSize + 1) {
            if (Add(tab, uint16_t(cur), c) >= 0)
                --g_lzw.addable;
            else
                g_lzw.addable = 0;  // no free entry left
        }
        // Matching starts again from the single character that could not extend the match.
        cur = Lookup(tab, kLzwNoPrefix, c);
        if (cur < 0) return 0;
    }
    Emit(dst, out, uint16_t(cur));
    // An odd number of codes leaves four bits, which are padded with zero bits: a single code
    // 0x041 gives the bytes 04 and 10.
    if (g_lzw.encPending != 0xFFFF) {
        dst[out++] = uint8_t(g_lzw.encPending << 4);
        g_lzw.encPending = 0xFFFF;
    }
    *outLen = out;
    return 1;
}

}  // namespace rt
