// dbfiles.cc - opening the database files and reading their headers.
//
// The document file header gives the byte order of the whole database, the
// pool entry of the open database (first reference record, document count,
// largest document), the compression with its LZW table, the document
// coding table, the stored character set, the record version and an
// optional collation block. The index file header gives the prefix records
// of one index group, which are matched to the INI file's prefixes of that
// group. Sort files give an alternative order of the documents.
#include "storage/dbfiles.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "retrieval/retrieval.h"
#include "storage/client.h"
#include "storage/collate.h"
#include "storage/blockread.h"
#include "storage/config.h"
#include "storage/format.h"
#include "storage/lzw.h"

namespace rt {

namespace {

// A database file's header fields, read through one block: they lie close
// together, so most of them cost no read of their own. Every failure (bytes
// outside the file, a failed read) is the code the reader was made with.
class HeaderReader {
public:
    HeaderReader(FILE *f, uint64_t length, int code) : r_(BlockCodes{code, code, code, code}) {
        r_.SetFile(f, length);
        r_.UseStorage(&block_, kMaxHeaderRead);
    }
    // Copies the n bytes at pos into dst. 0 or the code.
    int Bytes(uint64_t pos, void *dst, size_t n) {
        const uint8_t *p;
        const int rc = r_.FetchAround(pos, n, pos, std::max<size_t>(n, kHeaderBlock), &p);
        if (rc == 0 && n != 0) std::memcpy(dst, p, n);
        return rc;
    }
    // A number of n bytes (1 to 4) at pos in the open database's order.
    int Num(uint64_t pos, size_t n, uint32_t *out) {
        uint8_t b[4] = {};
        if (n > sizeof b) n = sizeof b;
        const int rc = Bytes(pos, b, n);
        if (rc != 0) return rc;
        const ByteOrder o = DbOrder();
        *out = n == 1 ? b[0] : n == 2 ? Load16(b, o) : n == 3 ? Load24(b, o) : Load32(b, o);
        return 0;
    }

private:
    static constexpr size_t kHeaderBlock = 4096;
    static constexpr size_t kMaxHeaderRead = size_t(64) << 20;
    BlockReader r_;
    std::vector<uint8_t> block_;
};

void ClearSortState(GData *g) {
    CloseFileX(g->sortStream);
    g->sortStream = nullptr;
    g->sortNr = 0;
    g->sortLength = 0;
    g->sortListStart = 0;
    g->sortCachePos = 0xFFFFFFFF;
    g->sortCacheFilePos = 0xFFFFFFFF;
}

// The first index section of the database INI file (home of the SORT keys).
const char *FirstIndexSection(const GData *g) { return g->idxCount > 1 ? "INDEX0" : "INDEX"; }

}  // namespace

void QVSwab2X(const void *src, void *dst, size_t n, uint16_t order) {
    ConvertNumber(src, dst, n, order != 0 ? ByteOrder::Big : ByteOrder::Little);
}

void QVSwab2(const void *src, void *dst, size_t n) { ConvertNumber(src, dst, n, DbOrder()); }

void QVSwab1X(const void *src, void *dst, size_t bytes, uint16_t order) {
    ConvertWords16(src, dst, bytes, order != 0 ? ByteOrder::Big : ByteOrder::Little);
}

void QVSwab1(const void *src, void *dst, size_t bytes) { ConvertWords16(src, dst, bytes, DbOrder()); }

int InitFiles() {
    GData *g = lpGData;
    if (g == nullptr) return 0;
    int n = std::min(g->slotCount, kMaxFileSlots);
    for (int i = 0; i < n; ++i) {
        FileSlot *s = &g->slots[i];
        if (s->stream != nullptr) continue;
        if (s->name == nullptr || !OpenFileX(s->name, ReadMode, &s->stream)) {
            CloseFiles();
            return RT_FileNotFound;
        }
        uint64_t len = StreamLength(s->stream);
        s->length = len > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(len);
    }
    return 0;
}

void CloseFiles() {
    GData *g = lpGData;
    if (g == nullptr) return;
    for (FileSlot &s : g->slots) {
        CloseFileX(s.stream);
        s.stream = nullptr;
    }
}

void QVCloseTmpFiles() {
    if (lpDt == nullptr) return;
    for (TmpFile &t : lpDt->tmp) {
        // A file without a name lives only in its stream: it stays open, as
        // closing it would lose its content.
        if (t.name[0] == 0) continue;
        CloseFileX(t.stream);
        t.stream = nullptr;
    }
}

int QVOpenTmpFiles() {
    if (lpDt == nullptr) return 0;
    for (TmpFile &t : lpDt->tmp) {
        // Open, or an unused slot (no stream, no name).
        if (t.stream != nullptr || t.name[0] == 0) continue;
        if (!OpenFileX(t.name, ReadWriteMode, &t.stream)) {
            QVCloseTmpFiles();
            return RT_OpenTmpErr;
        }
    }
    return 0;
}

void QVCloseDBFiles() {
    GData *g = lpGData;
    CloseFiles();
    QVCloseTmpFiles();
    if (g != nullptr) {
        uint32_t nr = g->sortNr;
        SetSortNr(0);
        g->keptSortNr = nr;
    }
}

int QVOpenDBFiles() {
    GData *g = lpGData;
    int rc = InitFiles();
    if (rc == 0) {
        rc = QVOpenTmpFiles();
        if (rc != 0) QVCloseDBFiles();
    }
    if (g != nullptr) {
        // A sort file still selected stays; otherwise the one kept at close.
        SetSortNr(g->sortNr != 0 ? g->sortNr : g->keptSortNr);
        g->keptSortNr = 0;
    }
    return rc;
}

void FreeDocInfos() {
    GData *g = lpGData;
    if (g == nullptr) return;
    if (g->lzwHandle != 0) {
        GlobalUnlock(g->lzwHandle);
        GlobalFree(g->lzwHandle);
    }
    g->lzwHandle = 0;
    g->lzwTab = nullptr;
    g->lzwLen = 0;
}

int LoadDocInfos(int dbIndex) {
    GData *g = lpGData;
    if (g == nullptr) return RT_ReadDoc;
    FILE *f = g->slots[g->docSlot].stream;
    const uint64_t flen = g->slots[g->docSlot].length;
    if (f == nullptr) return RT_FNotOpen;
    HeaderReader hdr(f, flen, RT_ReadDoc);

    // 1. Pool count, byte order and header version (in the database's order).
    uint8_t headBytes[kDocHeadBytes];
    if (hdr.Bytes(0, headBytes, kDocHeadBytes)) return RT_ReadDoc;
    const DocHead head = DecodeDocHead(headBytes);
    if (head.orderByte > 1) return RT_ReadDoc;
    g->poolCount = head.poolCount;
    g->byteOrder = head.orderByte;
    const ByteOrder o = DbOrder();
    g->docHeaderVersion = head.version;
    const uint32_t hv = g->docHeaderVersion;

    // 2. The pool entries lie before the end of the pool area.
    if (dbIndex < 0 || uint32_t(dbIndex) >= g->poolCount) return RT_DBOvw;
    if (PoolEntryAt(g->poolCount) > kPoolAreaEnd) return RT_ReadDoc;

    // 3. Defaults.
    g->compression = 0;
    FreeDocInfos();
    for (int i = 0; i < 256; ++i) g->decodeTab[i] = uint8_t(i);
    g->dbCharSet = 0;
    g->dbVersion = 1;

    uint32_t v;
    if (hv != 0) {
        // 4. Extended header: compression and LZW table.
        uint32_t extLen;
        if (hdr.Num(kExtLenAt, 4, &extLen)) return RT_ReadDoc;
        if (extLen < kExtLenMin || kExtStart + uint64_t(extLen) > flen) return RT_ReadDoc;
        const uint64_t extEnd = kExtStart + uint64_t(extLen);
        uint32_t comp, code, lzwPos, lzwLen, tabPos, tabLen;
        if (hdr.Num(kExtCompressionAt, 2, &comp) || hdr.Num(kExtDocCodeAt, 2, &code) ||
            hdr.Num(kExtLzwPosAt, 4, &lzwPos) || hdr.Num(kExtLzwLenAt, 4, &lzwLen))
            return RT_ReadDoc;
        g->docCode = uint16_t(code);
        if (comp == 1 && lzwPos != 0 && lzwLen != 0) {
            // The decoder uses a whole table of 4096 entries.
            if (lzwLen < kLzwTabBytes || uint64_t(lzwPos) + kLzwTabBytes > flen) return RT_ReadDoc;
            g->lzwHandle = GlobalAlloc(0, kLzwEntries * sizeof(LzwEntry));
            if (g->lzwHandle == 0) return RT_MemShort;
            g->lzwTab = static_cast<LzwEntry *>(GlobalLock(g->lzwHandle));
            if (g->lzwTab == nullptr) {
                FreeDocInfos();
                return RT_MemShort;
            }
            g->lzwLen = lzwLen;
            if (!LoadLZWTab(g->lzwTab, g->slots[g->docSlot].name, lzwPos, o)) {
                FreeDocInfos();
                return RT_ReadDoc;
            }
            g->compression = 1;
        } else {
            g->compression = 0;
        }

        // 5. Coding table: the decoding table maps each stored byte back.
        if (hdr.Num(kExtCodeTabPosAt, 4, &tabPos) || hdr.Num(kExtCodeTabLenAt, 4, &tabLen))
            return RT_ReadDoc;
        if (g->docCode == 2 && tabPos != 0 && tabLen != 0) {
            uint8_t t[256];
            uint32_t n = std::min<uint32_t>(tabLen, 256);
            if (hdr.Bytes(tabPos, t, n)) return RT_ReadDoc;
            bool seen[256] = {};
            for (uint32_t i = 0; i < n; ++i) {
                if (seen[t[i]]) return RT_ReadDoc;
                seen[t[i]] = true;
            }
            for (uint32_t i = 0; i < n; ++i) g->decodeTab[t[i]] = uint8_t(i);
        }

        // 6. Character set and record version.
        if (hdr.Num(kExtCharSetAt, 2, &v)) return RT_ReadDoc;
        g->dbCharSet = uint16_t(v);
        if (extLen >= kExtLenWithRecordVersion && hv > kDocVersionExtended) {
            if (hdr.Num(kExtRecordVersionAt, 2, &v)) return RT_ReadDoc;
            g->dbVersion = uint16_t(v);
        }

        // 7. Collation block.
        if (extLen >= kExtLenWithCollation && hv > kDocVersionRecordVersion) {
            uint32_t p;
            if (hdr.Num(kExtCollPlaceAt, 4, &p)) return RT_ReadDoc;
            const uint64_t at = kCollBlockBase + uint64_t(p);
            if (at + kCollBlockLenBytes <= extEnd) {
                uint32_t n;
                if (hdr.Num(at, kCollBlockLenBytes, &n)) return RT_ReadDoc;
                if (n >= 1 && n < kCollBlockTableBytes) return RT_ReadDoc;
                if (n >= kCollBlockTableBytes) {
                    if (at + n > extEnd) return RT_ReadDoc;
                    uint8_t pairs[kCollBlockTableBytes];
                    if (hdr.Bytes(at + kCollBlockLenBytes, pairs, sizeof pairs)) return RT_ReadDoc;
                    memcpy(CmpTab, pairs, sizeof pairs);
                    CmpTab[0] = CmpTab[1] = 0;
                    CmpTab[510] = CmpTab[511] = 255;
                }
            }
        }
    }

    // 8. Pool entry; the largest document of the whole pool sizes the buffer.
    uint8_t entryBytes[kPoolEntryBytes];
    if (hdr.Bytes(PoolEntryAt(uint32_t(dbIndex)), entryBytes, kPoolEntryBytes)) return RT_ReadDoc;
    const PoolEntry entry = DecodePoolEntry(entryBytes, o);
    const uint32_t docCount = entry.docCount;
    uint32_t maxDoc = entry.largestDoc;
    g->firstRef = entry.firstRef > 0 ? entry.firstRef - 1 : 0;
    g->docCount = docCount;
    for (uint32_t k = 0; k < g->poolCount; ++k) {
        if (hdr.Bytes(PoolEntryAt(k), entryBytes, kPoolEntryBytes)) return RT_ReadDoc;
        maxDoc = std::max(maxDoc, DecodePoolEntry(entryBytes, o).largestDoc);
    }
    if (hdr.Num(kPoolLargestDocAt, 4, &v)) return RT_ReadDoc;
    maxDoc = std::max(maxDoc, v);
    g->maxDocSize = maxDoc;

    // 9., 10. Sizes.
    if (maxDoc == 0 || maxDoc > kMaxDocSizeLimit) return RT_MaxDocSize;
    const uint32_t k = docCount % 16;
    uint8_t mask[2] = {0, 0};
    if (k >= 1 && k <= 8) {
        mask[0] = uint8_t(0xFF << (8 - k));
    } else if (k > 8) {
        mask[0] = 0xFF;
        mask[1] = uint8_t(0xFF << (16 - k));
    }
    memcpy(&g->lastWordMask, mask, 2);
    g->docBufferSize = maxDoc + g->formatOverhead + 16;
    const uint64_t bitSetBytes = ((uint64_t(docCount) >> 4) + 1) * 2;
    if (bitSetBytes > kMaxBitSetBytes) return RT_2ManyDocs;
    g->bitSetBytes = uint32_t(bitSetBytes);

    // The reference file must hold a record for every document.
    if (g->dbVersion >= 1 && g->dbVersion <= 3) {
        const uint64_t recSize = RefRecordBytes(g->dbVersion, g->compression == 1);
        if ((uint64_t(g->firstRef) + docCount) * recSize > g->slots[g->refSlot].length) return RT_ReadRef;
    }
    return 0;
}

int LoadIdxHeader(int gi) {
    GData *g = lpGData;
    if (g == nullptr || gi < 0 || gi >= g->groupCount) return RT_FNotOpen;
    IndexGroup *grp = &g->groups[gi];
    int rc = 0;
    auto fail = [&](int code) {
        SetSortNr(0);
        return code;
    };
    if (grp->fileSlot < 0 || grp->fileSlot >= kMaxFileSlots) return fail(RT_FNotOpen);
    FILE *f = g->slots[grp->fileSlot].stream;
    const uint64_t flen = g->slots[grp->fileSlot].length;
    if (f == nullptr) return fail(RT_FNotOpen);
    const ByteOrder o = DbOrder();
    HeaderReader hdr(f, flen, RT_ReadPfx);

    // 1., 2. Record count and access-list format.
    uint8_t w[kIndexHeadBytes];
    if (hdr.Bytes(0, w, kIndexHeadBytes)) return fail(RT_ReadPfx);
    const uint32_t word0 = Load32(w, o);
    const uint32_t n = word0 & kIndexCountMask;
    grp->accVersion = (word0 >> 16) == kIndexAcc103Half ? kAccVer103 : kAccVer100;
    // A browse file has no access lists: it does not set the version in force.
    if (!grp->browse) g->accVersion = grp->accVersion;

    // 3. Enough records for the highest prefix number of the group.
    if (int64_t(n) < int64_t(grp->highestNumber) + 1) return fail(INI_NotEnoughPfx);

    // 4. The records, checked against the file.
    if (PrefixRecordAt(n) > flen) return fail(RT_ReadPfx);
    std::vector<uint8_t> raw(size_t(n) * kPrefixRecordBytes);
    if (hdr.Bytes(kPrefixRecordsAt, raw.data(), raw.size())) return fail(RT_ReadPfx);
    std::vector<PrefixRecord> recs(n);
    std::vector<uint32_t> summary(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        PrefixRecord &p = recs[i];
        DecodePrefixRecord(raw.data() + kPrefixRecordBytes * size_t(i), o, &p);
        if (p.blockLines == 0 || p.lineLen < kLineMin || p.levels < 1 || p.levels > kMaxIndexLevels)
            return fail(RT_IdxVersion);
        for (int l = 0; l < p.levels; ++l)
            if (uint64_t(p.levelPos[l]) + uint64_t(p.lineLen) * p.lineCount[l] > flen) return fail(RT_IdxVersion);
    }

    // 5. Summary records after the last level of the last record.
    const uint64_t end = LevelsEnd(recs[n - 1]);
    uint32_t flag;
    if (end + 4 <= flen && hdr.Num(end, 4, &flag) == 0 && int32_t(flag) > 0) {
        const uint64_t recLen = SummaryRecordBytes(g->bitSetBytes);
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t pos = end + 4 + i * recLen;
            if (pos + recLen <= flen) summary[i] = uint32_t(pos);
        }
    }

