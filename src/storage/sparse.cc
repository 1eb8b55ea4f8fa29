// sparse.cc - small hit sets as sorted document lists (see sparse.h).
#include "storage/sparse.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "storage/bitset.h"
#include "storage/gdata.h"

namespace rt {

namespace {

// Creates the client's SparseSets on first use, so every Set call must get a non-null dt.
SparseSets *Sets(ClientData *dt) {
    if (!dt->sparse) dt->sparse.reset(new SparseSets);
    return dt->sparse.get();
}

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kBufSlots; }
bool ValidBlock(int32_t block) { return block >= 0 && block < kTmpBlocks; }

// The run-length code written piece by piece: runs of one byte value are
// gathered and written as CompressByteLen writes a run it has measured, at
// `at` in a buffer the caller made large enough.
struct RunWriter {
    // Write cursor; each flushed run moves it forward.
    uint8_t *at;
    ByteOrder order;
    // The run being gathered: its byte value and how many bytes it spans.
    uint8_t value = 0;
    uint32_t length = 0;

    void Flush() {
        if (length == 0) return;
        // A run shorter than 6 bytes is written literally, unless its value is 255. Anything else
        // takes 6 bytes: 255, the value, then the 32-bit length. Example: 3 zeros give 00 00 00,
        // 10 zeros give 255 0 and length 10, and one byte 255 gives 255 255 and length 1.
        if (length < 6 && value != 255) {
            for (uint32_t k = 0; k < length; ++k) *at++ = value;
        } else {
            at[0] = 255;
            at[1] = value;
            Store32(at + 2, length, order);
            at += 6;
        }
        length = 0;
    }
    void Add(uint8_t v, uint32_t n) {
        if (n == 0) return;
        // Equal values merge: Add(0,2) then Add(0,3) make one run of 5.
        if (length > 0 && v != value) Flush();
        value = v;
        length += n;
    }
};

}  // namespace

void SparseSetsDeleter::operator()(SparseSets *s) const { delete s; }

// bitSetBytes/16 is one document per 128 bits. Example: a 1000-byte set (8000 documents) allows
// 62.
uint32_t SparseLimit() { return lpGData != nullptr ? lpGData->bitSetBytes / 16 : 0; }

const DocList *SlotDocs(const ClientData *dt, int32_t slot) {
    if (dt == nullptr || !dt->sparse || !ValidSlot(slot) || !dt->sparse->slotOn[slot]) return nullptr;
    return &dt->sparse->slot[slot];
}

void SetSlotDocs(ClientData *dt, int32_t slot, DocList &&docs) {
    if (!ValidSlot(slot)) return;
    SparseSets *s = Sets(dt);
    s->slot[slot] = std::move(docs);
    s->slotOn[slot] = true;
}

// The flag is cleared first, so the slot counts as holding its bits even when no buffer is
// attached. The whole buffer is zeroed, then the bit of each listed document is set; documents
// past the buffer are skipped. Swapping with an empty list frees the list's memory, which clear
// alone would keep.
void MaterializeSlot(ClientData *dt, int32_t slot) {
    if (dt == nullptr || !dt->sparse || !ValidSlot(slot) || !dt->sparse->slotOn[slot]) return;
    SparseSets *s = dt->sparse.get();
    s->slotOn[slot] = false;
    BufSlot &b = dt->buf[slot];
    if (b.handle != 0 && b.ptr != nullptr) {
        std::memset(b.ptr, 0, b.size);
        DocList &docs = s->slot[slot];
        for (uint32_t d : docs)
            if (d / 8 < b.size) b.ptr[d / 8] |= RevMask[d % 8];
    }
    DocList().swap(s->slot[slot]);
}

void DropSlotDocs(ClientData *dt, int32_t slot) {
    if (dt == nullptr || !dt->sparse || !ValidSlot(slot)) return;
    dt->sparse->slotOn[slot] = false;
    dt->sparse->slot[slot].clear();
}

// A held list wins. Otherwise the bits are counted over the smaller of bitSetBytes and the buffer
// size.
uint32_t SlotCount(ClientData *dt, int32_t slot) {
    if (const DocList *docs = SlotDocs(dt, slot)) return uint32_t(docs->size());
    if (dt == nullptr || !ValidSlot(slot) || dt->buf[slot].handle == 0) return 0;
    const uint32_t bytes = lpGData != nullptr ? lpGData->bitSetBytes : 0;
    return CountBuffer(dt->buf[slot].ptr, std::min(bytes, dt->buf[slot].size));
}

const DocList *BlockDocs(const ClientData *dt, int32_t block) {
    if (dt == nullptr || !dt->sparse || !ValidBlock(block) || !dt->sparse->blockOn[block]) return nullptr;
    return &dt->sparse->block[block];
}

void SetBlockDocs(ClientData *dt, int32_t block, const DocList &docs) {
    if (!ValidBlock(block)) return;
    SparseSets *s = Sets(dt);
    s->block[block] = docs;
    s->blockOn[block] = true;
}

void DropBlockDocs(ClientData *dt, int32_t block) {
    if (dt == nullptr || !dt->sparse || !ValidBlock(block)) return;
    dt->sparse->blockOn[block] = false;
    dt->sparse->block[block].clear();
}

const DocList *LoadedDocs(const ClientData *dt) {
    if (dt == nullptr || !dt->sparse || !dt->sparse->loadedOn) return nullptr;
    return &dt->sparse->loaded;
}

void SetLoadedDocs(ClientData *dt, const DocList &docs) {
    SparseSets *s = Sets(dt);
    s->loaded = docs;
    s->loadedOn = true;
}

void DropLoadedDocs(ClientData *dt) {
    if (dt == nullptr || !dt->sparse) return;
    dt->sparse->loadedOn = false;
    dt->sparse->loaded.clear();
}

// Every document number must lie inside set, because no bound is checked here.
void SetDocBits(uint8_t *set, const DocList &docs) {
    for (uint32_t d : docs) set[d / 8] |= RevMask[d % 8];
}

void EncodeDocList(const DocList &docs, uint32_t size, ByteOrder order, std::vector<uint8_t> *code) {
    // Per document at most a run of zeros and a run of its byte (6 bytes
    // each), and the closing run of zeros.
    code->resize(docs.size() * 12 + 6);
    RunWriter w{code->data(), order};
    uint32_t pos = 0;  // bytes of the set written so far
    size_t i = 0;
    // Since docs is sorted, the first document beyond size ends the loop, and all later ones are
    // left out.
    while (i < docs.size() && docs[i] / 8 < size) {
        const uint32_t byte = docs[i] / 8;
        uint8_t v = 0;
        // Documents sharing one byte are combined, so 3 and 5 both go into byte 0.
        for (; i < docs.size() && docs[i] / 8 == byte; ++i) v |= RevMask[docs[i] % 8];
        // Zeros fill the gap from the last byte written. Example with docs {3, 20} and size 4:
        // byte 0 is written, then one zero, byte 2, and the closing zero.
        w.Add(0, byte - pos);
        w.Add(v, 1);
        pos = byte + 1;
    }
    w.Add(0, size - pos);
    w.Flush();
    // Cuts the worst-case reservation down to the bytes actually written.
    code->resize(size_t(w.at - code->data()));
}

}  // namespace rt
