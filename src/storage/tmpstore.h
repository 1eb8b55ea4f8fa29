// tmpstore.h - the temporary result store: search results parked in fixed
// blocks of the client's first temporary file.
//
// The file holds up to 128 blocks of bitSetBytes + 4114 bytes; block b
// starts at b x (bitSetBytes + 4114). A block holds a 4-byte set identifier
// (machine order), the bit set record of that set (2 + bitSetBytes bytes,
// left unwritten for a reserved identifier below 0) and the 4108-byte query
// record of a search step (left unwritten for intermediate sets).
//
// Free blocks are kept in a stack in the client data (blockCount,
// blockStack): the entries from blockCount on are free; taking a block
// reads the entry at blockCount and raises it, giving one back lowers it and
// writes the number there. InitBlockStack makes every block free without
// touching the file.
#ifndef RT_STORAGE_TMPSTORE_H
#define RT_STORAGE_TMPSTORE_H

#include <cstdint>

#include "storage/client.h"

namespace rt {

constexpr uint32_t kQueryRecordBytes = 4108;
constexpr uint32_t kTmpBlockOverhead = 4114;  // 4 + 2 + 4108

// Reserved set identifiers: sets without stored bits.
constexpr int32_t kSetAllDocs = -59;
constexpr int32_t kSetNoDocs = -60;
constexpr int32_t kSetNoResult = -61;

// Count 0 and the entries 0..127: every block free.
void InitBlockStack(ClientData *dt);

// Takes the next free block number, or -1 when all 128 are taken.
int32_t GetBlockNr(ClientData *dt);

// Gives a block back; a number outside 0..127 or an empty stack is ignored.
void ReleaseBlock(ClientData *dt, int32_t block);

// Takes a free block and writes the set identifier, the bit set of buffer
// slot setId when it is 0 or more, and the query record when query is not
// null. On failure the block is given back. 0, RT_BlkStackErr,
// RT_WrSeekTmp, RT_WriteTmp.
int StoreAccQuery(ClientData *dt, int32_t setId, const void *query, int32_t *block);

// Writes like StoreAccQuery into the given block without touching the
// stack, first extending the file with zero bytes up to the block's start.
// A block outside 0..127 gives RT_BlkStackErr.
int StoreAccQueryDef(ClientData *dt, int32_t setId, const void *query, int32_t block);

// A reserved identifier (below 0) is handed back as the block number with
// result 0; otherwise StoreAccQuery without query record.
int PageOutTmpAcc(ClientData *dt, int32_t setId, int32_t *block);

// A reserved value (below 0) is handed back unchanged; otherwise LoadAcc.
int PageInTmpAcc(ClientData *dt, int32_t block, int32_t *setId);

// Reads a block's set: a stored identifier of 0 or more comes back as a new
// buffer slot (InitBuf) holding the bit set, a negative one as itself. The
// block stays taken. 0, RT_BlockNoErr, RT_RdSeekTmp, RT_ReadTmp, or the code
// of InitBuf.
int LoadAcc(ClientData *dt, int32_t block, int32_t *setId);

// Reads a block's bit set record into the client's own bit set buffer
// (tmpBufSlot). 0, RT_BlockNoErr, RT_RdSeekTmp, RT_ReadTmp.
int LoadAccToTmp(ClientData *dt, int32_t block);

// Reads or rewrites the query record of a block (kQueryRecordBytes).
// LoadQuery: 0, RT_BlockNoErr, RT_RdSeekTmp, RT_ReadTmp.
// ReplaceQuery: 0, RT_BlockNoErr, RT_WrSeekTmp, RT_WriteTmp.
int LoadQuery(ClientData *dt, int32_t block, void *dest);
int ReplaceQuery(ClientData *dt, int32_t block, const void *query);

}  // namespace rt

#endif  // RT_STORAGE_TMPSTORE_H
