// bufslot.h - access to the client's buffer slots by identifier.
#ifndef RT_STORAGE_BUFSLOT_H
#define RT_STORAGE_BUFSLOT_H

#include <cstdint>

#include "storage/client.h"

namespace rt {

// The block of buffer slot `slot`, or null for a free slot or an index
// outside 0..44.
inline uint8_t *BufPtr(ClientData *dt, int32_t slot) {
    if (dt == nullptr || slot < 0 || slot >= kBufSlots) return nullptr;
    return dt->buf[slot].handle != 0 ? dt->buf[slot].ptr : nullptr;
}

}  // namespace rt

#endif  // RT_STORAGE_BUFSLOT_H
