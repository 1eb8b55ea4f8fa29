// address.h - document addressing: positions in a hit list to document
// numbers, and document numbers to their reference records.
//
// A caller names a document by its number (0 .. docCount-1) or by a
// position k (from 0) among the hits of a search step, step 0 meaning all
// documents. Positions run in ascending document number or, while a sort
// file is selected, in the order of the sort file's list. Counting positions
// in a bit set continues from a cached position where it can; the sorted
// walk continues from the list entry found last; references of the
// positions that follow a shown one are prefetched (up to 64).
//
// State: the addressing caches live in the database description (lpGData:
// loadedStep, cachedPos/cachedDoc, refCache/refKeys/refFirst/refLast,
// refBufferSize, and the sort cache words). They are reset by
// ResetDocAddressing, which the reset of the step list and every search
// call. This module keeps, besides them, a block cache of the sort file's
// list (AddressState in address.cc), valid while the same sort file stays
// selected.
#ifndef RT_DOCUMENT_ADDRESS_H
#define RT_DOCUMENT_ADDRESS_H

#include <cstdint>

#include "storage/client.h"
#include "storage/gdata.h"

namespace rt {

inline constexpr uint32_t kNoDoc = 0xFFFFFFFF;

// The document at position k of the set (null: all documents) of n bytes,
// in sort order when a sort file is selected; kNoDoc when there is none.
// cachedPos and cachedDoc, when given, are the caller's position cache for
// this set (both kNoDoc when invalid) and are updated.
uint32_t GetAbsolutDocNr(const uint8_t *set, uint32_t n, uint32_t k, uint32_t *cachedPos,
                         uint32_t *cachedDoc);

// The document at position k of step s (0: all documents) into *doc (0 on
// failure), and the prefetch of the references of the following positions.
// Returns 0, RT_RangeErr, RT_InvOrderNo, RT_EmptyOrder or the code of
// reading the step's hit set.
int GetDocNo(ClientData *dt, uint32_t step, uint32_t k, uint32_t *doc);

// The reference record of document d as it lies in the reference file.
// Unless `alone`, the records after it are read with it (a block), for the
// positions that follow. Returns 0, RT_ReadRef (also for a document not
// below docCount) or RT_DBVersion.
int LoadRef(uint32_t d, DocRef *ref, bool alone = false);

// The reference of d from the prefetched ones or the file, normalised:
// `length` is the record's length after decompression, `fieldArea` the
// version 1 directory offset (otherwise the length), `packedLength` the
// stored length of a compressed record (0 when stored plain).
int LookupRef(uint32_t d, DocRef *ref);

// How many references a prefetch loads: 0 becomes 1, above 64 becomes 64.
// Returns the size in force.
uint32_t SetRefBufferSize(uint32_t count);
uint32_t GetRefBufferSize();

// Empties the addressing caches of the open database: the loaded step, the
// position cache, the prefetched references, and with `sortCache` also the
// sort cache. A search resets all of them, the reset of the step list all
// but the sort cache.
void ResetDocAddressing(bool sortCache);

}  // namespace rt

#endif  // RT_DOCUMENT_ADDRESS_H
