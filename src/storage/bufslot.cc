// bufslot.cc - the client's buffer slots taken on demand (see bufslot.h).
#include "storage/bufslot.h"

#include "platform/memory.h"
#include "retrieval/retrieval.h"

namespace rt {

uint8_t *BufPtr(ClientData *dt, int32_t slot) {
    if (dt == nullptr || slot < 0 || slot >= kBufSlots) return nullptr;
    return dt->buf[slot].handle != 0 ? dt->buf[slot].ptr : nullptr;
}

}  // namespace rt
