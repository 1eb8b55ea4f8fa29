// collate.h - the collation and upper-case tables of a database and the
// functions that compare keys under them.
//
// A database orders its index keys through a collation table: 256 pairs of
// bytes (primary weight, secondary weight), indexed by character code. The
// collation form of a text is, for every character, its primary weight
// followed by its secondary weight when that is not 0; two texts compare as
// their collation forms compared byte by byte. A secondary weight lets one
// character collate like two (a-umlaut like "AE"). The upper-case table maps
// every character to its upper-case form.
//
// These are pure functions over tables passed in by the caller, so that the
// database builder and the reader (which keeps the process-wide tables of
// the open database) share one implementation of every rule.
#ifndef RT_STORAGE_COLLATE_H
#define RT_STORAGE_COLLATE_H

#include <cstddef>
#include <cstdint>

namespace rt {

// Size of a collation table in bytes: 256 pairs (primary, secondary).
inline constexpr size_t kCmpTabSize = 512;
// Size of an upper-case table in bytes.
inline constexpr size_t kCapsTabSize = 256;
// Size of the area each text is brought into by CstmCmp.
inline constexpr size_t kCollateArea = 512;
// Above this size or length Char2DblChar and DblChar2Char copy unchanged.
inline constexpr size_t kCollateMaxLen = 65519;

// Built-in upper-case table: identity, except a..z to A..Z and the OEM
// (code page 850) lower-case letters 0x81, 0x82, 0x84, 0x86, 0x87, 0x91,
// 0x94, 0xA4 to their capitals.
void CapsTabInit(uint8_t capsTab[kCapsTabSize]);

// Built-in collation table: every character weighs itself, secondary 0.
void CmpTabInit(uint8_t cmpTab[kCmpTabSize]);

// The upper-case form of c under the table.
uint8_t CstmCaps(const uint8_t capsTab[kCapsTabSize], uint8_t c);

// Writes the collation form of src[0..len) into dst (size bytes including
// the terminating zero): primary weight, then secondary weight when not 0.
// A primary weight of 0 ends the text there. The result is cut to size - 1
// bytes and terminated. With size or len above kCollateMaxLen the source is
// copied unchanged (cut to size - 1). src and dst may be the same area.
// Returns the length written (without the zero). size 0 writes nothing.
size_t Char2DblChar(const uint8_t cmpTab[kCmpTabSize], char *dst, size_t size, const char *src,
                    size_t len);

// Reverses Char2DblChar: where two bytes are the primary and a non-zero
// secondary weight of a character (the lowest such code wins), that
// character is written and both bytes consumed; any other byte is copied.
// Cut to size - 1 bytes and terminated; returns the length written.
size_t DblChar2Char(const uint8_t cmpTab[kCmpTabSize], char *dst, size_t size, const char *src,
                    size_t len);

// Compares two zero-terminated texts under the collation table: -1, 0 or 1.
// An empty text is smaller than a non-empty one; otherwise both collation
// forms (each cut to kCollateArea - 1 bytes) are compared as unsigned bytes
// and a text that ends first is the smaller.
int CstmCmp(const uint8_t cmpTab[kCmpTabSize], const char *a, const char *b);

// The same three-way comparison as CstmCmp.
int Compare(const uint8_t cmpTab[kCmpTabSize], const char *a, const char *b);

}  // namespace rt

#endif  // RT_STORAGE_COLLATE_H
