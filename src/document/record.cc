// record.cc - loading, decoding and splitting document records (see
// record.h).
#include "document/record.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "document/address.h"
#include "platform/memory.h"
#include "retrieval/retrieval.h"
#include "storage/blockread.h"
#include "storage/coding.h"
#include "storage/dbfiles.h"
#include "storage/format.h"
#include "storage/lzw.h"

namespace rt {

namespace {

// Process-wide: which document lies in the client's document buffer for
// formatting, and its length. Set by LoadDocForFormat, cleared when a load
// fails; the buffer itself belongs to the client data.
struct RecordState {
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    uint32_t v1Count = 0;  // version 1: fields in the directory
    uint32_t doc = 0;
    bool loaded = false;
};
RecordState gRecord;

// A block from QVMalloc, freed on every path.
class TempBlock {
public:
    explicit TempBlock(size_t size) : p_(static_cast<uint8_t *>(QVMalloc(size))) {}
    ~TempBlock() { QVFree(p_); }
    TempBlock(const TempBlock &) = delete;
    TempBlock &operator=(const TempBlock &) = delete;
    uint8_t *get() const { return p_; }

private:
    uint8_t *p_;
};

// The document file's reader. A record's pieces (the length of its
// directory, the directory, the stored text) lie one after the other, so
// the first piece is read with the bytes after it, up to kDocBlockBytes, and
// a record of ordinary size costs one read. Larger pieces are read straight
// into their buffer.
constexpr BlockCodes kDocCodes{RT_ReadDoc, RT_ReadDoc, RT_ReadDoc, RT_ReadDoc};
constexpr size_t kDocBlockBytes = 8192;
struct DocReader {
    BlockReader reader{kDocCodes};
    std::vector<uint8_t> block;
};
DocReader gDocRead;

// Reads n bytes at pos of the document file: RT_ReadDoc unless all of them
// lie in the file and were read. A read takes `want` bytes from pos (at
// least n, at most kDocBlockBytes): the caller's estimate of what it reads
// next.
int ReadDocBytes(uint64_t pos, void *dst, size_t n, size_t want) {
    const GData *g = lpGData;
    const FileSlot &slot = g->slots[g->docSlot];
    BlockReader &doc = gDocRead.reader;
    doc.SetFile(slot.stream, slot.length, DbOrder());
    if (n > kDocBlockBytes) return doc.ReadInto(pos, dst, n);
    doc.UseStorage(&gDocRead.block, kDocBlockBytes);
    const uint8_t *p;
    const int code = doc.FetchAround(pos, n, pos, std::max(n, std::min(want, kDocBlockBytes)), &p);
    if (code != 0) return code;
    if (n > 0) std::memcpy(dst, p, n);
    return 0;
}

// The largest decoded record a reader accepts: the document buffer's size
// (docBufferSize) less the zero byte written after the record.
uint32_t MaxRecordLength(const GData *g) { return g->docBufferSize > 2 ? g->docBufferSize - 2 : 0; }

// Reads the stored bytes of a record at pos and decodes them into
// dst[0..length), then writes two zero bytes after them. packedLength 0 (or
// a database without compression) means the record is stored plain. dst
// holds dstCap bytes, at least length + 2.
int ReadRecord(uint64_t pos, uint32_t length, uint32_t packedLength, uint8_t *dst, size_t dstCap,
               int seekCode) {
    const GData *g = lpGData;
    const FileSlot &slot = g->slots[g->docSlot];
    if (!slot.stream) return RT_ReadDoc;
    if (size_t(length) + 2 > dstCap) return RT_ReadDoc;
    if (pos > slot.length) return seekCode;
    const bool packed = g->compression == 1 && packedLength != 0;
    const uint32_t stored = packed ? packedLength : length;
    if (pos + stored > slot.length) return RT_ReadDoc;
    if (!packed) {
        if (ReadDocBytes(pos, dst, length, length) != 0) return RT_ReadDoc;
        UndoDocCode(dst, length);
    } else {
        if (!g->lzwTab) return RT_DeCompressDoc;
        TempBlock src(size_t(stored) + 1);
        if (!src.get()) return RT_MemShort;
        if (ReadDocBytes(pos, src.get(), stored, stored) != 0) return RT_ReadDoc;
        UndoDocCode(src.get(), stored);
        SetLZWTab(g->lzwTab);
        size_t produced = length, consumed = 0;
        const int rc = DeCompressLZW(src.get(), stored, dst, dstCap - 2, &consumed, &produced);
        if (rc != 1 || produced != length) return RT_DeCompressDoc;
    }
    dst[length] = 0;
    dst[length + 1] = 0;
    return 0;
}

// Checks a version 1 directory at fieldArea of rec[0..length): it and every
// entry's text must lie inside the record. Sets *count.
bool CheckDirectoryV1(const uint8_t *rec, uint32_t length, uint32_t fieldArea, uint32_t *count) {
    *count = 0;
    if (length == 0) return true;
    const ByteOrder o = DbOrder();
    if (uint64_t(fieldArea) + kDirV1CountBytes > length) return false;
    const uint32_t n = Load16(rec + fieldArea, o);
    if (uint64_t(fieldArea) + DirV1Bytes(n) > length) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const DirEntryV1 e = DecodeDirEntryV1(rec + fieldArea, i, o);
        if (uint64_t(e.offset) + e.length > length) return false;
    }
    *count = n;
    return true;
}

void EntryV1(const uint8_t *rec, uint32_t fieldArea, uint32_t i, uint32_t *off, uint32_t *len) {
    const DirEntryV1 e = DecodeDirEntryV1(rec + fieldArea, i, DbOrder());
    *off = e.offset;
    *len = e.length;
}

// Converts a field text for output through the field's plug-in, if it has
// one; *text then points into the conversion buffer.
int ConvertFieldText(uint32_t f, std::string_view *text, std::string &scratch) {
    if (text->empty() || (*text)[0] == '\0') return 0;
    ConvertElement *el = GetConvertElementForField(int(f) - 1);
    char *buf = GetConvertBuffer();
    if (!el || !el->FormatOutput || !buf) return 0;
    scratch.assign(text->data(), text->size());
    if (el->FormatOutput(scratch.data(), buf, kConvertBufferSize) != 0) return RT_FieldOutputConv;
    *text = std::string_view(buf, strnlen(buf, kConvertBufferSize));
    return 0;
}

void AppendRecord(std::string &out, uint16_t f, std::string_view text, bool withCR) {
    const uint32_t L = uint32_t(text.size()) + (withCR ? 2 : 1);
    char head[6];
    std::memcpy(head, &f, 2);
    std::memcpy(head + 2, &L, 4);
    out.append(head, 6);
    out.append(text);
    if (withCR) out.push_back('\r');
    out.push_back('\0');
    if (L & 1) out.push_back('\0');
}

int SplitV1(const uint8_t *rec, uint32_t length, uint32_t fieldArea, std::string &out) {
    uint32_t n;
    if (!CheckDirectoryV1(rec, length, fieldArea, &n)) return RT_ReadDoc;
    const uint32_t skip = uint32_t(lpGData->fieldLenBytes < 0 ? 0 : lpGData->fieldLenBytes);
    std::string scratch;
    for (uint32_t i = 0; i < n && i < 0xFFFF; ++i) {
        uint32_t off, len;
        EntryV1(rec, fieldArea, i, &off, &len);
        if (len <= skip) continue;
        std::string_view text(reinterpret_cast<const char *>(rec) + off + skip, len - skip);
        const int code = ConvertFieldText(i + 1, &text, scratch);
        if (code != 0) return code;
        AppendRecord(out, uint16_t(i + 1), text, false);
    }
    return 0;
}

int SplitV2(const uint8_t *rec, uint32_t length, std::string &out) {
    std::string scratch;
    uint32_t pos = 0;
    while (pos < length && rec[pos] != 0) {
        const uint8_t f = rec[pos];
        const char *t = reinterpret_cast<const char *>(rec) + pos + 1;
        const size_t len = strnlen(t, length - pos - 1);
        std::string_view text(t, len);
        const int code = ConvertFieldText(f, &text, scratch);
        if (code != 0) return code;
        AppendRecord(out, f, text, true);
        pos += uint32_t(len) + 2;
    }
    return 0;
}

struct DirItemV3 {
    uint8_t field;
    uint32_t length;
};

int SplitV3(const DocRef &ref, std::string &out) {
    const GData *g = lpGData;
    const FileSlot &slot = g->slots[g->docSlot];
    if (!slot.stream) return RT_ReadDoc;
    const ByteOrder o = DbOrder();
    // The length of the directory, the directory and the stored text follow
    // one another: one read takes them, with room for a directory of
    // kDirGuess bytes.
    constexpr size_t kDirGuess = 512;
    const size_t stored = g->compression == 1 && ref.packedLength != 0 ? ref.packedLength : ref.length;
    uint8_t hbuf[kDirV3LenBytes];
    if (ReadDocBytes(ref.position, hbuf, kDirV3LenBytes, kDirV3LenBytes + kDirGuess + stored) != 0)
        return RT_ReadDoc;
    const uint32_t h = Load16(hbuf, o);
    const uint64_t dirAt = uint64_t(ref.position) + kDirV3LenBytes;
    if (dirAt + h > slot.length) return RT_ReadDoc;
    TempBlock dirBytes(size_t(h) + 1);
    if (!dirBytes.get()) return RT_MemShort;
    if (ReadDocBytes(dirAt, dirBytes.get(), h, size_t(h) + stored) != 0) return RT_ReadDoc;
    // The directory must end (number 0) within its H bytes.
    std::basic_string<DirItemV3> dir;
    ByteReader r(dirBytes.get(), h, o);
    for (;;) {
        const uint8_t f = r.U8();
        if (!r.ok()) return RT_ReadDoc;
        if (f == 0) break;
        const uint32_t len = r.U32();
        if (!r.ok()) return RT_ReadDoc;
        dir.push_back(DirItemV3{f, len});
    }
    if (ref.length == 0) return 0;
    TempBlock data(size_t(ref.length) + 2);
    if (!data.get()) return RT_MemShort;
    int code = ReadRecord(dirAt + h, ref.length, ref.packedLength, data.get(),
                          size_t(ref.length) + 2, RT_ReadDoc);
    if (code != 0) return code;
    const uint8_t *rec = data.get();
    std::string scratch;
    uint64_t pos = 0;
    for (const DirItemV3 &item : dir) {
        if (item.length < 2) {
            pos += item.length;
            if (pos > ref.length) return RT_ReadDoc;
            continue;
        }
        if (pos >= ref.length) return RT_ReadDoc;
        const char *t = reinterpret_cast<const char *>(rec) + pos;
        const size_t len = strnlen(t, ref.length - pos);
        if (pos + len >= ref.length) return RT_ReadDoc;  // no terminating zero inside the record
        std::string_view text(t, len);
        code = ConvertFieldText(item.field, &text, scratch);
        if (code != 0) return code;
        AppendRecord(out, item.field, text, true);
        pos += len + 1;
    }
    return 0;
}

int BuildFieldList(const DocRef &ref, std::string &out) {
    const GData *g = lpGData;
    if (g->dbVersion == 3) {
        if (ref.length > MaxRecordLength(g)) return RT_ReadDoc;
        return SplitV3(ref, out);
    }
    if (g->dbVersion != 1 && g->dbVersion != 2) return RT_DBVersion;
    if (ref.length == 0) return 0;
    if (ref.length > MaxRecordLength(g)) return RT_ReadDoc;
    TempBlock rec(size_t(ref.length) + 2);
    if (!rec.get()) return RT_MemShort;
    const int code = ReadRecord(ref.position, ref.length, ref.packedLength, rec.get(), size_t(ref.length) + 2,
                                RT_RdSeekDoc);
    if (code != 0) return code;
    return g->dbVersion == 1 ? SplitV1(rec.get(), ref.length, ref.fieldArea, out)
                             : SplitV2(rec.get(), ref.length, out);
}

}  // namespace