    // 6. Each INI prefix of the group gets the record of its name when every
    // name occurs in the file, else the record at its prefix number.
    const int first = grp->firstPrefix, count = grp->prefixCount;
    auto byName = [&](const char *name) -> int {
        for (uint32_t i = 0; i < n; ++i)
            if (name != nullptr && strcmp(recs[i].name, name) == 0) return int(i);
        return -1;
    };
    bool allNamed = true;
    for (int j = first; j < first + count; ++j)
        if (byName(g->prefixes[j].name) < 0) allNamed = false;
    for (int j = first; j < first + count; ++j) {
        PrefixDef *p = &g->prefixes[j];
        int r = allNamed ? byName(p->name) : p->number;
        if (r < 0 || uint32_t(r) >= n) return fail(INI_NotEnoughPfx);
        p->rec = recs[size_t(r)];
        p->summaryPos = summary[size_t(r)];
    }

    // 7. Entries beyond the prefixes in use are cleared.
    for (int j = g->prefixCount; j < kMaxPrefixes; ++j) {
        g->prefixes[j] = PrefixDef{};
        g->prefixes[j].inversePrefix = -1;
    }

    // 8. Inverse prefix numbers become prefix indexes within the group.
    for (int j = first; j < first + count; ++j) {
        PrefixDef *p = &g->prefixes[j];
        if (p->inversePrefix < 0) continue;
        int found = -1;
        for (int k = first; k < first + count; ++k)
            if (g->prefixes[k].number == p->inversePrefix) found = k;
        if (found < 0) return fail(INI_PfxOvw);
        p->inversePrefix = found;
    }
    (void)rc;
    SetSortNr(0);
    return 0;
}

