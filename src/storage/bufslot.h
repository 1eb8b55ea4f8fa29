// bufslot.h - the client's buffer slots taken on demand: bit set buffers of
// the query evaluation and the temporary result store.
//
// The first slots of lpDt->buf belong to the database's file slots and are
// filled by the session start; the slots after them are free until InitBuf
// takes one. A slot index is what the query evaluation calls a set
// identifier (0 or more).
#ifndef RT_STORAGE_BUFSLOT_H
#define RT_STORAGE_BUFSLOT_H

#include <cstdint>

#include "storage/client.h"

namespace rt {

// InitBuf and DeleteBuf are declared in client.h (session start).

// The block of a slot, or null for a free slot or an index outside 0..44.
uint8_t *BufPtr(ClientData *dt, int32_t slot);

}  // namespace rt

#endif  // RT_STORAGE_BUFSLOT_H
