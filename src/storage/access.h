// access.h - access lists: the documents of an index key, read from the
// access-list file into a document bit set, and the bit set record in which
// a bit set is written to a file (temporary store, prefix summary records).
//
// An access list of format 0x103 is either a run of 3-byte entries (document
// number + 1, least significant byte first) or the marker FF FF FF, a 4-byte
// count k (database byte order) and a whole stored bit set, the list then
// taking k x 3 bytes of the file. Format 0x100 entries name a bit and a byte
// index. The lists of consecutive index lines lie one after another, so the
// lists of a hit range are one stretch of the file, read here in large spans.
#ifndef RT_STORAGE_ACCESS_H
#define RT_STORAGE_ACCESS_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "storage/client.h"
#include "storage/coding.h"
#include "storage/sparse.h"

namespace rt {

// Process-wide state of the access-list readers; lives for the process.
// accVer is set whenever an index header is read; qvcomp caches the QVCOMP
// setting of retrieve.ini (-1 until first read; tests may set it directly).
struct AccessState {
    uint16_t accVer = 0x103;
    int qvcomp = -1;
};
extern AccessState gAccess;

// The access-list format version (0x100 or 0x103).
void SetAccVer(uint16_t version);
uint16_t GetAccVer();

// Decodes the entries of one block of access-list bytes into target, a bit
// set of `bits` documents, and tells in *count how many entries were
// decoded. Format 0x103 takes 3 bytes at a time and stops early, with result
// 0, at the marker FF FF FF; format 0x100 takes entrySize bytes at a time.
// Results: 0; RT_WrongDoc for an entry of 0 or a document at or beyond
// `bits` (decoding stops there); RT_IdxVersion for an unknown version or a
// 0x100 entry size below 3. `order` is the database's byte order (used by
// format 0x100 only).
int LoadAccC(uint8_t *target, uint32_t bits, const uint8_t *block, uint32_t len,
             uint32_t entrySize, uint32_t *count, ByteOrder order);

// Everything LoadCntAccFile needs about the open database and the hit range.
struct AccLoad {
    std::FILE *stream = nullptr;  // the access-list file
    uint32_t fileLength = 0;      // its length in bytes
    uint32_t bufferSize = 0;      // the client buffer of the access-list file
    uint32_t entrySize = 3;       // bytes per entry (prefix record byte 7)
    uint32_t docCount = 0;        // documents of the open database
    uint32_t setBytes = 0;        // bitSetBytes of the open database
    uint16_t lastWordMask = 0;    // memory form, as GData keeps it
    ByteOrder order = ByteOrder::Little;
    uint32_t firstPos = 0;   // access-list data of the hit range
    uint32_t lastPos = 0;
    uint32_t lastCount = 0;
};

// Adds the documents of every access list from firstPos to the end of the
// last list (entrySize x lastCount + lastPos - firstPos bytes) to target and
// sets *hitCount to the number of documents in target. When *hitCount is 0
// on entry, target is cleared first. Between chunks of the client buffer's
// size the cancel function is asked (RT_EmptyOrder) and the progress
// function told (base + done / total x width) x 1000000 of 1000000.
// Results: 0, RT_RdSeekAcc, RT_ReadAcc (also for a stretch or a stored bit
// set that runs past the file), RT_WrongDoc, RT_IdxVersion, RT_EmptyOrder,
// RT_MemShort.
int LoadCntAccFile(const AccLoad &load, uint8_t *target, uint32_t *hitCount, double base,
                   double width);

// The access-list file of prefix `prefix` of the open database and what its
// readers need (stream, length, buffer and entry size, the set's size and
// mask, byte order) in *ld; the hit range fields are left 0. Also sets the
// access-list version of the prefix's index group. Results: 0, RT_ReadAcc
// for a prefix outside the table, RT_RdSeekAcc when no database or no
// access-list file is open.
int PrefixAccLoad(const ClientData *dt, int32_t prefix, AccLoad *ld);

// LoadCntAccFile for the hit range of the last Search (dt->search) over the
// access-list file of its prefix, into buffer slot bufId of the client: the
// documents of every list of the hit range are added (the set is cleared
// first when *hitCount is 0) and *hitCount becomes the number of documents
// in the set. base and width (0..1) place this load's progress reports.
// Results as LoadCntAccFile, and RT_BufShort when bufId names no bit set
// buffer, RT_RdSeekAcc when the access-list file is not open.
int LoadCntAcc(ClientData *dt, int32_t bufId, uint32_t *hitCount, double base, double width);

// The lists of a hit range one by one: the access-list bytes of each index
// line (position and count), in the order of the lines.
struct AccSpan {
    uint32_t pos;
    uint32_t count;
};

// The AND of the lists of a hit range with a small set, without a bit set
// of the range: keeps of `cands` (sorted, without repeats) the documents
// that some list of `spans` names, into *out (sorted). Format 0x103 lists
// are sorted, so each candidate is found by galloping through a list from
// where the one before it stopped (about 2 log(gap) entries looked at per
// candidate; those are checked, RT_WrongDoc); a stored bit set is looked up
// per candidate. For another format *done stays false and nothing is read.
// Results: 0, RT_ReadAcc (a list past the file), RT_RdSeekAcc, RT_WrongDoc,
// RT_EmptyOrder, RT_MemShort.
int FilterCntAccSpans(const AccLoad &load, const std::vector<AccSpan> &spans, const DocList &cands, DocList *out,
                      bool *done, double base, double width);

// FilterCntAccSpans over the access-list file of the last Search's prefix
// (dt->search), with the codes of LoadCntAcc.
int FilterCntAcc(ClientData *dt, const std::vector<AccSpan> &spans, const DocList &cands, DocList *out, bool *done,
                 double base, double width);

// Writes a bit set record of set[0..size) at the stream's position and
// leaves the position after the record's 2 + size bytes. With QVCOMP on
// (the default) and size above 7 the set is run-length coded when the code
// fits in size - 5 bytes. Result 0 or RT_WriteTmp.
int WriteTmpBuffer(std::FILE *stream, uint32_t size, const uint8_t *set, ByteOrder order);

// The same with the open database's byte order (little-endian without one).
int WriteTmpBuffer(std::FILE *stream, uint32_t size, const uint8_t *set);

// True when a bit set record of `size` bytes is written compressed (QVCOMP
// on and size above 7): only then is a document list written as a list.
bool TmpListRecords(uint32_t size);
// Writes the bit set record of the set that holds exactly `docs` (sorted,
// without repeats), the same bytes as WriteTmpBuffer of its bits, in work
// proportional to the list. Needs TmpListRecords(size). 0 or RT_WriteTmp.
int WriteTmpDocList(std::FILE *stream, uint32_t size, const DocList &docs, ByteOrder order);

// Reads a bit set record of a set of `size` bytes at the stream's position
// into dest and leaves the position after the record. Result 0 or
// RT_ReadTmp (also for a code that does not expand to exactly size bytes).
int ReadTmpBuffer(std::FILE *stream, uint32_t size, uint8_t *dest, ByteOrder order);
// The same with the open database's byte order (little-endian without one);
// this also reads the per-prefix summary records of the index file.
int ReadTmpBuffer(std::FILE *stream, uint32_t size, uint8_t *dest);

}  // namespace rt

#endif  // RT_STORAGE_ACCESS_H