uint32_t SetSortNr(uint32_t nr) {
    GData *g = lpGData;
    if (g == nullptr) return 0;
    if (nr == g->sortNr) return g->sortNr;
    ClearSortState(g);
    if (nr == 0) return 0;
    const char *section = FirstIndexSection(g);
    for (const std::string &key : GetProfileKeys(section, g->iniPath, 2048)) {
        if (key.size() < 5 || strncasecmp(key.c_str(), "SORT", 4) != 0) continue;
        int32_t keyNr;
        if (!ScanInt(key.c_str() + 4, &keyNr)) continue;
        std::vector<char> buf(256, '\0');
        GetPrivateProfileString(section, key.c_str(), "", buf.data(), 256, g->iniPath);
        IniToken t;
        if (GetToken(buf.data(), &t) != 0) continue;
        std::string numText(t.start, t.len);
        int32_t valueNr;
        if (!ScanInt(numText.c_str(), &valueNr) || uint32_t(valueNr) != nr) continue;
        std::string name(buf.data() + t.consumed);
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        name = DatabaseFilePath(g, g->iniPath, name);
        FILE *f = nullptr;
        if (!OpenFileX(name.c_str(), ReadMode, &f)) return 0;
        uint8_t w[kSortHeadBytes];
        const uint64_t flen = StreamLength(f);
        HeaderReader hdr(f, flen, RT_ReadSor);
        if (hdr.Bytes(0, w, kSortHeadBytes) || SortListStartOf(w, DbOrder()) > flen) {
            CloseFileX(f);
            return 0;
        }
        g->sortStream = f;
        g->sortLength = flen;
        g->sortListStart = uint32_t(SortListStartOf(w, DbOrder()));
        g->sortNr = nr;
        return nr;
    }
    return 0;
}

uint32_t GetSortNr() { return lpGData != nullptr ? lpGData->sortNr : 0; }

}  // namespace rt
