// dbfiles.h - the database files: opening and closing them, the document
// file header, the index file header (prefix records), sort files, the
// client's temporary files, and byte-order conversion.
//
// Byte order: byte 1 of the document file names the order of every
// multi-byte number in the database's files (0 little-, 1 big-endian);
// LoadDocInfos stores it in lpGData->byteOrder and every reader converts with
// DbOrder() / QVSwab2 (or the helpers of coding.h). The single exception is
// the 3-byte entries of a version 0x103 access list, which are least
// significant byte first in every database.
//
// Every position and length taken from a header is checked against the
// file's length before it is used: a truncated or corrupt file yields
// RT_ReadDoc, RT_ReadPfx or RT_IdxVersion, never a read outside a buffer.
#ifndef RT_STORAGE_DBFILES_H
#define RT_STORAGE_DBFILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "storage/coding.h"
#include "storage/gdata.h"

namespace rt {

// Largest document a database may hold, and the largest bit set.
constexpr uint32_t kMaxDocSizeLimit = 2097152;
constexpr uint32_t kMaxBitSetBytes = 8372224;

// Converts an n-byte number between the byte order `order` (0 little, 1
// big) and the machine's: reverses its bytes when they differ, copies
// otherwise. Source and destination may be the same.
void QVSwab2X(const void *src, void *dst, size_t n, uint16_t order);
// The same in the open database's order (little-endian without one).
void QVSwab2(const void *src, void *dst, size_t n);
// Swaps the bytes of every pair of `bytes` bytes (an array of 16-bit values)
// when `order` differs from the machine's, copies otherwise.
void QVSwab1X(const void *src, void *dst, size_t bytes, uint16_t order);
void QVSwab1(const void *src, void *dst, size_t bytes);

// Opens every file slot in use (slotCount) for reading and stores stream
// and length. On a failure all slots are closed and the result is
// RT_FileNotFound. Without a database description the result is 0.
int InitFiles();
// Closes every open slot.
void CloseFiles();

// Releases and retakes every file handle of the open database: the file
// slots, the client's temporary files and the sort file. QVCloseDBFiles
// remembers the sort number in force; QVOpenDBFiles reopens everything and
// selects it again. QVOpenDBFiles returns the first error or 0.
void QVCloseDBFiles();
int QVOpenDBFiles();

// The client's temporary files (lpDt->tmp): close them keeping their
// content, or reopen them for reading and writing. QVOpenTmpFiles returns 0
// or RT_OpenTmpErr (both are closed then). Files whose names were removed
// after creation (the client's own) are left open by QVCloseTmpFiles.
void QVCloseTmpFiles();
int QVOpenTmpFiles();

// Reads the document file header for the database dbIndex of its pool into
// lpGData (byte order, pool entry, compression and LZW table, coding
// table, character set, record version, collation block). 0 or a code.
int LoadDocInfos(int dbIndex);

// Reads the index file header of index group g into the group's range of
// the prefix table and resolves inverse prefixes. 0 or a code; on every
// return the sort number is 0.
int LoadIdxHeader(int g);

// Frees what LoadDocInfos allocated (the LZW table).
void FreeDocInfos();

// Selects sort file number nr (0: none) from the SORTn keys of the first
// index section; returns the sort number in force afterwards.
uint32_t SetSortNr(uint32_t nr);
uint32_t GetSortNr();

}  // namespace rt

#endif  // RT_STORAGE_DBFILES_H
