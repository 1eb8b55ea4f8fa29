// lzw.h - LZW compression of documents with a fixed dictionary.
//
// A compressed database stores one dictionary, built once by the program
// that wrote the database, in its document file; every document is coded
// with it and can be decoded on its own. The dictionary has 4096 entries of
// 6 bytes (next, prefix, character, used); the string of a code is the
// string of its prefix followed by its character. Codes are 12 bits, packed
// most significant bits first: codes A and B take the bytes A >> 4,
// ((A & 15) << 4) | (B >> 8), B & 255; an odd last code takes A >> 4 and
// (A & 15) << 4.
//
// Module state (process-wide, one record, see LzwState in lzw.cc): the
// current table set with SetLZWTab, the number of entries the encoder may
// still add, the pending half-bytes of encoder and decoder and the
// decoder's 1024-byte character stack. It lives as long as the process; the
// table itself belongs to the caller.
#ifndef RT_STORAGE_LZW_H
#define RT_STORAGE_LZW_H

#include <cstddef>
#include <cstdint>

#include "storage/coding.h"

namespace rt {

// One dictionary entry in memory (numbers in the machine's order).
struct LzwEntry {
    uint16_t next;    // next entry of the same hash chain, 0 = end (encoder only)
    uint16_t prefix;  // code of the string without its last character, 0xFFFF for none
    uint8_t ch;       // last character of the string
    uint8_t used;     // 1 when the entry is taken
};

inline constexpr uint32_t kLzwEntries = 4096;
inline constexpr uint32_t kLzwEntryBytes = 6;
inline constexpr uint32_t kLzwTabBytes = kLzwEntries * kLzwEntryBytes;  // 24,576
inline constexpr uint16_t kLzwNoPrefix = 0xFFFF;
// Entries the encoder may add after the 256 single characters.
inline constexpr uint32_t kLzwAddable = 3840;
// Characters the decoder's stack holds; no string longer than this plus one
// is ever added by the encoder, and the decoder refuses longer chains.
inline constexpr uint32_t kLzwStackSize = 1024;

// Results of DeCompressLZW besides 1 (success) and 0 (no table, bad areas).
inline constexpr int kLzwCorrupt = -1;  // unknown code, chain too long or a cycle
inline constexpr int kLzwShort = -2;    // source ended or destination full

// Makes tab current, clears it, adds the 256 single characters and allows
// kLzwAddable more entries. Returns 1, or 0 for a null table.
int ResetLZWTab(LzwEntry *tab);
// Makes tab current (0 for null, else 1).
int SetLZWTab(LzwEntry *tab);
LzwEntry *GetLZWTab();
// Stops the encoder from adding entries to the current table: afterwards it
// codes with the table as it stands (the fixed dictionary of a database).
void FreezeLZWTab();
// Number of entries the encoder may still add.
uint32_t LZWAddable();

// Converts between the file form of a table (24,576 bytes, 16-bit values in
// the database's order) and entries in memory.
void LzwTabFromBytes(const uint8_t *bytes, ByteOrder order, LzwEntry *tab);
void LzwTabToBytes(const LzwEntry *tab, ByteOrder order, uint8_t *bytes);

// Resets tab, then reads 24,576 bytes at pos of the named file into it when
// the file holds that many from pos on. Returns 1 on success, else 0.
int LoadLZWTab(LzwEntry *tab, const char *fileName, uint32_t pos, ByteOrder order);
// Writes the table at pos of an existing file at least that long, or of a
// new file when pos is 0. Returns 1 when the write was complete.
int SaveLZWTab(const LzwEntry *tab, const char *fileName, uint32_t pos, ByteOrder order);

// Decodes codes from src[0..srcLen) into dst (room dstCap) with the current
// table until at least *len bytes are produced; then *len is the number
// produced and *consumed the source bytes used. Returns 1; 0 without a table
// or with null or shared areas; kLzwCorrupt for a code that is not in the
// dictionary, a chain longer than the stack or a cycle; kLzwShort when the
// source ends or the destination is full first. Never writes past dstCap.
int DeCompressLZW(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                  size_t *len);

// Encodes src[0..len) with the current table, adding entries while addable
// ones remain, into dst, which must hold at least MaxLZWCodeLen(len) bytes.
// Returns 1 and the code length in *outLen; 0 without a table or with null
// or shared areas.
int CompressLZW(const uint8_t *src, uint8_t *dst, size_t len, size_t *outLen);
// Most bytes CompressLZW can produce for len source bytes.
inline size_t MaxLZWCodeLen(size_t len) { return (len * 3 + 1) / 2 + 2; }

}  // namespace rt

#endif  // RT_STORAGE_LZW_H
