// tmpstore.cc - the temporary result store (see tmpstore.h).
//
// The bit set size, and so the block size, comes from the open database
// (lpGData->bitSetBytes); the stream is the client's first temporary file.
// Bit set records use the database's byte order like every record written
// by WriteTmpBuffer.
#include "storage/tmpstore.h"

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "retrieval/retrieval.h"
#include "storage/access.h"
#include "storage/bufslot.h"
#include "storage/dbfiles.h"
#include "storage/gdata.h"
#include "storage/sparse.h"

namespace rt {

namespace {

uint32_t SetBytes() { return lpGData != nullptr ? lpGData->bitSetBytes : 0; }

uint64_t BlockStart(int32_t block) {
    return uint64_t(block) * (uint64_t(SetBytes()) + kTmpBlockOverhead);
}

std::FILE *Stream(ClientData *dt) { return dt->tmp[0].stream; }

bool Seek(std::FILE *f, uint64_t pos) {
    return f != nullptr && pos <= 0x7FFFFFFFu && FileSeek(f, int64_t(pos), 0) == 1;
}

bool ValidBlock(int32_t block) { return block >= 0 && block < kTmpBlocks; }

// Writes identifier, bit set record and query record at the block's start.
// A set held as a document list is written from the list, and the list is
// kept beside the block for the next load.
int WriteBlock(ClientData *dt, int32_t setId, const void *query, int32_t block) {
    std::FILE *f = Stream(dt);
    const uint32_t setBytes = SetBytes();
    DropBlockDocs(dt, block);
    if (!Seek(f, BlockStart(block))) return RT_WrSeekTmp;
    uint8_t id[4];
    std::memcpy(id, &setId, 4);
    if (QVWriteFile(id, 4, f) != 1) return RT_WriteTmp;
    const DocList *docs = nullptr;
    if (setId >= 0) {
        docs = TmpListRecords(setBytes) ? SlotDocs(dt, setId) : nullptr;
        if (docs != nullptr) {
            if (dt->buf[setId].handle == 0 || dt->buf[setId].size < setBytes) return RT_WriteTmp;
            int rc = WriteTmpDocList(f, setBytes, *docs, DbOrder());
            if (rc != 0) return rc;
        } else {
            const uint8_t *set = BufPtr(dt, setId);
            if (set == nullptr || dt->buf[setId].size < setBytes) return RT_WriteTmp;
            int rc = WriteTmpBuffer(f, setBytes, set, DbOrder());
            if (rc != 0) return rc;
        }
    } else if (!Seek(f, BlockStart(block) + 4 + 2 + setBytes)) {
        return RT_WrSeekTmp;
    }
    if (query != nullptr && QVWriteFile(query, kQueryRecordBytes, f) != 1)
        return RT_WriteTmp;
    if (docs != nullptr) SetBlockDocs(dt, block, *docs);
    return 0;
}

}  // namespace

void InitBlockStack(ClientData *dt) {
    dt->blockCount = 0;
    for (int32_t i = 0; i < kTmpBlocks; ++i) dt->blockStack[i] = i;
}

int32_t GetBlockNr(ClientData *dt) {
    if (dt->blockCount < 0 || dt->blockCount >= kTmpBlocks) return -1;
    return dt->blockStack[dt->blockCount++];
}

void ReleaseBlock(ClientData *dt, int32_t block) {
    if (!ValidBlock(block) || dt->blockCount <= 0) return;
    dt->blockStack[--dt->blockCount] = block;
}

int StoreAccQuery(ClientData *dt, int32_t setId, const void *query, int32_t *block) {
    int32_t b = GetBlockNr(dt);
    *block = b;
    if (b < 0) return RT_BlkStackErr;
    int rc = WriteBlock(dt, setId, query, b);
    if (rc != 0) {
        ReleaseBlock(dt, b);
        *block = -1;
    }
    return rc;
}

int StoreAccQueryDef(ClientData *dt, int32_t setId, const void *query, int32_t block) {
    if (!ValidBlock(block)) return RT_BlkStackErr;
    std::FILE *f = Stream(dt);
    if (f == nullptr || FileSeek(f, 0, 2) != 1) return RT_WrSeekTmp;
    // Extend the file with zeros up to the block.
    if (ExtendFile(f, BlockStart(block)) != 1) return RT_WriteTmp;
    return WriteBlock(dt, setId, query, block);
}

int PageOutTmpAcc(ClientData *dt, int32_t setId, int32_t *block) {
    if (setId < 0) {
        *block = setId;
        return 0;
    }
    return StoreAccQuery(dt, setId, nullptr, block);
}

int PageInTmpAcc(ClientData *dt, int32_t block, int32_t *setId) {
    if (block < 0) {
        *setId = block;
        return 0;
    }
    return LoadAcc(dt, block, setId);
}

int LoadAcc(ClientData *dt, int32_t block, int32_t *setId) {
    if (!ValidBlock(block)) return RT_BlockNoErr;
    if (const DocList *docs = BlockDocs(dt, block)) {
        // Written from a document list (so with a set identifier of 0 or
        // more): the list is taken instead of the record.
        int32_t slot;
        int rc = InitBuf(dt, SetBytes(), &slot);
        if (rc != 0) return rc;
        SetSlotDocs(dt, slot, DocList(*docs));
        *setId = slot;
        return 0;
    }
    std::FILE *f = Stream(dt);
    if (!Seek(f, BlockStart(block))) return RT_RdSeekTmp;
    uint8_t idBytes[4];
    if (QVReadFile(idBytes, 4, f) != 1) return RT_ReadTmp;
    int32_t id;
    std::memcpy(&id, idBytes, 4);
    if (id < 0) {
        *setId = id;
        return 0;
    }
    int32_t slot;
    int rc = InitBuf(dt, SetBytes(), &slot);
    if (rc != 0) return rc;
    rc = ReadTmpBuffer(f, SetBytes(), dt->buf[slot].ptr, DbOrder());
    if (rc != 0) {
        ReleaseBuf(dt, slot);
        return rc;
    }
    *setId = slot;
    return 0;
}

int LoadAccToTmp(ClientData *dt, int32_t block) {
    if (!ValidBlock(block)) return RT_BlockNoErr;
    uint8_t *set = BufPtr(dt, dt->tmpBufSlot);
    if (set == nullptr || dt->buf[dt->tmpBufSlot].size < SetBytes()) return RT_ReadTmp;
    std::FILE *f = Stream(dt);
    if (!Seek(f, BlockStart(block) + 4)) return RT_RdSeekTmp;
    return ReadTmpBuffer(f, SetBytes(), set, DbOrder());
}

int LoadQuery(ClientData *dt, int32_t block, void *dest) {
    if (!ValidBlock(block)) return RT_BlockNoErr;
    std::FILE *f = Stream(dt);
    if (!Seek(f, BlockStart(block) + 6 + SetBytes())) return RT_RdSeekTmp;
    return QVReadFile(dest, kQueryRecordBytes, f) == 1 ? 0 : RT_ReadTmp;
}

int ReplaceQuery(ClientData *dt, int32_t block, const void *query) {
    if (!ValidBlock(block)) return RT_BlockNoErr;
    std::FILE *f = Stream(dt);
    if (!Seek(f, BlockStart(block) + 6 + SetBytes())) return RT_WrSeekTmp;
    return QVWriteFile(query, kQueryRecordBytes, f) == 1 ? 0 : RT_WriteTmp;
}

}  // namespace rt
