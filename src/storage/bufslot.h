// bufslot.h - access to the client's buffer slots by identifier.
#ifndef RT_STORAGE_BUFSLOT_H
#define RT_STORAGE_BUFSLOT_H

#include <cstdint>

#include "storage/client.h"

namespace rt {

void MaterializeSlot(ClientData *dt, int32_t slot);

// The block of buffer slot `slot`, or null for a free slot or an index
// outside 0..44. A slot that holds a small hit set as a document list
// (sparse.h) gets its bits filled in first.
inline uint8_t *BufPtr(ClientData *dt, int32_t slot) {
    if (dt == nullptr || slot < 0 || slot >= kBufSlots) return nullptr;
    if (dt->buf[slot].handle == 0) return nullptr;
    if (dt->sparse) MaterializeSlot(dt, slot);
    return dt->buf[slot].ptr;
}

}  // namespace rt

#endif  // RT_STORAGE_BUFSLOT_H
