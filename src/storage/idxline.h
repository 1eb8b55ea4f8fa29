// idxline.h - index lines: reading them from a prefix's index, their keys as
// compared under the database's collation, and their output form.
//
// An index line (format.h) is the key text padded with zero bytes, a
// document count and a position. A key as compared is cut at the prefix's
// keyEndChar and stripped of blanks at both ends, so several lines may
// compare equal.
//
// Lines are read a block at a time into the client's buffer of the index
// file; SearchState remembers which file bytes the buffer holds, and every
// line inside them is served without another read. The index files are
// read-only while the database is open, and nothing else writes that
// buffer, so what a caller sees is the same as with one read per line.
#ifndef RT_STORAGE_IDXLINE_H
#define RT_STORAGE_IDXLINE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "storage/client.h"
#include "storage/coding.h"
#include "storage/collate.h"
#include "storage/gdata.h"

namespace rt {

// One prefix's index as the readers see it, taken from the open database.
struct IdxView {
    int32_t prefix = 0;
    std::FILE *stream = nullptr;  // the index (or browse) file
    uint64_t fileLength = 0;
    uint8_t *buf = nullptr;       // the client's buffer of that file
    uint32_t bufSize = 0;
    PrefixRecord rec{};
    int keyEndChar = 0;           // 1..255, 0 = none
    ByteOrder order = ByteOrder::Little;
    const uint8_t *cmpTab = nullptr;  // collation table (CmpTab)
};

// Fills *v for prefix `prefix` of the open database (lpGData) with the
// buffer of client dt. RT_ReadPfx for a prefix outside the table or one
// whose record is unusable (no levels, lineLen below 8, blockLines 0),
// RT_FNotOpen when its file is not open, RT_BufShort without a buffer.
int MakeIdxView(ClientData *dt, int32_t prefix, IdxView *v);

// A key as compared in collation form: the empty flag of the text and its
// collation form (cut to kCollateArea - 1 bytes, as CstmCmp does).
struct CollKey {
    bool empty = true;
    uint16_t len = 0;
    uint8_t form[kCollateArea];
};
void MakeCollKey(const uint8_t *cmpTab, std::string_view text, CollKey *k);
// -1, 0 or 1 with exactly the result of CstmCmp on the two texts.
int CmpCollKeys(const CollKey &a, const CollKey &b);

// The key text of a raw line (up to the first zero byte) cut at keyEndChar.
std::string_view LineKeyText(const uint8_t *line, const IdxView &v);
// The key as shown: in a UTF-8 database the original spelling stored after
// the key end character (kUtf8KeyEnd) when there is one, else LineKeyText.
std::string_view LineKeyShown(const uint8_t *line, const IdxView &v);
// The same stripped of blanks at both ends: the key as compared.
std::string_view LineKeyCompared(const uint8_t *line, const IdxView &v);
// Count (24-bit) and position (32-bit) of a raw line.
uint32_t LineCount(const uint8_t *line, const IdxView &v);
uint32_t LinePos(const uint8_t *line, const IdxView &v);

// Makes lines first..first+n-1 (1-based) of level `level` available and
// points *lines at the first: from the buffer when it holds them, else by
// one read of those lines into the buffer. RT_ReadPfx for lines outside the
// level or the file, RT_PfxBufSize when they do not fit the buffer,
// RT_RdSeekPfx, RT_ReadPfx for failed reads.
int FetchLines(SearchState &st, const IdxView &v, int level, uint32_t first, uint32_t n,
               const uint8_t **lines);

// One leaf line (1-based): read with the whole block around it (or as much
// of it as fits the buffer), so that neighbouring lines cost no read.
int FetchLeafLine(SearchState &st, const IdxView &v, uint32_t line, const uint8_t **p);

// Reads leaf line `line` (1-based) of the search state's prefix, copies its
// key text (cut at keyEndChar, zero-terminated, at most destSize - 1 bytes)
// to dest and sets the current line's count and position. 0, RT_RdSeekPfx,
// RT_ReadPfx (also for a line outside the leaf level).
int LoadIdxLine(ClientData *dt, uint32_t line, char *dest, size_t destSize = kKeyArea);

// As LoadIdxLine, but the key is converted for output by the prefix's
// plug-in (FormatOutput) when it has one: the key goes to the conversion
// buffer, the result into dest (destSize bytes). RT_IndexOutputConv when
// the conversion fails.
int LoadIdxLineForOut(ClientData *dt, uint32_t line, char *dest, size_t destSize);

// The same for the line at the current position of the block last read
// (blockFirstLine + blockLine - 1 of the level being read), with blanks
// stripped at both ends before the conversion.
int LoadLineForOut(ClientData *dt, char *dest, size_t destSize);

}  // namespace rt

#endif  // RT_STORAGE_IDXLINE_H