void UndoDocCode(uint8_t *p, size_t n) {
    const GData *g = lpGData;
    if (!g) return;
    if (g->docCode == 1) {
        for (size_t i = 0; i < n; ++i) p[i] = uint8_t(~p[i]);
    } else if (g->docCode == 2) {
        for (size_t i = 0; i < n; ++i) p[i] = g->decodeTab[p[i]];
    }
}

int LoadDocForFormat(ClientData *dt, uint32_t d) {
    gRecord = RecordState{};
    GData *g = lpGData;
    if (!g || !dt) return RT_ReadDoc;
    // The reference as it lies in the file (the formatted reading wants the
    // stored field area), from the prefetched ones when there.
    DocRef raw;
    bool cached = false;
    if (g->refFirst != kNoDoc) {
        for (uint32_t j = 0; j < kRefCacheSize; ++j) {
            if (g->refKeys[j] == d) {
                raw = g->refCache[j];
                cached = true;
                break;
            }
        }
    }
    int code = 0;
    if (!cached) {
        code = LoadRef(d, &raw);
        if (code != 0) return code;
    }
    g->loadedFieldArea = raw.fieldArea;
    const BufSlot &buf = dt->buf[g->docSlot];
    if (!buf.ptr) return RT_ReadDoc;
    if (raw.length > MaxRecordLength(g)) return RT_ReadDoc;
    code = ReadRecord(raw.position, raw.length, raw.packedLength, buf.ptr, buf.size, RT_RdSeekDoc);
    if (code != 0) return code;
    uint32_t count = 0;
    if (g->dbVersion == 1) {
        if (!CheckDirectoryV1(buf.ptr, raw.length, raw.fieldArea, &count)) return RT_ReadDoc;
    } else if (raw.fieldArea > raw.length) {
        return RT_ReadDoc;
    }
    gRecord.data = buf.ptr;
    gRecord.length = raw.length;
    gRecord.v1Count = count;
    gRecord.doc = d;
    gRecord.loaded = true;
    return 0;
}

