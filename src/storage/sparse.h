// sparse.h - small hit sets held as sorted lists of document numbers.
//
// A hit set in a buffer slot is normally its bit set of bitSetBytes bytes. A
// set of few documents (at most SparseLimit) may instead be held as the
// sorted list of its document numbers: the slot's bit set is then left
// unfilled until a caller asks for the bits through BufPtr, which fills it
// from the list. So a search for a rare key, its steps and its first
// documents cost work in proportion to the hits, not to the database.
//
// Blocks of the temporary result store whose bit set record was written from
// such a list keep the list beside them (the record in the file is the same
// byte for byte as the one written from the bits); loading such a block takes
// the list instead of reading and expanding the record. The list of the step
// whose set the document addressing holds in the client's own bit set buffer
// is kept the same way (the buffer is then left unfilled until its bits are
// needed).
//
// Lifetime: created with the first sparse set of a client, released with the
// client data (ClientData::sparse). A slot's list ends when the slot is
// released or filled; a block's list when the block is written again.
#ifndef RT_STORAGE_SPARSE_H
#define RT_STORAGE_SPARSE_H

#include <cstdint>
#include <vector>

#include "storage/client.h"
#include "storage/coding.h"

namespace rt {

using DocList = std::vector<uint32_t>;

struct SparseSets {
    DocList slot[kBufSlots];
    bool slotOn[kBufSlots] = {};
    DocList block[kTmpBlocks];
    bool blockOn[kTmpBlocks] = {};
    // The set of the step loaded for the document addressing, when it came
    // from a block with a list (the client's bit set buffer is then unfilled).
    DocList loaded;
    bool loadedOn = false;
};

// Most documents a list may hold: one per 128 documents of the database, so
// that its run-length code always fits into a bit set record.
uint32_t SparseLimit();

// The list of slot `slot`, or null when the slot holds its bits.
const DocList *SlotDocs(const ClientData *dt, int32_t slot);
// Makes the slot hold `docs` (sorted, without repeats) instead of its bits.
void SetSlotDocs(ClientData *dt, int32_t slot, DocList &&docs);
// Fills the slot's bit set from its list and ends the list (BufPtr does this).
void MaterializeSlot(ClientData *dt, int32_t slot);
// Ends the slot's list without filling the bits (the slot is being released).
void DropSlotDocs(ClientData *dt, int32_t slot);
// Number of documents of the set in the slot, from the list or the bits.
uint32_t SlotCount(ClientData *dt, int32_t slot);

// The list kept beside block `block` of the result store, or null.
const DocList *BlockDocs(const ClientData *dt, int32_t block);
void SetBlockDocs(ClientData *dt, int32_t block, const DocList &docs);
void DropBlockDocs(ClientData *dt, int32_t block);

// The loaded step's list for the document addressing, or null.
const DocList *LoadedDocs(const ClientData *dt);
void SetLoadedDocs(ClientData *dt, const DocList &docs);
void DropLoadedDocs(ClientData *dt);

// Sets the bits of `docs` in `set` (the bytes beyond are left as they are).
void SetDocBits(uint8_t *set, const DocList &docs);

// The run-length code (see bitrec.h) of the bit set of `size` bytes that
// holds exactly `docs`: the same bytes CompressByteLen gives for that set.
void EncodeDocList(const DocList &docs, uint32_t size, ByteOrder order, std::vector<uint8_t> *code);

}  // namespace rt

#endif  // RT_STORAGE_SPARSE_H
