// format.cc - encoders and decoders of the database file layouts (see
// format.h).
#include "storage/format.h"

#include <algorithm>
#include <cstring>

namespace rt {

// Converts the database file structures of format.h between their in-memory form and their on-disk
// bytes. Decoders read fixed offsets from a buffer the caller has already checked for length. Most
// encoders append to a ByteWriter in the order the decoders expect. EncodeDocHeader first writes
// zero placeholders for values it cannot know yet (extended header length, collation place, table
// positions) and patches them once the later sections are written. The byte order is passed in
// explicitly, except in DecodeDocHead, which takes it from byte 1 of the header itself.
DocHead DecodeDocHead(const uint8_t *p) {
    DocHead h;
    h.poolCount = p[0];
    h.orderByte = p[1];
    h.version = Load16(p + 2, OrderOfByte(p[1]));
    return h;
}

PoolEntry DecodePoolEntry(const uint8_t *p, ByteOrder o) {
    return PoolEntry{Load32(p, o), Load32(p + 4, o), Load32(p + 8, o)};
}

std::string EncodeDocHeader(const DocHeaderSpec &spec) {
    ByteWriter h(spec.order);
    h.U8(uint8_t(spec.pool.size()));
    h.U8(spec.order == ByteOrder::Big ? 1 : 0);
    // A header with a third text per field is marked 0x104, any other 0x103, so every header
    // written here carries an extended header, a record version and a collation place.
    h.U16(spec.fieldTexts ? kDocVersionFieldText : kDocVersionCollation);
    h.Zeros(kPoolEntriesAt - h.size());
    uint32_t largest = 0;
    for (const PoolEntry &e : spec.pool) {
        h.U32(e.firstRef);
        h.U32(e.docCount);
        h.U32(e.largestDoc);
        largest = std::max(largest, e.largestDoc);
    }
    h.Zeros(kPoolLargestDocAt - h.size());
    h.U32(largest);
    h.U32(0);  // extended header length, patched below
    h.U16(spec.compression);
    h.U16(spec.docCode);
    h.Zeros(kExtCharSetAt - kExtLzwPosAt);  // table positions and lengths, patched below
    h.U16(spec.charSet);
    h.U16(spec.recordVersion);
    h.Zeros(kExtCollPlaceAt - h.size());
    h.U32(0);  // collation place, patched below
    h.U32(uint32_t(spec.fields.size()));
    for (const DocHeaderSpec::Field &f : spec.fields) {
        h.Text(f.name);
        h.U8(0);
        h.Text(f.label);
        h.U8(0);
        if (spec.fieldTexts) {
            h.Text(f.text);
            h.U8(0);
        }
    }
    // The place is stored relative to kCollBlockBase, so the block lies at 166 + p; with no fields
    // the writer stands at 170 here, giving p = 4 (kMinCollPlace).
    h.Patch32(kExtCollPlaceAt, uint32_t(h.size() - kCollBlockBase));
    if (spec.collation != nullptr) {
        h.U32(kCollBlockTableBytes);
        h.Bytes(spec.collation, kCollBlockTableBytes);
    } else {
        h.U32(0);
    }
    while (h.size() - kExtStart < kExtLenFull) h.U8(0);
    h.Patch32(kExtLenAt, uint32_t(h.size() - kExtStart));
    // The LZW table starts right where the header ends and the coding table follows it; a position
    // of 0 marks an absent table. Example: a 300-byte header with a 1000-byte LZW table gives
    // lzwPos 300 and tabPos 1300.
    const uint32_t lzwPos = spec.lzwTabBytes != 0 ? uint32_t(h.size()) : 0;
    const uint32_t tabPos = spec.codeTabBytes != 0 ? uint32_t(h.size() + spec.lzwTabBytes) : 0;
    h.Patch32(kExtLzwPosAt, lzwPos);
    h.Patch32(kExtLzwLenAt, spec.lzwTabBytes);
    h.Patch32(kExtCodeTabPosAt, tabPos);
    h.Patch32(kExtCodeTabLenAt, spec.codeTabBytes);
    return std::move(h.bytes());
}

RefRecord DecodeRefRecord(const uint8_t *p, uint32_t recordVersion, bool packed, ByteOrder o) {
    RefRecord r;
    r.position = Load32(p, o);
    // Only version 3 stores 32-bit lengths; every other version stores 16-bit lengths and a field
    // area.
    if (recordVersion == 3) {
        r.length = Load32(p + 4, o);
        if (packed) r.packedLength = Load32(p + 8, o);
    } else {
        r.length = Load16(p + 4, o);
        r.fieldArea = Load16(p + 6, o);
        if (packed) r.packedLength = Load16(p + 8, o);
    }
    return r;
}

void EncodeRefRecord(ByteWriter &w, const RefRecord &r, uint32_t recordVersion, bool packed) {
    w.U32(r.position);
    if (recordVersion == 3) {
        w.U32(r.length);
        if (packed) w.U32(r.packedLength);
    } else {
        w.U16(uint16_t(r.length));
        w.U16(uint16_t(r.fieldArea));
        if (packed) w.U16(uint16_t(r.packedLength));
    }
}

void DecodePrefixRecord(const uint8_t *p, ByteOrder o, PrefixRecord *r) {
    ByteReader in(p, kPrefixRecordBytes, o);
    in.Bytes(r->name, 4);
    // Forces the terminator, so a fourth stored name byte is always dropped.
    r->name[3] = 0;
    r->levels = in.U8();
    r->blockLines = in.U8();
    r->lineLen = in.U8();
    r->entrySize = in.U8();
    for (uint32_t &c : r->lineCount) c = in.U32();
    for (uint32_t &c : r->levelPos) c = in.U32();
}

void EncodePrefixRecord(ByteWriter &w, const PrefixRecord &r) {
    char name[4] = {};
    std::memcpy(name, r.name, strnlen(r.name, 3));
    w.Bytes(name, 4);
    w.U8(r.levels);
    w.U8(r.blockLines);
    w.U8(r.lineLen);
    w.U8(r.entrySize);
    for (uint32_t c : r.lineCount) w.U32(c);
    for (uint32_t c : r.levelPos) w.U32(c);
}

uint64_t LevelsEnd(const PrefixRecord &r) {
    // Needs at least one level, since levels 0 would index levelPos[-1]. Example: levelPos 1000,
    // lineLen 16, lineCount 10 give 1160; 64 bits keep the product from overflowing.
    const int last = r.levels - 1;
    return uint64_t(r.levelPos[last]) + uint64_t(r.lineLen) * r.lineCount[last];
}

void EncodeIndexLine(uint8_t *line, uint32_t lineLen, const std::string &key, uint32_t count,
                     uint32_t position, ByteOrder o) {
    std::memset(line, 0, lineLen);
    // The memset leaves zeros, and the copy stops at lineLen - 8 bytes, so at least one zero byte
    // always ends the key before the 7-byte tail.
    std::memcpy(line, key.data(), std::min<size_t>(key.size(), lineLen - kLineMin));
    Store24(line + lineLen - kLineTailBytes, count, o);
    Store32(line + lineLen - 4, position, o);
}

std::string EncodeSortFile(uint32_t number, const std::string &name, const std::vector<uint32_t> &docs,
                           ByteOrder o) {
    ByteWriter w(o);
    w.U32(number);
    w.U32(uint32_t(name.size() + 1));
    w.Text(name);
    w.U8(0);
    // Entries are stored as document + 1 so that the closing 0 cannot be taken for document 0; the
    // name area length above counts the name's zero byte.
    for (uint32_t d : docs) w.U24(d + 1);
    w.U24(0);
    return std::move(w.bytes());
}

void EncodeSelRef(ByteWriter &w, const SelRef &r) {
    w.U32(r.position);
    w.U16(r.length);
    w.U16(0);
}

}  // namespace rt