uint32_t LoadedDocNr() { return gRecord.loaded ? gRecord.doc : kNoDoc; }

uint32_t LoadedFieldCount() {
    if (!gRecord.loaded || !lpGData) return 0;
    return lpGData->dbVersion == 1 ? gRecord.v1Count : uint32_t(lpGData->fieldCount);
}

bool LoadedField(uint32_t f, std::string_view *text) {
    *text = {};
    const GData *g = lpGData;
    if (!gRecord.loaded || !g || f == 0) return false;
    const uint8_t *rec = gRecord.data;
    if (g->dbVersion == 1) {
        if (f > gRecord.v1Count) return false;
        uint32_t off, len;
        EntryV1(rec, g->loadedFieldArea, f - 1, &off, &len);
        *text = std::string_view(reinterpret_cast<const char *>(rec) + off, len);
        return true;
    }
    const uint32_t area = std::min(g->loadedFieldArea, gRecord.length);
    uint32_t pos = 0;
    while (pos < area && rec[pos] != 0) {
        const char *t = reinterpret_cast<const char *>(rec) + pos + 1;
        const size_t len = strnlen(t, gRecord.length - pos - 1);
        if (rec[pos] == f) {
            *text = std::string_view(t, len);
            return true;
        }
        pos += uint32_t(len) + 2;
    }
    return false;
}

