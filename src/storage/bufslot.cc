// bufslot.cc - the client's buffer slots taken on demand (see bufslot.h).
#include "storage/bufslot.h"

#include "platform/memory.h"
#include "retrieval/retrieval.h"

namespace rt {

int InitBuf(ClientData *dt, uint32_t size, int32_t *slot) {
    *slot = -1;
    if (dt == nullptr) return RT_MemShort;
    for (int32_t i = 0; i < kBufSlots; ++i) {
        BufSlot &b = dt->buf[i];
        if (b.handle != 0) continue;
        uint16_t h = GlobalAlloc(0, size);
        if (h == 0) return RT_MemShort;
        void *p = GlobalLock(h);
        if (p == nullptr) {
            GlobalFree(h);
            return RT_LockErr;
        }
        b.handle = h;
        b.ptr = static_cast<uint8_t *>(p);
        b.size = size;
        b.kind = 0;
        *slot = i;
        return 0;
    }
    return RT_BufShort;
}

void DeleteBuf(ClientData *dt, int32_t slot) {
    if (dt == nullptr || slot < 0 || slot >= kBufSlots) return;
    BufSlot &b = dt->buf[slot];
    if (b.handle == 0) return;
    GlobalUnlock(b.handle);
    GlobalFree(b.handle);
    b = BufSlot{};
}

uint8_t *BufPtr(ClientData *dt, int32_t slot) {
    if (dt == nullptr || slot < 0 || slot >= kBufSlots) return nullptr;
    return dt->buf[slot].handle != 0 ? dt->buf[slot].ptr : nullptr;
}

}  // namespace rt
