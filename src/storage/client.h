// client.h - the client data lpDt: the per-session working state of the
// storage layer (buffers, temporary files, the state of the last index
// search, the free blocks of the temporary result store). The find list and
// the index display window belong to the query layer (query/steps.h,
// query/display.h), the document buffer to the document layer
// (document/show.h).
//
// Lifetime: InitClientData (service/session) allocates the record as a
// movable memory block, constructs it value-initialised and fills the
// buffers and the temporary files; KillClientData deletes the temporary
// files, frees every buffer slot, destroys and frees the record. lpDt is
// null while no database is open.
//
// Buffer slots: slot i below lpGData->slotCount is the block buffer of file
// slot i (its size is FileSlot::bufferSize); the slots above are taken on
// demand by InitBuf (bit sets of the query evaluation, see the set
// identifiers there) and given back with ReleaseBuf.
//
// Members start value-initialised (all zero) and are reset by InitVars and
// ResetClientCaches. State of a layer above storage is kept in that layer.
#ifndef RT_STORAGE_CLIENT_H
#define RT_STORAGE_CLIENT_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "retrieval/retrieval.h"
#include "storage/blockread.h"

namespace rt {

// Codes of the index file's reads.
inline constexpr BlockCodes kIndexBlockCodes{RT_ReadPfx, RT_RdSeekPfx, RT_ReadPfx, RT_PfxBufSize};

constexpr int kBufSlots = 45;
constexpr int kTmpBlocks = 128;
constexpr int kKeyArea = 249;
constexpr uint32_t kDisplayBufLimit = 64512;
constexpr uint32_t kShowBufLimit = 64512;
constexpr uint32_t kShowBufLimitV3 = 2097152;

// A temporary file of the client: its name and open stream.
struct TmpFile {
    char name[249];
    FILE *stream;
};

// A buffer slot: a movable block with its locked pointer.
struct BufSlot {
    uint16_t handle;   // 0 = free slot
    uint8_t *ptr;
    uint32_t size;
    uint16_t kind;     // kind of the file slot it serves, 0 for others
};

// State of the last index search (key search and query evaluation).
struct SearchState {
    int32_t prefix;               // 0-based prefix index being searched
    char key1[kKeyArea];          // first key
    char key2[kKeyArea];          // second key of a range
    int32_t rangeFlag;            // 0 one key, 1 range key1..key2
    int32_t found;
    uint32_t firstLine;           // hit range, 1-based line numbers plus 1
    uint32_t lastLine;
    uint32_t lineCount;
    uint32_t firstPos;            // access-list data of the hit range
    uint32_t firstCount;
    uint32_t lastPos;
    uint32_t lastCount;
    uint32_t curCount;            // current line's count and position
    uint32_t curPos;
    int32_t level;                // level being read
    uint32_t blockPos;            // block being read
    uint32_t blockFirstLine;
    uint32_t blockLineCount;
    uint32_t blockLine;
    char curKey[256];             // key of the current line
    char foundKey[256];           // key of the found line
    // The index lines read last, in the client's buffer of the index file
    // (idxline.cc): lines are served from there while they lie inside it.
    BlockReader lines{kIndexBlockCodes};
};

struct SparseSets;
// Releases the document lists of small hit sets (storage/sparse.h).
struct SparseSetsDeleter {
    void operator()(SparseSets *s) const;
};

struct ClientData {
    // --- session (InitClientData / KillClientData) ---
    TmpFile tmp[2];               // 0 "rtr": result store, 1 "scr" (unused)
    BufSlot buf[kBufSlots];
    int32_t tmpBufSlot;           // slot of the client's own bit set (bitSetBytes)
    uint32_t displayBufSize;      // 64,512
    uint32_t showBufSize;         // 64,512, or 2,097,152 for dbVersion 3

    // --- temporary result store: free-block stack (refilled by ResetClientCaches) ---
    int32_t blockCount;           // 0..128 taken
    int32_t blockStack[kTmpBlocks];

    // --- small hit sets as document lists (sparse.h); created on first use ---
    std::unique_ptr<SparseSets, SparseSetsDeleter> sparse;

    // --- index search ---
    SearchState search;
};

// The client data of the open database, or null.
extern ClientData *lpDt;
extern uint16_t ghDt;  // its memory handle

// Clears the buffer slots, sets the display and show buffer limits and
// resets the caches (ResetClientCaches). RT_SBuf2Small when the database's
// document buffer exceeds the show buffer limit. The session empties the
// find list (InitFind, query/steps.h) after it.
int InitVars(ClientData *dt);

// Refills the free-block stack of the temporary result store and empties
// the document-addressing caches of lpGData.
void ResetClientCaches(ClientData *dt);

// Gives slot i below lpGData->slotCount the buffer of file slot i and
// allocates and locks them. 0, RT_MemShort or RT_LockErr (nothing kept).
int InitBuffers(ClientData *dt);

// Takes the client's own bit set buffer (bitSetBytes) with InitBuf.
int InitTmpBuf(ClientData *dt);

// Frees every buffer slot.
void KillBuffers(ClientData *dt);

// Takes the first free slot and allocates and locks size bytes (zeroed)
// for it; *slot receives its index. 0, RT_MemShort, RT_LockErr or
// RT_BufShort (all 45 slots in use).
int InitBuf(ClientData *dt, uint32_t size, int32_t *slot);

// Frees slot i; an index outside 0..44 or a free slot is ignored.
void ReleaseBuf(ClientData *dt, int32_t slot);

}  // namespace rt

#endif  // RT_STORAGE_CLIENT_H