int LoadFieldList(const DocRef &ref) {
    GData *g = lpGData;
    if (!g) return RT_DBVersion;
    try {
        std::string records;
        const int code = BuildFieldList(ref, records);
        if (code != 0) return code;
        const size_t need = records.size() + 18;
        if (need > 0xFFFFFFF0u) return RT_MemShort;
        if (!g->fieldListHandle || !g->fieldList || g->fieldListSize < need) {
            FreeFieldList();
            g->fieldListHandle = GlobalAlloc(0, uint32_t(need));
            g->fieldList = static_cast<uint8_t *>(GlobalLock(g->fieldListHandle));
            if (!g->fieldList) {
                FreeFieldList();
                return RT_MemShort;
            }
            g->fieldListSize = uint32_t(need);
        }
        std::memcpy(g->fieldList, records.data(), records.size());
        std::memset(g->fieldList + records.size(), 0, g->fieldListSize - records.size());
        return 0;
    } catch (const std::bad_alloc &) {
        return RT_MemShort;
    }
}

std::string_view FieldListBytes() {
    const GData *g = lpGData;
    if (!g || !g->fieldList) return {};
    return std::string_view(reinterpret_cast<const char *>(g->fieldList), g->fieldListSize);
}

void FreeFieldList() {
    GData *g = lpGData;
    if (!g) return;
    if (g->fieldListHandle) {
        GlobalUnlock(g->fieldListHandle);
        GlobalFree(g->fieldListHandle);
    }
    g->fieldListHandle = 0;
    g->fieldList = nullptr;
    g->fieldListSize = 0;
    g->fieldListDoc = kNoDoc;
}

bool FindFieldRecord(std::string_view list, uint16_t f, std::string_view *content) {
    size_t pos = 0;
    while (pos + 2 <= list.size()) {
        uint16_t num;
        std::memcpy(&num, list.data() + pos, 2);
        if (num == 0 || pos + 6 > list.size()) return false;
        uint32_t L;
        std::memcpy(&L, list.data() + pos + 2, 4);
        if (L > list.size() - pos - 6) return false;
        if (num == f) {
            *content = list.substr(pos + 6, L);
            return true;
        }
        pos += 6 + size_t(L) + (L & 1);
    }
    return false;
}

}  // namespace rt
