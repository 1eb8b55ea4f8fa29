// client.cc - the buffer slots and the resets of the client data.
//
// Buffer slots are movable memory blocks taken with GlobalAlloc and kept
// locked while in use. The first slots serve the database files (one block
// buffer per file slot); the others hold bit sets of the query engine.
#include "storage/client.h"

#include "platform/memory.h"
#include "retrieval/retrieval.h"
#include "storage/gdata.h"
#include "storage/sparse.h"

namespace rt {

namespace {

void FreeSlot(BufSlot *b) {
    if (b->handle != 0) {
        GlobalUnlock(b->handle);
        GlobalFree(b->handle);
    }
    *b = BufSlot{};
}

}  // namespace

int InitVars(ClientData *dt) {
    // Puts every slot back to its empty value without freeing any block.
    for (BufSlot &b : dt->buf) b = BufSlot{};
    dt->sparse.reset();
    dt->tmpBufSlot = -1;
    dt->displayBufSize = kDisplayBufLimit;
    dt->showBufSize = (lpGData != nullptr && lpGData->dbVersion == 3) ? kShowBufLimitV3 : kShowBufLimit;
    // Version 3 databases get their own show-buffer limit; a document buffer larger than the limit
    // fails with RT_SBuf2Small before the caches are reset.
    if (lpGData != nullptr && lpGData->docBufferSize > dt->showBufSize) return RT_SBuf2Small;
    if (lpGData != nullptr) lpGData->reservedSteps = 0;
    ResetClientCaches(dt);
    return 0;
}

void ResetClientCaches(ClientData *dt) {
    if (dt != nullptr) {
        dt->blockCount = 0;
        // blockStack starts as 0, 1, ..., kTmpBlocks - 1, with blockCount 0.
        for (int i = 0; i < kTmpBlocks; ++i) dt->blockStack[i] = i;
    }
    GData *g = lpGData;
    if (g != nullptr) {
        // Every cached key is set to 0xFFFFFFFF and the reference range to first 0xFFFFFFFF, last
        // 0, clearing what earlier lookups stored.
        g->loadedStep = 0xFFFFFFFF;
        g->cachedPos = 0xFFFFFFFF;
        g->cachedDoc = 0xFFFFFFFF;
        g->refFirst = 0xFFFFFFFF;
        g->refLast = 0;
        for (int i = 0; i < kRefCacheSize; ++i) {
            g->refCache[i] = DocRef{};
            g->refKeys[i] = 0xFFFFFFFF;
        }
    }
}

int InitBuffers(ClientData *dt) {
    const int files = lpGData != nullptr ? lpGData->slotCount : 0;
    dt->sparse.reset();
    for (int i = 0; i < kBufSlots; ++i) {
        dt->buf[i] = BufSlot{};
        // Only the first slotCount slots, and at most kMaxFileSlots, get a size and kind from the
        // file slots; the rest stay size 0 for InitBuf.
        if (i < files && i < kMaxFileSlots) {
            dt->buf[i].size = lpGData->slots[i].bufferSize;
            dt->buf[i].kind = lpGData->slots[i].kind;
        }
    }
    int rc = 0;
    // All blocks are allocated first and locked in a second pass; on any failure KillBuffers frees
    // whatever was taken, since FreeSlot skips handle 0.
    for (BufSlot &b : dt->buf) {
        if (b.size == 0) continue;
        b.handle = GlobalAlloc(0, b.size);
        if (b.handle == 0) {
            rc = RT_MemShort;
            break;
        }
    }
    if (rc == 0) {
        for (BufSlot &b : dt->buf) {
            if (b.handle == 0) continue;
            b.ptr = static_cast<uint8_t *>(GlobalLock(b.handle));
            if (b.ptr == nullptr) {
                rc = RT_LockErr;
                break;
            }
        }
    }
    if (rc != 0) KillBuffers(dt);
    return rc;
}

int InitTmpBuf(ClientData *dt) {
    // The temporary buffer holds one bit set of the open database; its slot index goes to
    // tmpBufSlot.
    const uint32_t size = lpGData != nullptr ? lpGData->bitSetBytes : 0;
    return InitBuf(dt, size, &dt->tmpBufSlot);
}

void KillBuffers(ClientData *dt) {
    for (int i = 0; i < kBufSlots; ++i) {
        // DropSlotDocs is called for each slot before its block is freed.
        DropSlotDocs(dt, i);
        FreeSlot(&dt->buf[i]);
    }
}

int InitBuf(ClientData *dt, uint32_t size, int32_t *slot) {
    for (int i = 0; i < kBufSlots; ++i) {
        BufSlot *b = &dt->buf[i];
        // Takes the first slot without a handle; when every slot is in use the result is
        // RT_BufShort.
        if (b->handle != 0) continue;
        uint16_t h = GlobalAlloc(0, size);
        if (h == 0) return RT_MemShort;
        void *p = GlobalLock(h);
        if (p == nullptr) {
            // A block that cannot be locked is freed again, leaving the slot free.
            GlobalFree(h);
            return RT_LockErr;
        }
        b->handle = h;
        b->ptr = static_cast<uint8_t *>(p);
        b->size = size;
        b->kind = 0;
        *slot = i;
        return 0;
    }
    return RT_BufShort;
}

void ReleaseBuf(ClientData *dt, int32_t slot) {
    // An index outside 0..kBufSlots - 1 is ignored.
    if (dt == nullptr || slot < 0 || slot >= kBufSlots) return;
    DropSlotDocs(dt, slot);
    FreeSlot(&dt->buf[slot]);
}

}  // namespace rt
