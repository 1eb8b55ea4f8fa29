// selection.cc - the selection list, its marks and the entry texts (see
// selection.h).
#include "query/selection.h"

#include <cstring>

#include "platform/file.h"
#include "platform/memory.h"
#include "query/steps.h"
#include "retrieval/retrieval.h"
#include "storage/bitset.h"
#include "storage/bufslot.h"
#include "storage/client.h"
#include "storage/coding.h"
#include "storage/format.h"
#include "storage/gdata.h"
#include "storage/tmpstore.h"

namespace rt {

namespace {

// The selection of the open database. Created by InitSelect when a
// database with a selection is opened, released by TermSelect when it is
// closed; all zero in between and while no database is open.
struct SelectionState {
    uint16_t hSelOrg = 0;        // handle of the selection list
    uint16_t hSelMark = 0;       // handle of the marks
    uint8_t *lpSelOrg = nullptr;   // the selection list, `size` bytes
    uint8_t *lpSelMark = nullptr;  // the marks, `size` bytes
    uint32_t size = 0;           // bitSetBytes of the database when set up
    uint32_t entryCount = 0;     // hit count of the step of the last InitAuswahl
};
SelectionState gSel;

bool Ready() {
    return lpGData != nullptr && lpGData->hasSelect != 0 && gSel.lpSelOrg != nullptr &&
           gSel.lpSelMark != nullptr && gSel.size != 0;
}

// Every document of the database: all bits up to the last document set.
void FillAll(uint8_t *set) {
    std::memset(set, 0xFF, gSel.size);
    if (gSel.size >= 2) {
        const uint16_t mask = lpGData->lastWordMask;
        std::memcpy(set + gSel.size - 2, &mask, 2);
    }
}

// Byte index and mask of the (k+1)-th set bit of `set`; false when there
// are not that many.
bool Locate(const uint8_t *set, uint32_t k, int32_t *byteIndex, uint8_t *mask) {
    uint16_t m = 0xFFFF;
    LocatePosC(set, gSel.size, k, byteIndex, &m);
    if (*byteIndex < 0 || uint32_t(*byteIndex) >= gSel.size || m == 0xFFFF) return false;
    *mask = uint8_t(m);
    return true;
}

uint32_t DocOf(int32_t byteIndex, uint8_t mask) {
    uint32_t bit = 0;
    while (bit < 8 && RevMask[bit] != mask) ++bit;
    return uint32_t(byteIndex) * 8 + bit;
}

FILE *SlotStream(int32_t slot) {
    if (slot <= 0 || slot >= kMaxFileSlots) return nullptr;
    return lpGData->slots[slot].stream;
}

}  // namespace

int InitSelect() {
    TermSelect();
    if (lpGData == nullptr || lpGData->hasSelect == 0) return RT_NoSelect;
    const uint32_t size = lpGData->bitSetBytes;
    if (size == 0) return RT_NoSelect;
    gSel.hSelOrg = GlobalAlloc(0, size);
    gSel.hSelMark = gSel.hSelOrg != 0 ? GlobalAlloc(0, size) : 0;
    if (gSel.hSelOrg == 0 || gSel.hSelMark == 0) {
        TermSelect();
        return RT_MemShort;
    }
    gSel.lpSelOrg = static_cast<uint8_t *>(GlobalLock(gSel.hSelOrg));
    gSel.lpSelMark = static_cast<uint8_t *>(GlobalLock(gSel.hSelMark));
    if (gSel.lpSelOrg == nullptr || gSel.lpSelMark == nullptr) {
        TermSelect();
        return RT_LockErr;
    }
    std::memset(gSel.lpSelOrg, 0, size);
    std::memset(gSel.lpSelMark, 0, size);
    gSel.size = size;
    gSel.entryCount = 0;
    return 0;
}

void TermSelect() {
    for (uint16_t *h : {&gSel.hSelOrg, &gSel.hSelMark}) {
        if (*h != 0) {
            GlobalUnlock(*h);
            GlobalFree(*h);
        }
    }
    gSel = SelectionState{};
}

bool HasSelection() { return Ready(); }

int InitAuswahl(uint32_t step) {
    if (!Ready()) return RT_NoSelect;
    if (step == 0) {
        FillAll(gSel.lpSelOrg);
        gSel.entryCount = lpGData->docCount;
        return 0;
    }
    ClientData *dt = lpDt;
    if (dt == nullptr) return RT_InvOrderNo;
    const int32_t entry = GetFindEntryNo(dt, step);
    if (entry < 0) return -entry;
    if (entry >= kFindEntries) return RT_FindListErr;
    const FindEntry &fe = gFindList.entries[entry];
    if (fe.hits == 0) return RT_EmptyOrder;
    if (fe.hits == lpGData->docCount) {
        FillAll(gSel.lpSelOrg);
        gSel.entryCount = fe.hits;
        return 0;
    }
    // The step's hit set comes back from its block as a buffer of its own
    // (or as a reserved identifier); the list changes only when it was read.
    int32_t setId = 0;
    int rc = LoadAcc(dt, fe.block, &setId);
    if (rc != 0) return rc;
    if (setId == kSetAllDocs) {
        FillAll(gSel.lpSelOrg);
    } else if (setId < 0) {
        std::memset(gSel.lpSelOrg, 0, gSel.size);
    } else {
        const BufSlot *slot = setId < kBufSlots ? &dt->buf[setId] : nullptr;
        const uint8_t *bits = BufPtr(dt, setId);
        if (slot == nullptr || bits == nullptr || slot->size < gSel.size) {
            ReleaseBuf(dt, setId);
            return RT_ReadTmp;
        }
        std::memcpy(gSel.lpSelOrg, bits, gSel.size);
        ReleaseBuf(dt, setId);
    }
    gSel.entryCount = fe.hits;
    return 0;
}

void CopyAuswahlNachMarkiert() {
    if (Ready()) std::memcpy(gSel.lpSelMark, gSel.lpSelOrg, gSel.size);
}

void CopyMarkiertNachAuswahl() {
    if (Ready()) std::memcpy(gSel.lpSelOrg, gSel.lpSelMark, gSel.size);
}

void ClrMarkiert() {
    if (Ready()) std::memset(gSel.lpSelMark, 0, gSel.size);
}

uint32_t CountAuswahl() { return Ready() ? CountBuffer(gSel.lpSelOrg, gSel.size) : 0; }

uint32_t CountMarkiert() { return Ready() ? CountBuffer(gSel.lpSelMark, gSel.size) : 0; }

uint32_t EntryCount() { return Ready() ? gSel.entryCount : 0; }

int IstMarkiert(uint32_t k) {
    if (!Ready() || k >= gSel.entryCount) return 0;
    int32_t byteIndex;
    uint8_t mask;
    if (!Locate(gSel.lpSelOrg, k, &byteIndex, &mask)) return 0;
    return (gSel.lpSelMark[byteIndex] & mask) != 0 ? 1 : 0;
}

void SetMark(uint32_t k) {
    if (!Ready() || k >= gSel.entryCount) return;
    int32_t byteIndex;
    uint8_t mask;
    if (Locate(gSel.lpSelOrg, k, &byteIndex, &mask)) gSel.lpSelMark[byteIndex] |= mask;
}

void ClrMark(uint32_t k) {
    if (!Ready() || k >= gSel.entryCount) return;
    int32_t byteIndex;
    uint8_t mask;
    if (Locate(gSel.lpSelOrg, k, &byteIndex, &mask)) gSel.lpSelMark[byteIndex] &= uint8_t(~mask);
}

int GetAbsSelPos(uint32_t k, uint32_t *doc) {
    if (!Ready()) return RT_NoSelect;
    if (doc == nullptr) return RT_IllPara;
    if (k >= gSel.entryCount) return RT_WrongDoc;
    int32_t byteIndex;
    uint8_t mask;
    if (!Locate(gSel.lpSelOrg, k, &byteIndex, &mask)) return RT_WrongDoc;
    *doc = DocOf(byteIndex, mask);
    return 0;
}

int GetAbsMarkPos(uint32_t k, uint32_t *doc) {
    if (!Ready()) return RT_NoSelect;
    if (doc == nullptr) return RT_IllPara;
    if (k >= CountMarkiert()) return RT_WrongDoc;
    int32_t byteIndex;
    uint8_t mask;
    if (!Locate(gSel.lpSelMark, k, &byteIndex, &mask)) return RT_WrongDoc;
    *doc = DocOf(byteIndex, mask);
    return 0;
}

int LoadEntry(uint32_t k, char *dest, uint32_t destSize) {
    if (!Ready()) return RT_NoSelect;
    if (dest == nullptr || destSize == 0) return RT_BufShort;
    dest[0] = '\0';
    FILE *docFile = SlotStream(lpGData->selectDocSlot);
    FILE *refFile = SlotStream(lpGData->selectRefSlot);
    if (docFile == nullptr || refFile == nullptr) return RT_NoSelect;
    if (k >= CountAuswahl()) return RT_RangeErr;
    uint32_t d = 0;
    int rc = GetAbsSelPos(k, &d);
    if (rc != 0) return rc;

    const uint64_t recPos = (uint64_t(lpGData->firstRef) + d) * kSelRefRecordBytes;
    if (FileSeek(refFile, int64_t(recPos), 0) != 1) return RT_RdSeekRef;
    uint8_t rec[kSelRefRecordBytes];
    if (QVReadFile(rec, sizeof rec, refFile) != 1) return RT_ReadRef;
    const SelRef sel = DecodeSelRef(rec, DbOrder());
    const uint32_t textPos = sel.position;
    uint32_t len = sel.length;
    if (len > destSize - 1) len = destSize - 1;
    if (len == 0) return 0;
    if (FileSeek(docFile, int64_t(textPos), 0) != 1) return RT_RdSeekDoc;
    if (QVReadFile(dest, len, docFile) != 1) {
        dest[0] = '\0';
        return RT_ReadDoc;
    }
    dest[len] = '\0';
    return 0;
}

}  // namespace rt
